/*
 * Turns the open tabs into workspace text and back, and does the same for the list of recent
 * comparisons. For writing, tabMembers picks what each kind of tab needs as already encoded JSON
 * values, and the object writers only join them. For reading, Qt parses the text, then the
 * version, the active index and the tabs are checked in that order, and the tab objects are handed
 * on uninterpreted. A failed check gives no result at all rather than a partial one. The functions
 * share no state.
 */
#include "model/workspace.h"

#include "base/file_io.h"
#include "base/runtime_dir.h"
#include "remote/core/remote_location.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace kestrany {

namespace {

QString member(const char* key) {
    return QString::fromLatin1(key);
}

// QJsonObject sorts its keys, and the files keep their members in a fixed order
// that people reading or diffing them rely on, so the text is written here.
using Members = QList<std::pair<QString, QString>>; // key, value already encoded as JSON

QString jsonString(const QString& text) {
    // Qt's own escaping, taken from a one-element array.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Compact output has no padding or final newline, so cutting one byte at each end removes just
    // the brackets and leaves the text with its quotes.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The opening brace gets no indent because it follows a key or an indent the caller wrote; indent
// applies to the closing brace, and members sit two spaces deeper.
QString indentedObject(const Members& members, const QString& indent) {
    const QString inner = indent + QStringLiteral("  ");
    QStringList lines;
    for (const auto& [key, value] : members)
        lines.append(inner + jsonString(key) + QStringLiteral(": ") + value);
    return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + u'\n' + indent + u'}';
}

QString compactObject(const Members& members) {
    QStringList parts;
    for (const auto& [key, value] : members)
        parts.append(jsonString(key) + u':' + value);
    return u'{' + parts.join(u',') + u'}';
}

// A password typed into a remote location never reaches a workspace file.
QString storedPath(const QString& path) {
    return jsonString(withoutLocationPassword(path));
}

Members tabMembers(const ComparisonTab& tab) {
    const QString type = jsonString(memberName(tab.type));
    switch (tab.type) {
    case ComparisonType::threeWay:
        return {{member("type"), type},
                {member("leftPath"), storedPath(tab.leftPath)},
                {member("rightPath"), storedPath(tab.rightPath)},
                {member("basePath"), storedPath(tab.basePath)},
                {member("outputPath"), storedPath(tab.outputPath)}};
    case ComparisonType::git:
        return {{member("type"), type}, {member("repoPath"), jsonString(tab.repoPath)}};
    case ComparisonType::archive:
        return {{member("type"), type},
                {member("leftArchivePath"), storedPath(tab.leftArchivePath)},
                {member("rightArchivePath"), storedPath(tab.rightArchivePath)}};
    // These kinds share the left and right form after the switch, which is also where a kind
    // without a case of its own would end up.
    case ComparisonType::directory:
    case ComparisonType::file:
    case ComparisonType::excel:
        break;
    }
    return {{member("type"), type},
            {member("leftPath"), storedPath(tab.leftPath)},
            {member("rightPath"), storedPath(tab.rightPath)}};
}

int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A JSON number as an integer, fraction dropped and saturated to the int range.
int truncatedInt(double value) {
    // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2.
    const double truncated = std::trunc(value);
    if (std::isnan(truncated))
        return 0;
    // Converting a double outside the int range is undefined behaviour in C++, so both bounds are
    // tested before the cast: 3e9 gives 2147483647.
    if (truncated >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (truncated <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(truncated);
}

void setError(QString* error, const QString& message) {
    if (error)
        *error = message;
}

} // namespace

QString isoTimestamp(int64_t microsSinceEpoch, bool utc) {
    // Floor division, so times before the epoch still get 0..999 microseconds.
    int64_t millis = microsSinceEpoch / 1000;
    int64_t micros = microsSinceEpoch % 1000;
    // The remainder takes the sign of the dividend. For -1 the division gives 0 and the remainder
    // -1, which become millisecond -1 and microsecond 999, so the text ends in 23:59:59.999999 on
    // the day before the epoch in UTC.
    if (micros < 0) {
        micros += 1000;
        millis -= 1;
    }
    const QDateTime time = utc ? QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc())
                               : QDateTime::fromMSecsSinceEpoch(millis);
    QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The digits follow the milliseconds directly, so they must be padded to three: 5 microseconds
    // after .250 reads .250005, where an unpadded 5 would read as 500.
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    if (utc)
        text += u'Z';
    return text;
}

QByteArray workspaceToJson(const QList<ComparisonTab>& tabs, int activeIndex) {
    // An empty list stays "[]" on one line; the join below would put a blank line between the
    // brackets.
    QString tabsValue = QStringLiteral("[]");
    if (!tabs.isEmpty()) {
        QStringList objects;
        for (const ComparisonTab& tab : tabs)
            objects.append(QStringLiteral("    ") +
                           indentedObject(tabMembers(tab), QStringLiteral("    ")));
        tabsValue =
            QStringLiteral("[\n") + objects.join(QStringLiteral(",\n")) + QStringLiteral("\n  ]");
    }
    // The order of this list is the order in the file. Every value must already be JSON text,
    // since indentedObject quotes only the keys.
    const Members document{
        {member("version"), QString::number(kWorkspaceVersion)},
        {member("savedAt"), jsonString(isoTimestamp(nowMicros(), true))},
        {member("activeIndex"), QString::number(activeIndex)},
        {member("tabs"), tabsValue},
    };
    return indentedObject(document, QString()).toUtf8();
}

std::optional<WorkspaceData> parseWorkspace(const QJsonObject& object, QString* error) {
    const QJsonValue version = object.value(member("version"));
    // An absent member is undefined and is accepted, while an explicit null is neither undefined
    // nor a number and is rejected.
    if (!version.isUndefined() && !version.isDouble()) {
        setError(error, QStringLiteral("The workspace version is not a number"));
        return std::nullopt;
    }
    // A missing version counts as the current one. The fraction is dropped before comparing, so
    // 1.9 passes as 1 while 2.0 is refused.
    const double versionNumber =
        version.isUndefined() ? kWorkspaceVersion : std::trunc(version.toDouble());
    if (versionNumber > kWorkspaceVersion) {
        // Formatting the double with no decimals keeps a huge version from being shown with an
        // exponent or squeezed into an int.
        setError(error, QStringLiteral("Unsupported workspace version %1 (max %2)")
                            .arg(QString::number(versionNumber, 'f', 0))
                            .arg(kWorkspaceVersion));
        return std::nullopt;
    }

    WorkspaceData data;
    const QJsonValue active = object.value(member("activeIndex"));
    if (!active.isUndefined() && !active.isDouble()) {
        setError(error, QStringLiteral("The active index is not a number"));
        return std::nullopt;
    }
    // The index is not compared with the number of tabs, so it can be negative or beyond the end
    // of the list.
    data.activeIndex = active.isUndefined() ? 0 : truncatedInt(active.toDouble());

    const QJsonValue tabs = object.value(member("tabs"));
    // A document without tabs is valid and gives an empty list along with the index read above.
    if (tabs.isUndefined())
        return data;
    if (!tabs.isArray()) {
        setError(error, QStringLiteral("The tabs are not a list"));
        return std::nullopt;
    }
    // One entry that is not an object rejects the whole workspace. The members inside each object
    // are not examined here.
    for (const QJsonValue& tab : tabs.toArray()) {
        if (!tab.isObject()) {
            setError(error, QStringLiteral("A tab entry is not an object"));
            return std::nullopt;
        }
        data.tabs.append(tab.toObject());
    }
    return data;
}

QString workspaceFilePath(const QString& path) {
    const QString extension = QString::fromLatin1(kWorkspaceExtension);
    // The comparison is case-sensitive: "a.kestrany" stays as it is, but "a.KESTRANY" becomes
    // "a.KESTRANY.kestrany".
    return path.endsWith(extension) ? path : path + extension;
}

QString saveWorkspaceFile(const QString& path, const QList<ComparisonTab>& tabs, int activeIndex) {
    const QString target = workspaceFilePath(path);
    writeUserTextFile(target, QString::fromUtf8(workspaceToJson(tabs, activeIndex)));
    return target;
}

// The path is used as given, with no extension added, so after a save pass the path that
// saveWorkspaceFile returned.
std::optional<WorkspaceData> readWorkspaceFile(const QString& path) {
    const std::optional<QByteArray> bytes = readFileBytesOrNull(path);
    if (!bytes)
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // No error pointer is passed, so the reason for a rejection is dropped and looks the same to
    // the caller as a missing file.
    return parseWorkspace(document.object());
}

std::optional<QString> autosavePath() {
    const std::optional<QString> folder = runtimeFolder();
    if (!folder)
        return std::nullopt;
    // The file name already ends with the workspace extension, so workspaceFilePath leaves this
    // path unchanged.
    return *folder + u'/' + QString::fromLatin1(kAutosaveFileName);
}

// Entries are written in the order given; nothing is sorted or limited here.
QString recentComparisonsToJsonText(const QList<RecentComparison>& list) {
    QStringList objects;
    for (const RecentComparison& recent : list) {
        // Timestamps are scaled from whole milliseconds, so the microsecond part is 0 and the text
        // has three decimals. It is local time without a zone, which Qt reads back as local time.
        objects.append(compactObject({
            {member("leftPath"), jsonString(recent.leftPath)},
            {member("rightPath"), jsonString(recent.rightPath)},
            {member("type"), jsonString(memberName(recent.type))},
            {member("timestamp"),
             jsonString(isoTimestamp(recent.timestamp.toMSecsSinceEpoch() * 1000, false))},
        }));
    }
    return u'[' + objects.join(u',') + u']';
}

std::optional<QList<RecentComparison>> recentComparisonsFromJsonText(const QString& text,
                                                                     QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, parseError.errorString());
        return std::nullopt;
    }
    if (!document.isArray()) {
        setError(error, QStringLiteral("Not a list"));
        return std::nullopt;
    }
    QList<RecentComparison> list;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // An entry that is not an object converts to an empty one; the check in the loop then
        // reports it as lacking "leftPath", the first key. Entry numbers in the messages start at
        // 0.
        const QJsonObject object = array.at(i).toObject();
        const char* const keys[] = {"leftPath", "rightPath", "type", "timestamp"};
        for (const char* key : keys) {
            if (!array.at(i).isObject() || !object.value(member(key)).isString()) {
                setError(error,
                         QStringLiteral("Entry %1 has no text \"%2\"").arg(i).arg(member(key)));
                return std::nullopt;
            }
        }
        const QString stamp = object.value(member("timestamp")).toString();
        // Qt returns an invalid date instead of throwing, so validity has to be tested before the
        // entry is added.
        const QDateTime timestamp = QDateTime::fromString(stamp, Qt::ISODateWithMs);
        if (!timestamp.isValid()) {
            setError(
                error,
                QStringLiteral("Entry %1 has an unreadable timestamp \"%2\"").arg(i).arg(stamp));
            return std::nullopt;
        }
        list.append({object.value(member("leftPath")).toString(),
                     object.value(member("rightPath")).toString(),
                     comparisonTypeFromName(object.value(member("type")).toString()), timestamp});
    }
    return list;
}

} // namespace kestrany
