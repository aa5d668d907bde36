#pragma once

// What the executable loads for a run with a remote side: the fetches, and
// listers for remote folder arguments. The network clients behind it live in a
// module of their own, so a run that compares local files never maps them.

#include "cli/arg_parser.h"
#include "folders/remote_lister.h"
#include "remote/core/known_hosts.h"
#include "remote/core/remote_fetch.h"
#include "remote/core/remote_location.h"

#include <QMutex>
#include <QMutexLocker>
#include <memory>

namespace kestrany::cli {

// The SSH host-key trust of one run: known_hosts plus the run's policy for
// unknown hosts (refused unless the user accepts new host keys). Every SFTP
// connection of the run checks here, from whichever thread lists a folder.
class RunHostKeys {
  public:
    explicit RunHostKeys(KnownHostStore store) : store_(std::move(store)) {}
    // Throws SshException(hostKey) for an unknown host the policy refuses and
    // for a key that differs from a known one.
    void check(const QString& host, int port, const HostKey& key) {
        QMutexLocker lock(&lock_);
        store_.loadKnownHostsFile();
        store_.checkHostKey(host, port, key);
    }

  private:
    QMutex lock_;
    KnownHostStore store_;
};

class RemoteClients : public RemoteFetcher {
  public:
    // The lister of a remote folder argument with the credential the options
    // give for its kind; SFTP host keys are checked against hostKeys. Nothing
    // for the kinds that cannot be listed (HTTP, Azure Blob, GCS).
    virtual std::shared_ptr<RemoteLister>
    openFolderLister(const RemoteLocation& location, const ParsedArgs& args,
                     std::shared_ptr<RunHostKeys> hostKeys) = 0;
};

} // namespace kestrany::cli
