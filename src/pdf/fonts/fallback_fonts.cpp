/*
 * Maps a font's name and descriptor flags to one of twelve keyed faces and serves the parsed
 * program for that key from a mutex-guarded table. The path runs from substituteFaceFor through
 * fallbackKey to the lookup in choose, and the same keys name the files that loadFrom reads. Both
 * ways of filling the table parse into local hashes first and take the lock only to publish, so a
 * lookup does not wait for disk or parser. The free functions at the end work on one process-wide
 * table, which gives null programs until it has been loaded or installed.
 */
#include "pdf/fonts/fallback_fonts.h"

#include "pdf/fonts/font_encoding.h"
#include "pdf/pdf_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace kestrany {

namespace {

// Larger files are not font files of ours; reading stops there.
constexpr qint64 kMaxFontFileBytes = 64 * 1024 * 1024;

std::optional<QByteArray> readFontFile(const QString& path) {
    QFile file(path);
    // The size is tested before the read, so an oversized file is never brought into memory. It
    // counts as unreadable, and loadFrom goes on to the next folder.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFontFileBytes)
        return std::nullopt;
    return file.readAll();
}

} // namespace

int fallbackKey(SubstituteFamily family, bool bold, bool italic) {
    // The enum's numeric values are part of the key: mono, bold and italic give 2 * 4 + 2 + 1 =
    // 11, the highest key.
    return int(family) * 4 + (bold ? 2 : 0) + (italic ? 1 : 0);
}

QString fallbackFontFileName(int key) {
    if (key < 0 || key > 11)
        return {};
    // The order of both arrays must follow fallbackKey. Key 6 gives stems[1] and styles[2], hence
    // "LiberationSerif-Bold.ttf".
    static const char* const stems[] = {"LiberationSans", "LiberationSerif", "LiberationMono"};
    static const char* const styles[] = {"Regular", "Italic", "Bold", "BoldItalic"};
    return QStringLiteral("%1-%2.ttf")
        .arg(QLatin1StringView(stems[key / 4]), QLatin1StringView(styles[key % 4]));
}

FallbackFace substituteFaceFor(const QString& baseFontName, int64_t flags) {
    QString name = stripSubsetPrefix(baseFontName).toLower();
    FallbackFace face;
    // Mono is tested before serif, so flags of 0x3, which carry both bits, choose mono. With no
    // match the family stays sans.
    if (name.contains(u"courier") || name.contains(u"mono") || (flags & font_flags::fixedPitch))
        face.family = SubstituteFamily::mono;
    else if (name.contains(u"times") || name.contains(u"serif") || (flags & font_flags::serif))
        face.family = SubstituteFamily::serif;
    face.bold = name.contains(u"bold") || (flags & font_flags::forceBold);
    face.italic =
        name.contains(u"italic") || name.contains(u"oblique") || (flags & font_flags::italic);
    return face;
}

void FallbackFontTable::loadFrom(const QStringList& folders) {
    QHash<int, ProgramPtr> programs;
    QHash<int, QByteArray> bytes;
    for (int key = 0; key < 12; ++key) {
        for (const QString& folder : folders) {
            std::optional<QByteArray> data =
                readFontFile(QDir(folder).filePath(fallbackFontFileName(key)));
            if (!data)
                continue;
            try {
                // Parsing comes first because it may throw; then neither hash gets the key, and
                // programs and bytes stay in step.
                programs.insert(key, parseTrueType(*data));
                bytes.insert(key, *data);
            } catch (const PdfException&) {
                // A damaged face is left out; its family's regular face stands in.
            }
            // The first file that can be read settles the key, even when it failed to parse.
            break;
        }
    }
    // Both hashes and the flag change under one lock, so no reader sees programs without their
    // bytes. Earlier contents are replaced, and the table counts as loaded even when no file was
    // found.
    std::lock_guard lock(mutex_);
    programs_ = std::move(programs);
    bytes_ = std::move(bytes);
    loaded_ = true;
}

void FallbackFontTable::install(const QHash<int, QByteArray>& fontBytes) {
    {
        std::lock_guard lock(mutex_);
        // Only keys are compared, not bytes. One absent key, such as a face that failed to parse
        // before, makes the whole set be parsed again.
        bool present = loaded_;
        for (auto it = fontBytes.constBegin(); present && it != fontBytes.constEnd(); ++it)
            present = programs_.contains(it.key());
        if (present)
            return;
    }
    QHash<int, ProgramPtr> parsed;
    for (auto it = fontBytes.constBegin(); it != fontBytes.constEnd(); ++it) {
        try {
            parsed.insert(it.key(), parseTrueType(it.value()));
        } catch (const PdfException&) {
        }
    }
    // The lock was free during parsing, so another thread may have filled the table meanwhile.
    // Merging by key overwrites the given faces and keeps the others.
    std::lock_guard lock(mutex_);
    for (auto it = parsed.constBegin(); it != parsed.constEnd(); ++it) {
        programs_.insert(it.key(), it.value());
        bytes_.insert(it.key(), fontBytes.value(it.key()));
    }
    loaded_ = true;
}

bool FallbackFontTable::isLoaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

FallbackFontTable::ProgramPtr FallbackFontTable::program(int key) const {
    std::lock_guard lock(mutex_);
    return programs_.value(key);
}

QHash<int, QByteArray> FallbackFontTable::fontBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

FallbackFontTable::ProgramPtr FallbackFontTable::choose(const QString& baseFontName,
                                                        int64_t flags) const {
    FallbackFace face = substituteFaceFor(baseFontName, flags);
    std::lock_guard lock(mutex_);
    if (ProgramPtr exact = programs_.value(fallbackKey(face.family, face.bold, face.italic)))
        return exact;
    // The family is kept and the style given up: a missing serif bold italic (key 7) becomes serif
    // regular (key 4), or null if that is missing too.
    return programs_.value(fallbackKey(face.family, false, false));
}

QStringList fallbackFontFolders() {
    QStringList folders;
    // applicationDirPath needs an application object; without one only the system folder is
    // searched.
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath())
                       .filePath(QStringLiteral("assets/fonts"));
    folders << QStringLiteral("/usr/share/fonts/truetype/liberation2");
    return folders;
}

FallbackFontTable& processFallbackFonts() {
    static FallbackFontTable table;
    return table;
}

void loadFallbackFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Faces installed earlier are kept; without this test loadFrom would replace them.
        if (!processFallbackFonts().isLoaded())
            processFallbackFonts().loadFrom(fallbackFontFolders());
    });
}

void installFallbackFonts(const QHash<int, QByteArray>& fontBytes) {
    processFallbackFonts().install(fontBytes);
}

std::shared_ptr<const TrueTypeProgram> chooseFallbackProgram(const QString& baseFontName,
                                                             int64_t flags) {
    return processFallbackFonts().choose(baseFontName, flags);
}

} // namespace kestrany
