/*
 * Picks one viewer for a pair of sides by ruling out cases in a fixed order. Missing paths and
 * remote sides with nothing fetched come first, then document and image kinds that both local
 * names share, then text if each side passes isTextSide, and binary for what remains. State of the
 * application enters only through the callbacks in FileViewSources; local files may be read
 * through isTextFile.
 */
#include "base/file_view_type.h"

#include "base/file_kind.h"

#include <QSet>

namespace kestrany {

namespace {

// Calling an empty std::function throws, so a fact that was not supplied is answered with false.
bool ask(const std::function<bool(const QString&)>& fact, const QString& key) {
    return fact ? fact(key) : false;
}

bool isClipboardSide(const QString& side) {
    return side == QLatin1String(kClipboardSideKey);
}

// The text after the last "." of the lower-cased base name; nothing for a name
// without ".". A name such as ".pdf" has "pdf" as its extension.
QString extensionOf(const QString& path) {
    const QString name = baseName(path).toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool isImageExtension(const QString& extension) {
    // Narrower than the binary list in file_kind.cpp: a pair of "psd" files is no image here and
    // ends up as binary.
    static const QSet<QString> extensions{
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("webp"),
        QStringLiteral("ico"), QStringLiteral("tiff"), QStringLiteral("tif"),
    };
    return extensions.contains(extension);
}

} // namespace

QString fileViewTypeName(FileViewType type) {
    switch (type) {
    case FileViewType::empty:
        return QStringLiteral("_FileViewType.empty");
    case FileViewType::text:
        return QStringLiteral("_FileViewType.text");
    case FileViewType::binary:
        return QStringLiteral("_FileViewType.binary");
    case FileViewType::image:
        return QStringLiteral("_FileViewType.image");
    case FileViewType::pdf:
        return QStringLiteral("_FileViewType.pdf");
    case FileViewType::word:
        return QStringLiteral("_FileViewType.word");
    case FileViewType::excel:
        return QStringLiteral("_FileViewType.excel");
    }
    return QString();
}

bool isTextSide(const QString& side, bool isClipboard, bool isRemote,
                const FileViewSources& sources) {
    if (isClipboard)
        return true;
    if (!isRemote)
        return isTextFile(side);
    // Two things can be absent, the callback and its answer; only then does the text buffer
    // decide. An answer of false is final, even if a buffer exists.
    if (sources.remoteContentIsText) {
        if (const std::optional<bool> kind = sources.remoteContentIsText(side))
            return *kind;
    }
    return ask(sources.hasTextBuffer, side);
}

FileViewType chooseFileViewType(const QString& leftPath, const QString& rightPath,
                                const FileViewSources& sources) {
    if (leftPath.isEmpty() || rightPath.isEmpty())
        return FileViewType::empty;

    const bool leftRemote = ask(sources.isRemote, leftPath);
    const bool rightRemote = ask(sources.isRemote, rightPath);
    // A remote side shows nothing until its fetch has stored a buffer.
    const auto fetched = [&](const QString& side) {
        return ask(sources.hasTextBuffer, side) || ask(sources.hasBytes, side);
    };
    if ((leftRemote && !fetched(leftPath)) || (rightRemote && !fetched(rightPath)))
        return FileViewType::empty;

    const bool leftClipboard = isClipboardSide(leftPath);
    const bool rightClipboard = isClipboardSide(rightPath);
    // Remote names say nothing reliable about the content; mixed pairs fall through.
    if (!leftClipboard && !rightClipboard && !leftRemote && !rightRemote) {
        const QString left = extensionOf(leftPath);
        const QString right = extensionOf(rightPath);
        // Both sides must agree: a "pdf" beside a "docx" matches no case here, and as neither name
        // is text the pair becomes binary. A "png" beside a "jpg" is still an image pair.
        if (left == u"pdf" && right == u"pdf")
            return FileViewType::pdf;
        if (isImageExtension(left) && isImageExtension(right))
            return FileViewType::image;
        if (left == u"docx" && right == u"docx")
            return FileViewType::word;
        if (left == u"xlsx" && right == u"xlsx")
            return FileViewType::excel;
    }

    // The right side is not examined, nor its file read, once the left one is found not to be
    // text.
    if (isTextSide(leftPath, leftClipboard, leftRemote, sources) &&
        isTextSide(rightPath, rightClipboard, rightRemote, sources))
        return FileViewType::text;
    return FileViewType::binary;
}

} // namespace kestrany
