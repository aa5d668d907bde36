#pragma once

// Copying and deleting several entries one after the other on a pool worker,
// so that large files and folders never stall the window. Each job stops at
// the first failure; what was done before it stays done.

#include "folders/ops/copy_plan.h"
#include "folders/ops/file_ops.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

class QObject;
class QThreadPool;

namespace kestrany {

struct CopyJobResult {
    int copied = 0; // pairs copied before the failure (all of them on success)
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// On the calling thread; stops before the next pair once cancelled is set.
CopyJobResult copyFiles(const std::vector<CopyPair>& pairs, bool overwrite,
                        const CopyProgress& progress, const std::atomic<bool>* cancelled = nullptr);

// On a pool worker. progress (the source path, just before each file) and
// done come on context's thread, in that order; once context is gone, neither
// comes and no further file is copied.
void copyFilesAsync(std::vector<CopyPair> pairs, bool overwrite, QObject* context,
                    std::function<void(const QString& sourcePath)> progress,
                    std::function<void(CopyJobResult)> done, QThreadPool* pool = nullptr);

struct DeleteJobResult {
    int deleted = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

DeleteJobResult deleteEntities(const std::vector<DeleteTarget>& targets);
// On a pool worker; done on context's thread. The deletions the user confirmed
// all run even when context goes meanwhile; only done is dropped then.
void deleteEntitiesAsync(std::vector<DeleteTarget> targets, QObject* context,
                         std::function<void(DeleteJobResult)> done, QThreadPool* pool = nullptr);

} // namespace kestrany
