/*
 * Turns a saved JSON object into a RemoteCredential, and a credential back into JSON text. Reading
 * chooses a branch by the "t" member, pulls the text fields through one Reader that remembers a
 * failure, and leaves it to unlessFailed to decide whether there is a result. Writing visits the
 * credential variant and chains a Writer, which puts the members down in the order of the calls.
 * The kind names and member keys must agree in both directions, or a saved credential can't be
 * read back.
 */
#include "model/remote/credential_json.h"

#include "remote/core/tls_trust.h" // jsonStringLiteral

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace kestrany {

namespace {

// Reads the members of one object; the first violation sets ok to false and
// every later read returns an empty value.
class Reader {
  public:
    explicit Reader(const QJsonObject& object) : object_(object) {}
    bool ok() const { return ok_; }

    // A missing key yields an undefined value, which is no string and so fails like a wrong type.
    // An empty string passes.
    QString required(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (!value.isString())
            ok_ = false;
        return ok_ ? value.toString() : QString();
    }

    // A missing member and a null both mean absent and leave the reader ok. A value of another
    // type, such as a number, fails the whole credential instead of passing as absent.
    std::optional<QString> optional(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            ok_ = false;
            return std::nullopt;
        }
        return value.toString();
    }

  private:
    // A reference, not a copy: the object must outlive the reader, as the parameter of
    // credentialFromJson does.
    const QJsonObject& object_;
    bool ok_ = true;
};

// The text form of a header value that was stored as another JSON type.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // 17 significant digits are enough to get the same double back, at the price of longer
        // text: 5 gives "5", but 0.1 gives "0.10000000000000001".
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

// The credential argument is complete before this body runs, so ok() already reflects reads made
// inside the call itself, as in unlessFailed(r, BearerCredential{r.required("token")}).
template <typename Credential>
std::optional<RemoteCredential> unlessFailed(const Reader& reader, Credential credential) {
    if (!reader.ok())
        return std::nullopt;
    return RemoteCredential(std::move(credential));
}

} // namespace

std::optional<RemoteCredential> credentialFromJson(const QJsonObject& object) {
    const QJsonValue kindValue = object.value(QLatin1String("t"));
    // Checked outside the reader, since without a kind there is no set of fields to read.
    if (!kindValue.isString())
        return std::nullopt;
    const QString kind = kindValue.toString();
    Reader r(object);

    if (kind == u"bearer")
        return unlessFailed(r, BearerCredential{r.required("token")});
    if (kind == u"basic") {
        BasicCredential c;
        c.username = r.required("username");
        c.password = r.required("password");
        return unlessFailed(r, c);
    }
    if (kind == u"apiKey") {
        ApiKeyCredential c;
        c.headerName = r.required("headerName");
        c.value = r.required("value");
        return unlessFailed(r, c);
    }
    if (kind == u"rawHeaders") {
        // Headers bypass the reader: a value of any JSON type is accepted and turned into text,
        // and an empty object gives a credential without headers.
        const QJsonValue headers = object.value(QLatin1String("headers"));
        if (!headers.isObject())
            return std::nullopt;
        RawHeadersCredential c;
        const QJsonObject map = headers.toObject();
        // QJsonObject keeps its keys sorted, so the headers arrive in name order, whatever their
        // order was in the saved text.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            c.headers.append({it.key(), textForm(it.value())});
        }
        return RemoteCredential(c);
    }
    if (kind == u"sshPassword")
        return unlessFailed(r, SshPasswordCredential{r.required("password")});
    if (kind == u"sshKey") {
        SshKeyCredential c;
        c.keyPath = r.required("keyPath");
        c.passphrase = r.optional("passphrase");
        return unlessFailed(r, c);
    }
    if (kind == u"awsKeys") {
        AwsKeysCredential c;
        c.accessKeyId = r.required("accessKeyId");
        c.secretAccessKey = r.required("secretAccessKey");
        c.region = r.required("region");
        c.sessionToken = r.optional("sessionToken");
        c.endpoint = r.optional("endpoint");
        return unlessFailed(r, c);
    }
    if (kind == u"azure") {
        // Only the account is required. An object with neither a key nor a token still gives a
        // credential, with both fields empty.
        AzureCredential c;
        c.account = r.required("account");
        c.sharedKey = r.optional("sharedKey");
        c.sasToken = r.optional("sasToken");
        return unlessFailed(r, c);
    }
    if (kind == u"gcs")
        return unlessFailed(r, GcsCredential{r.required("bearerToken")});
    if (kind == u"ftp") {
        FtpCredential c;
        c.username = r.required("username");
        c.password = r.required("password");
        return unlessFailed(r, c);
    }
    if (kind == u"repoToken") {
        // The call matters for its side effect: a token that is missing or no text marks the
        // reader as failed, and unlessFailed then returns nothing.
        r.required("token"); // checked, not kept
        return unlessFailed(r, RepoTokenCredential{});
    }
    // Reached by kinds without a branch above. The comparisons are exact, so a different letter
    // case ends here too.
    return std::nullopt;
}

namespace {

// Writes members in the order given: QJsonObject would sort them.
class Writer {
  public:
    // Leaves the object open until done() adds the brace. As "t" is already there, raw can put a
    // comma before each further member.
    explicit Writer(const QString& kind) {
        text_ = QStringLiteral("{\"t\":") + jsonStringLiteral(kind);
    }
    Writer& text(const char* key, const QString& value) {
        return raw(key, jsonStringLiteral(value));
    }
    // Absent values are written as null rather than left out; Reader::optional reads both as
    // absent.
    Writer& optional(const char* key, const std::optional<QString>& value) {
        return raw(key, value ? jsonStringLiteral(*value) : QStringLiteral("null"));
    }
    // Escapes the key but takes json as it is, so the caller must pass finished JSON. With the key
    // "region" and the json "x" in its quotation marks, it appends ,"region":"x" to the text.
    Writer& raw(const char* key, const QString& json) {
        text_ += u',' + jsonStringLiteral(QString::fromLatin1(key)) + u':' + json;
        return *this;
    }
    // Returns a new string, so the result outlives the temporary Writer of a chained call.
    QString done() const { return text_ + u'}'; }

  private:
    QString text_;
};

} // namespace

std::optional<QString> credentialToJsonText(const RemoteCredential& credential) {
    // One overload for each kind of credential; std::visit doesn't compile when a kind is left
    // without a matching one, so a new kind has to be decided on here.
    struct Visitor {
        std::optional<QString> operator()(const NoneCredential&) const { return std::nullopt; }
        std::optional<QString> operator()(const AwsDefaultChainCredential&) const {
            return std::nullopt;
        }
        std::optional<QString> operator()(const BearerCredential& c) const {
            return Writer(kind).text("token", c.token).done();
        }
        std::optional<QString> operator()(const BasicCredential& c) const {
            return Writer(kind).text("username", c.username).text("password", c.password).done();
        }
        std::optional<QString> operator()(const ApiKeyCredential& c) const {
            return Writer(kind).text("headerName", c.headerName).text("value", c.value).done();
        }
        std::optional<QString> operator()(const RawHeadersCredential& c) const {
            // Headers keep the order of the list, and each value is written as a string. A header
            // that was read from the number 5 is therefore saved as "5" from then on.
            QStringList members;
            for (const auto& [name, value] : c.headers)
                members.append(jsonStringLiteral(name) + u':' + jsonStringLiteral(value));
            return Writer(kind).raw("headers", u'{' + members.join(u',') + u'}').done();
        }
        std::optional<QString> operator()(const SshPasswordCredential& c) const {
            return Writer(kind).text("password", c.password).done();
        }
        std::optional<QString> operator()(const SshKeyCredential& c) const {
            return Writer(kind)
                .text("keyPath", c.keyPath)
                .optional("passphrase", c.passphrase)
                .done();
        }
        std::optional<QString> operator()(const AwsKeysCredential& c) const {
            return Writer(kind)
                .text("accessKeyId", c.accessKeyId)
                .text("secretAccessKey", c.secretAccessKey)
                .text("region", c.region)
                .optional("sessionToken", c.sessionToken)
                .optional("endpoint", c.endpoint)
                .done();
        }
        std::optional<QString> operator()(const AzureCredential& c) const {
            return Writer(kind)
                .text("account", c.account)
                .optional("sharedKey", c.sharedKey)
                .optional("sasToken", c.sasToken)
                .done();
        }
        std::optional<QString> operator()(const GcsCredential& c) const {
            return Writer(kind).text("bearerToken", c.bearerToken).done();
        }
        std::optional<QString> operator()(const FtpCredential& c) const {
            return Writer(kind).text("username", c.username).text("password", c.password).done();
        }
        // The token itself is never kept, so none is written.
        std::optional<QString> operator()(const RepoTokenCredential&) const {
            // The member is still written, as empty text, because credentialFromJson refuses a
            // repoToken object without a "token" string.
            return Writer(kind).text("token", QString()).done();
        }
        // Filled from credentialKindName in the visit below; it becomes the "t" that
        // credentialFromJson compares with its kind names.
        QString kind;
    };
    return std::visit(Visitor{credentialKindName(credential)}, credential);
}

} // namespace kestrany
