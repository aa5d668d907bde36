#pragma once

// The user's TLS decision for one HTTPS host, and its saved JSON form.
//
// systemDefault: the platform's roots. pinSha256: exactly the certificate with
// the digest. customCa: only the certificate authorities of the PEM file.
// allowSelfSigned: the one self-signed certificate the user was shown, by its
// digest; an entry of that mode without a digest trusts nothing extra.

#include <QJsonObject>
#include <QString>
#include <optional>

namespace kestrany {

enum class TlsTrustMode { systemDefault, pinSha256, customCa, allowSelfSigned };
QString memberName(TlsTrustMode mode);

struct TlsTrustEntry {
    QString host; // lower case, without port; never empty
    TlsTrustMode mode = TlsTrustMode::systemDefault;
    std::optional<QString> sha256;    // hexadecimal SHA-256 of the certificate's DER bytes
    std::optional<QString> caPemPath; // PEM file of the certificate authorities to trust
    friend bool operator==(const TlsTrustEntry&, const TlsTrustEntry&) = default;
};

// Nothing unless "host" is a non-empty text and "sha256" and "caPemPath" are texts
// or null (absent counts as null). A missing or unknown "mode" reads as systemDefault.
std::optional<TlsTrustEntry> trustEntryFromJson(const QJsonObject& object);
// {"host":…,"mode":…,"sha256":…,"caPemPath":…}, members in that order, absent ones null.
QString trustEntryToJsonText(const TlsTrustEntry& entry);

// The text as a JSON string literal, quotes included (Qt's own escaping).
QString jsonStringLiteral(const QString& text);

} // namespace kestrany
