#pragma once

// Listing a remote folder one level at a time: SFTP/SSH, S3 and FTP each get a
// lister; the remote folder run compares what they list by size only
// (compareRemoteLevel).

#include "folders/dir_entry.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kestrany {

struct RemoteListResult {
    // name, path (the child's full remote location text), isDirectory, size,
    // modified; status same, not expanded, no children, both flags false.
    std::vector<DirEntry> entries;
    // The client's error when the listing failed (connection, authentication,
    // protocol); entries are then empty.
    std::optional<QString> error;
};

class RemoteLister {
  public:
    virtual ~RemoteLister();
    // The location the lister was opened for.
    virtual QString location() const = 0;
    // Lists one remote folder: a path or location text of the lister's kind;
    // any other text lists the lister's own location. done is called once on
    // context's thread, and not at all once context is gone.
    virtual void list(const QString& pathOrLocation, QObject* context,
                      std::function<void(RemoteListResult)> done) = 0;
};

} // namespace kestrany
