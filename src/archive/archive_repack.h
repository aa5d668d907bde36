#pragma once

// Writing a ZIP or JAR archive anew from its extraction folder after files
// were copied into it.
//
// The archive then holds exactly the regular files of the folder, in name
// order, each deflated with mode 0644 and the time of re-packing; folders and
// links are not kept. A name is the file's path below the folder with "/"
// between folders; a "\" inside a name stays a "\" (it was one on the way in).
//
// The new archive is written beside the old one (into the folder of the file
// a link points to) and renamed over it only once complete, so a failure at
// any point leaves the old archive as it was; the old file's mode is kept.
// Nothing is written when the archive changed on disk since the snapshot was
// taken (by the extraction, or by the last re-packing).

#include "archive/archive_extract.h"
#include "archive/archive_snapshot.h"

#include <QString>
#include <functional>
#include <optional>

class QObject;
class QThreadPool;

namespace kestrany {

enum class RepackFailure { none, unsupportedKind, changedOnDisk, failed };

struct RepackRequest {
    QString folder;
    QString archivePath;
    ArchiveSnapshot expected; // what the archive must still be
};

struct RepackResult {
    RepackFailure failure = RepackFailure::none;
    // "Re-packing is only supported for ZIP/JAR archives, got: <kind>", the
    // changed-on-disk refusal, or why writing failed; empty on success.
    QString message;
    std::optional<ArchiveSnapshot> snapshot; // of the archive as written
    int files = 0;
    bool ok() const { return failure == RepackFailure::none; }
    // As the page shows it: "Unsupported operation: " before the message of
    // an archive kind that cannot be re-packed, else the message itself.
    QString textForm() const;
};

// Any thread; blocks.
RepackResult repackArchive(const RepackRequest& request);

// The request for an extracted archive as it stands now.
RepackRequest repackRequestFor(const ExtractedArchive& archive);

// Re-packs on a pool worker. On context's thread, before done: a success
// becomes the archive's new snapshot, so that the next copy may re-pack again.
// done is never called once context is gone.
void repackArchiveAsync(const ExtractedArchivePtr& archive, QObject* context,
                        std::function<void(RepackResult)> done, QThreadPool* pool = nullptr);

} // namespace kestrany
