/*
 * Decides whether a path or a block of bytes is text. The base name is cut out and lower-cased,
 * then looked up among whole names, text extensions and binary extensions; a hit settles the
 * matter without opening the file. When no list knows the name, the content is sampled: isTextFile
 * reads the head of the file itself, while isTextContent takes bytes the caller already holds, and
 * both end in sniffTextBytes. The name sets are built on first use and shared by later calls.
 */
#include "base/file_kind.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace kestrany {

namespace {

// How many leading bytes decide whether a file without a known name is text.
constexpr qint64 kSniffLength = 8192;

const QSet<QString>& knownTextNames() {
    static const QSet<QString> names{
        QStringLiteral("dockerfile"), QStringLiteral("makefile"), QStringLiteral("rakefile"),
        QStringLiteral("procfile"),   QStringLiteral("gemfile"),  QStringLiteral("podfile"),
    };
    return names;
}

const QSet<QString>& textExtensions() {
    // Built by the lambda once, on the first call. Entries have to be lower case, because
    // textByName looks up a lower-cased name: an entry "Md" would never match.
    static const QSet<QString> extensions = [] {
        static const char* const list[] = {
            "txt",
            "md",
            "markdown",
            "rst",
            "adoc",
            "dart",
            "py",
            "js",
            "ts",
            "jsx",
            "tsx",
            "mjs",
            "cjs",
            "java",
            "kt",
            "kts",
            "scala",
            "groovy",
            "gradle",
            "c",
            "cpp",
            "cc",
            "cxx",
            "h",
            "hpp",
            "hxx",
            "cs",
            "fs",
            "fsx",
            "vb",
            "go",
            "rs",
            "swift",
            "rb",
            "php",
            "pl",
            "pm",
            "lua",
            "r",
            "m",
            "jl",
            "ex",
            "exs",
            "erl",
            "hrl",
            "hs",
            "lhs",
            "html",
            "htm",
            "xhtml",
            "xml",
            "svg",
            "xsl",
            "xslt",
            "css",
            "scss",
            "sass",
            "less",
            "styl",
            "json",
            "jsonc",
            "json5",
            "yaml",
            "yml",
            "toml",
            "ini",
            "cfg",
            "conf",
            "config",
            "properties",
            "env",
            "sh",
            "bash",
            "zsh",
            "fish",
            "bat",
            "cmd",
            "ps1",
            "sql",
            "graphql",
            "gql",
            "log",
            "csv",
            "tsv",
            "gitignore",
            "gitattributes",
            "editorconfig",
            "eslintrc",
            "prettierrc",
            "babelrc",
            "npmrc",
            "nvmrc",
            "dockerfile",
            "makefile",
            "rakefile",
            "procfile",
            "tf",
            "tfvars",
            "hcl",
            "proto",
            "thrift",
            "avsc",
        };
        QSet<QString> set;
        for (const char* extension : list)
            set.insert(QString::fromLatin1(extension));
        return set;
    }();
    return extensions;
}

// Names that are binary whatever they hold: images, documents, archives,
// media and compiled code. Every other extension is decided by the content.
const QSet<QString>& binaryExtensions() {
    static const QSet<QString> extensions = [] {
        static const char* const list[] = {
            "png",  "jpg", "jpeg", "gif",   "bmp",   "webp", "tif", "tiff",   "ico",   "icns",
            "psd",  "pdf", "doc",  "docx",  "xls",   "xlsx", "ppt", "pptx",   "odt",   "ods",
            "odp",  "zip", "jar",  "war",   "ear",   "tar",  "gz",  "tgz",    "bz2",   "xz",
            "zst",  "7z",  "rar",  "lz",    "lzma",  "cab",  "iso", "dmg",    "deb",   "rpm",
            "apk",  "mp3", "mp4",  "m4a",   "wav",   "flac", "ogg", "avi",    "mov",   "mkv",
            "webm", "ttf", "otf",  "woff",  "woff2", "exe",  "dll", "so",     "dylib", "o",
            "obj",  "a",   "lib",  "class", "pyc",   "wasm", "bin", "sqlite", "db",
        };
        QSet<QString> set;
        for (const char* extension : list)
            set.insert(QString::fromLatin1(extension));
        return set;
    }();
    return extensions;
}

} // namespace

// Both ends are found by walking backwards, first over trailing separators, then over the segment.
// For "/src/lib//" end drops from 10 to 8 and start stops at 5, which gives "lib"; a path of
// separators alone gives the empty text.
QString baseName(const QString& path) {
    qsizetype end = path.size();
    while (end > 0) {
        const QChar c = path[end - 1];
        if (c != u'/' && c != u'\\')
            break;
        --end;
    }
    qsizetype start = end;
    while (start > 0) {
        const QChar c = path[start - 1];
        if (c == u'/' || c == u'\\')
            break;
        --start;
    }
    return path.mid(start, end - start);
}

std::optional<bool> textByName(const QString& path) {
    const QString name = baseName(path).toLower();
    // Whole names go first, since "Makefile" has no dot and would otherwise be left undecided
    // below.
    if (knownTextNames().contains(name))
        return true;
    // Only the last dot counts: "notes.tar.gz" is looked up as "gz" and is binary, while
    // "notes.txt.orig" is looked up as "orig", which is in neither set and stays undecided.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    // A name such as ".gitignore" has the rest of the name as its extension.
    const QString extension = name.mid(dot + 1);
    if (textExtensions().contains(extension))
        return true;
    if (binaryExtensions().contains(extension))
        return false;
    return std::nullopt;
}

bool isTextFile(const QString& path) {
    // The condition tests whether the name gave an answer, not what the answer is, so a known
    // binary name returns false here and the file is never opened.
    if (const std::optional<bool> byName = textByName(path))
        return *byName;
    return sniffTextContent(path);
}

bool isTextContent(const QString& path, QByteArrayView bytes) {
    if (const std::optional<bool> byName = textByName(path))
        return *byName;
    return sniffTextBytes(bytes);
}

bool sniffTextBytes(QByteArrayView bytes) {
    // UTF-16 holds zero bytes in every ASCII character; its byte-order mark
    // says it is text all the same.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    // The probe is capped by the bytes at hand: 10000 bytes are searched up to 8192, 3 bytes up to
    // 3. With none, the search ends where it began and the content counts as text.
    const qsizetype probe = std::min<qsizetype>(bytes.size(), kSniffLength);
    // Not memchr: an empty view may have no data pointer, which memchr must not get.
    return std::find(bytes.begin(), bytes.begin() + probe, '\0') == bytes.begin() + probe;
}

bool sniffTextContent(const QString& path) {
    if (QFileInfo(path).isDir())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(kSniffLength);
    // A failed read also hands back an empty array, which sniffTextBytes would take for text, so
    // the error state is asked first.
    if (file.error() != QFileDevice::NoError)
        return false;
    return sniffTextBytes(head);
}

} // namespace kestrany
