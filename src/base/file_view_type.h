#pragma once

// Which viewer a file tab shows for its two sides. The only place where the
// application decides what kind of content two files are.
//
// What the choice needs to know of the app state and of the remote fetches is
// handed in as FileViewSources, so that the choice stays a plain function of
// the two paths and those facts.

#include <QString>
#include <functional>
#include <optional>

namespace kestrany {

// The viewer of a file tab. The order is part of the contract (it is persisted
// nowhere, but the views switch over it in this order).
enum class FileViewType { empty, text, binary, image, pdf, word, excel };

// "_FileViewType." followed by the member name, e.g. "_FileViewType.pdf".
QString fileViewTypeName(FileViewType type);

// The pseudo-path of a side that holds the clipboard's text; also its buffer key.
inline constexpr const char* kClipboardSideKey = "__clipboard__";

// Facts about a side key, each asked by the side key exactly as the tab holds
// it. An empty function answers false (or, for remoteContentIsText, nothing).
struct FileViewSources {
    // isRemoteLocation in the application.
    std::function<bool(const QString&)> isRemote;
    // AppState::hasTextBuffer and AppState::hasBytes.
    std::function<bool(const QString&)> hasTextBuffer;
    std::function<bool(const QString&)> hasBytes;
    // The content kind named by the side's fetch status: true for text, false for
    // any other kind, nothing when the status gives no kind.
    std::function<std::optional<bool>(const QString&)> remoteContentIsText;
};

// Whether one side counts as text. The clipboard side is always text; a local
// side asks isTextFile (which may read the file); a remote side goes by its
// fetched content kind, else by whether a text buffer exists for it.
bool isTextSide(const QString& side, bool isClipboard, bool isRemote,
                const FileViewSources& sources);

// The viewer for the pair: empty until both paths are given and every remote
// side has been fetched; PDF, image, Word or Excel (.xlsx) when both local
// sides share that kind by extension; else text when both sides are text, binary otherwise.
// Reads local files without "." in their names (synchronously).
FileViewType chooseFileViewType(const QString& leftPath, const QString& rightPath,
                                const FileViewSources& sources);

} // namespace kestrany
