/*
 * Converts one host's TLS decision between its struct and its saved JSON text. Writer and reader
 * share the names that memberName gives, so renaming one there makes entries already saved under
 * the old name read back as systemDefault. The reader drops an entry with a bad field as a whole,
 * except for the mode, which falls back.
 */
#include "remote/core/tls_trust.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace kestrany {

QString memberName(TlsTrustMode mode) {
    switch (mode) {
    case TlsTrustMode::systemDefault:
        return QStringLiteral("systemDefault");
    case TlsTrustMode::pinSha256:
        return QStringLiteral("pinSha256");
    case TlsTrustMode::customCa:
        return QStringLiteral("customCa");
    case TlsTrustMode::allowSelfSigned:
        return QStringLiteral("allowSelfSigned");
    }
    return QStringLiteral("systemDefault");
}

namespace {

// false for a value that is neither a text nor null.
bool readOptionalText(const QJsonObject& object, const char* key, std::optional<QString>& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        field.reset();
        return true;
    }
    // A number, boolean, array or object ends here with field untouched, and the caller then gives
    // up the entry.
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

} // namespace

std::optional<TlsTrustEntry> trustEntryFromJson(const QJsonObject& object) {
    const QJsonValue host = object.value(QLatin1String("host"));
    if (!host.isString() || host.toString().isEmpty())
        return std::nullopt;
    TlsTrustEntry entry;
    entry.host = host.toString();
    const QString mode = object.value(QLatin1String("mode")).toString();
    // The comparison is exact: "PinSha256" matches no candidate and leaves the initial
    // systemDefault. A mode that is not a text becomes an empty string above and ends the same
    // way.
    for (TlsTrustMode candidate : {TlsTrustMode::systemDefault, TlsTrustMode::pinSha256,
                                   TlsTrustMode::customCa, TlsTrustMode::allowSelfSigned}) {
        if (memberName(candidate) == mode)
            entry.mode = candidate;
    }
    if (!readOptionalText(object, "sha256", entry.sha256) ||
        !readOptionalText(object, "caPemPath", entry.caPemPath)) {
        return std::nullopt;
    }
    return entry;
}

QString jsonStringLiteral(const QString& text) {
    // The text is wrapped in a one-element array and the brackets are cut off again: a"b becomes
    // the 8 bytes ["a\"b"], of which mid(1, 6) keeps "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString trustEntryToJsonText(const TlsTrustEntry& entry) {
    const auto optionalText = [](const std::optional<QString>& value) {
        return value ? jsonStringLiteral(*value) : QStringLiteral("null");
    };
    // Joined by hand because a QJsonObject sorts its names and would put caPemPath first.
    return QStringLiteral("{\"host\":") + jsonStringLiteral(entry.host) +
           QStringLiteral(",\"mode\":") + jsonStringLiteral(memberName(entry.mode)) +
           QStringLiteral(",\"sha256\":") + optionalText(entry.sha256) +
           QStringLiteral(",\"caPemPath\":") + optionalText(entry.caPemPath) + u'}';
}

} // namespace kestrany
