/*
 * Converts between profiles and diff options, and carries profile lists out to a JSON file and
 * back into the app state. Exporting assembles the text by hand, from profileJsonString up through
 * exportObject to exportProfilesText, and only then enters the write guard. Importing reads the
 * bytes, parses them with Qt's JSON parser and profileFromJson, and adds what was readable to the
 * state. Failures in parsing, and the write errors caught here, come back as text for the caller.
 */
#include "model/ignore_profiles.h"

#include "base/file_io.h"
#include "base/write_guard.h"
#include "model/app_state.h"
#include "model/time_id.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace kestrany {

// Options that a profile doesn't carry keep their DiffOptions defaults. A value added to the
// profile has to be copied here, in profileFromOptions and in exportObject, or it gets lost on one
// of these ways.
DiffOptions profileToOptions(const DiffProfile& profile) {
    DiffOptions options;
    options.ignoreCase = profile.ignoreCase;
    options.ignoreLineEndings = profile.ignoreLineEndings;
    options.ignoreTrailingWhitespace = profile.ignoreTrailingWhitespace;
    options.ignoreAllWhitespace = profile.ignoreAllWhitespace;
    options.diffAlgorithm = profile.diffAlgorithm;
    options.detectMoves = profile.detectMoves;
    options.ignorePatterns = profile.ignorePatterns;
    return options;
}

DiffProfile profileFromOptions(const QString& id, const QString& name, const DiffOptions& options) {
    DiffProfile profile;
    profile.id = id;
    profile.name = name;
    profile.ignoreCase = options.ignoreCase;
    profile.ignoreLineEndings = options.ignoreLineEndings;
    profile.ignoreTrailingWhitespace = options.ignoreTrailingWhitespace;
    profile.ignoreAllWhitespace = options.ignoreAllWhitespace;
    profile.diffAlgorithm = options.diffAlgorithm;
    profile.detectMoves = options.detectMoves;
    profile.ignorePatterns = options.ignorePatterns;
    return profile;
}

QString profileJsonString(const QString& text) {
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 2);
    out.append(u'"');
    auto escapeUnit = [&](char16_t unit) {
        out.append(u"\\u"_qs);
        for (int shift = 12; shift >= 0; shift -= 4)
            out.append(QLatin1Char(hex[(unit >> shift) & 0xF]));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // The named cases continue with the next character of the loop; the default case breaks
        // out of the switch to reach the range and surrogate checks below.
        switch (unit) {
        case u'"':
            out.append(u"\\\""_qs);
            continue;
        case u'\\':
            out.append(u"\\\\"_qs);
            continue;
        case u'\b':
            out.append(u"\\b"_qs);
            continue;
        case u'\t':
            out.append(u"\\t"_qs);
            continue;
        case u'\n':
            out.append(u"\\n"_qs);
            continue;
        case u'\f':
            out.append(u"\\f"_qs);
            continue;
        case u'\r':
            out.append(u"\\r"_qs);
            continue;
        default:
            break;
        }
        if (unit < 0x20) {
            escapeUnit(unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   text.at(i + 1).isLowSurrogate()) {
            // Both halves go out together. Advancing i here keeps the loop from meeting the low
            // half alone and escaping it.
            out.append(text.at(i));
            out.append(text.at(++i));
        } else if (QChar::isSurrogate(unit)) {
            // UTF-8 cannot carry half a pair; the escape keeps it.
            escapeUnit(unit);
        } else {
            out.append(QChar(unit));
        }
    }
    out.append(u'"');
    return out;
}

namespace {

// The value goes in unescaped, so it must already be JSON: a quoted literal from profileJsonString
// or a word from flag.
QString member(const char* key, const QString& value) {
    return profileJsonString(QString::fromLatin1(key)) + u": "_qs + value;
}

QString flag(bool value) {
    return value ? u"true"_qs : u"false"_qs;
}

QString exportObject(const DiffProfile& p) {
    // A QJsonObject would sort its keys; joining a list keeps this order in the file.
    const QStringList members = {
        member("id", profileJsonString(p.id)),
        member("name", profileJsonString(p.name)),
        member("ignoreCase", flag(p.ignoreCase)),
        member("ignoreLineEndings", flag(p.ignoreLineEndings)),
        member("ignoreTrailingWhitespace", flag(p.ignoreTrailingWhitespace)),
        member("ignoreAllWhitespace", flag(p.ignoreAllWhitespace)),
        member("diffAlgorithm", profileJsonString(memberName(p.diffAlgorithm))),
        member("detectMoves", flag(p.detectMoves)),
        member("ignorePatterns", profileJsonString(p.ignorePatterns)),
    };
    return u'{' + members.join(u", "_qs) + u'}';
}

} // namespace

// An empty list gives "[]", which readProfilesImport accepts as an import without profiles.
QString exportProfilesText(const QList<DiffProfile>& profiles) {
    QStringList objects;
    objects.reserve(profiles.size());
    for (const DiffProfile& profile : profiles)
        objects.append(exportObject(profile));
    return u'[' + objects.join(u",\n"_qs) + u']';
}

// The comparison is case-sensitive: "a" becomes "a.json", "a.json" stays, and "a.JSON" becomes
// "a.JSON.json".
QString exportPathWithExtension(const QString& path) {
    return path.endsWith(u".json"_qs) ? path : path + u".json"_qs;
}

std::optional<QString> writeProfilesExport(const QString& path,
                                           const QList<DiffProfile>& profiles) {
    // Built before the guard is entered, so the save flow covers nothing but the write.
    const QString text = exportProfilesText(profiles);
    try {
        WriteGuard::run([&] { writeUserTextFile(path, text); });
    } catch (const UserFileWriteError& error) {
        return error.reason();
    } catch (const StateError& error) {
        // Another save flow holds the gate (a dialog of it is open); the
        // export waits for no one and writes nothing.
        return error.message();
    }
    return std::nullopt;
}

ProfilesImportRead readProfilesImport(const QByteArray& bytes) {
    ProfilesImportRead read;
    // A shared copy, so removing the mark leaves the caller's bytes alone. The offset in a parse
    // error counts from after the mark.
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) // a byte-order mark some editors write
        body.remove(0, 3);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        read.error = u"not valid JSON (%1 at offset %2)"_qs.arg(parseError.errorString())
                         .arg(parseError.offset);
        return read;
    }
    if (!document.isArray()) {
        read.error = u"the file holds no list of profiles"_qs;
        return read;
    }
    const QJsonArray elements = document.array();
    // Skipped elements still count, so the number in the error is the position in the file: in [5,
    // {unreadable}] the error names entry 2.
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (!elements.at(i).isObject())
            continue;
        QString reason;
        std::optional<DiffProfile> profile = profileFromJson(elements.at(i).toObject(), &reason);
        if (!profile) {
            read.error = u"entry %1: %2"_qs.arg(i + 1).arg(reason);
            // The profiles read before this element go back together with the error.
            return read;
        }
        read.profiles.append(*profile);
    }
    return read;
}

ProfilesImportOutcome importProfilesFile(AppState& state, const QString& path) {
    ProfilesImportOutcome outcome;
    const std::optional<QByteArray> bytes = readFileBytesOrNull(path);
    if (!bytes) {
        outcome.error = u"cannot read \"%1\""_qs.arg(path);
        return outcome;
    }
    ProfilesImportRead read = readProfilesImport(*bytes);
    for (DiffProfile& profile : read.profiles) {
        // Replaces the id from the file, which may belong to a profile already in the list, as
        // when a file is imported twice.
        profile.id = nextTimeId();
        state.addProfile(profile);
        ++outcome.added;
    }
    // Set after the loop because both results can hold at once: when the third of three objects is
    // unreadable, added is 2 and the error names entry 3.
    outcome.error = read.error;
    return outcome;
}

} // namespace kestrany
