/*
 * Converts profiles to and from preference text. Writing joins hand-built JSON members; reading
 * parses the text, checks that it is a list and passes each object to profileFromJson, which fills
 * a default profile through readFlag and readText. The first failure ends the whole read and
 * travels up as an empty result, its reason in the caller's error string if one was given. On
 * success that string is left untouched.
 */
#include "model/diff_profile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

namespace kestrany {

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// True means "carry on", not "found": an absent key leaves the field at the default it came with.
// JSON null is present, so {"ignoreCase": null} fails.
bool readFlag(const QJsonObject& object, const char* key, bool& field, QString* error) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    if (!value.isBool()) {
        setError(error, QStringLiteral("\"%1\" is not a flag").arg(QLatin1String(key)));
        return false;
    }
    field = value.toBool();
    return true;
}

bool readText(const QJsonObject& object, const char* key, QString& field, QString* error) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    if (!value.isString()) {
        setError(error, QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
        return false;
    }
    field = value.toString();
    return true;
}

// A JSON string literal, escaped as JSON requires.
QString jsonString(const QString& text) {
    // QJsonDocument takes only an array or object at the top, so the text goes in as a one-element
    // array and both brackets are cut off: a"b becomes ["a\"b"], then "a\"b". The compact form
    // matters, as the indented one would add line breaks and spaces inside the brackets.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" + literal + "]"
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString jsonFlag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

std::optional<DiffProfile> profileFromJson(const QJsonObject& object, QString* error) {
    DiffProfile profile;
    // Starts as a valid name, so an absent key passes through the same lookup as a given one.
    QString algorithm = memberName(DiffAlgorithm::histogram);
    // The chain stops at the first unreadable member, so the error names that one alone. Keys not
    // listed here are ignored.
    if (!readText(object, "id", profile.id, error) ||
        !readText(object, "name", profile.name, error) ||
        !readFlag(object, "ignoreCase", profile.ignoreCase, error) ||
        !readFlag(object, "ignoreLineEndings", profile.ignoreLineEndings, error) ||
        !readFlag(object, "ignoreTrailingWhitespace", profile.ignoreTrailingWhitespace, error) ||
        !readFlag(object, "ignoreAllWhitespace", profile.ignoreAllWhitespace, error) ||
        !readText(object, "diffAlgorithm", algorithm, error) ||
        !readFlag(object, "detectMoves", profile.detectMoves, error) ||
        !readText(object, "ignorePatterns", profile.ignorePatterns, error)) {
        return std::nullopt;
    }
    profile.diffAlgorithm = DiffAlgorithm::histogram;
    for (DiffAlgorithm candidate : {DiffAlgorithm::myers, DiffAlgorithm::patience,
                                    DiffAlgorithm::histogram, DiffAlgorithm::semantic}) {
        // Exact, case-sensitive match; without one, the histogram set above stays.
        if (memberName(candidate) == algorithm) {
            profile.diffAlgorithm = candidate;
            break;
        }
    }
    return profile;
}

// QJsonObject would sort the keys by name, so the text is assembled by hand to keep field order.
// An empty list gives "[]", which reads back as an empty list.
QString profilesToJsonText(const QList<DiffProfile>& profiles) {
    QStringList objects;
    for (const DiffProfile& p : profiles) {
        const QStringList members = {
            QStringLiteral("\"id\":") + jsonString(p.id),
            QStringLiteral("\"name\":") + jsonString(p.name),
            QStringLiteral("\"ignoreCase\":") + jsonFlag(p.ignoreCase),
            QStringLiteral("\"ignoreLineEndings\":") + jsonFlag(p.ignoreLineEndings),
            QStringLiteral("\"ignoreTrailingWhitespace\":") + jsonFlag(p.ignoreTrailingWhitespace),
            QStringLiteral("\"ignoreAllWhitespace\":") + jsonFlag(p.ignoreAllWhitespace),
            QStringLiteral("\"diffAlgorithm\":") + jsonString(memberName(p.diffAlgorithm)),
            QStringLiteral("\"detectMoves\":") + jsonFlag(p.detectMoves),
            QStringLiteral("\"ignorePatterns\":") + jsonString(p.ignorePatterns),
        };
        objects.append(QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}'));
    }
    return QLatin1Char('[') + objects.join(QLatin1Char(',')) + QLatin1Char(']');
}

std::optional<QList<DiffProfile>> profilesFromJsonText(const QString& text, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, parseError.errorString());
        return std::nullopt;
    }
    if (!document.isArray()) {
        setError(error, QStringLiteral("not a list"));
        return std::nullopt;
    }
    QList<DiffProfile> profiles;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) {
            setError(error, QStringLiteral("a profile is not an object"));
            return std::nullopt;
        }
        // One bad profile discards those already read, so the caller never gets a partial list.
        std::optional<DiffProfile> profile = profileFromJson(element.toObject(), error);
        if (!profile)
            return std::nullopt;
        profiles.append(*profile);
    }
    return profiles;
}

} // namespace kestrany
