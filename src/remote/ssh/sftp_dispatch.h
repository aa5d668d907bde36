#pragma once

// The asynchronous face of the SFTP client for the window and the command
// line: each operation runs on a worker thread of its own pool and answers on
// the calling thread's event loop. Host keys are checked on the thread that
// owns the HostKeyGate, which asks its prompt about hosts it does not know.

#include "folders/remote_lister.h"
#include "remote/core/remote_dispatch.h"
#include "remote/ssh/sftp_client.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

namespace kestrany {

// The window's host-key trust: one KnownHostStore (known_hosts read at the
// first connection) and a prompt for unknown hosts. Without a prompt the
// store's policy decides, and a gate's store refuses unknown hosts unless its
// owner says otherwise: no key is trusted that nobody was asked about. Lives
// on the UI thread.
class HostKeyGate : public QObject {
  public:
    explicit HostKeyGate(QObject* parent = nullptr) : QObject(parent) {
        store_.setUnknownHostPolicy(UnknownHostPolicy::refuse);
    }
    // Not owned; must outlive the gate or be cleared first.
    void setPrompt(HostKeyPrompt* prompt) { prompt_ = prompt; }
    void setKnownHostsPath(const QString& path) { knownHostsPath_ = path; }
    KnownHostStore& store() { return store_; }

    // Answers once with nothing (trusted) or the failure to report.
    using Reply = std::function<void(std::exception_ptr)>;
    void check(const QString& host, int port, const HostKey& key, Reply reply);

  private:
    void answer(const QString& hostPort, HostKeyDecision decision);

    struct Waiting {
        QString host;
        int port;
        HostKey key;
        Reply reply;
    };
    KnownHostStore store_;
    HostKeyPrompt* prompt_ = nullptr;
    std::optional<QString> knownHostsPath_;
    QHash<QString, std::vector<Waiting>> asking_; // by host:port, while a question is open
};

// A worker's host-key check that asks the gate on the application's (UI)
// thread, where gates live, and waits for the answer (or for the abort).
HostKeyCheck gateHostKeyCheck(QPointer<HostKeyGate> gate, std::shared_ptr<SshAbort> abort);

struct SftpDispatchOptions {
    SshStreamFactory connect = tcpStreamFactory();
};

void dispatchSftpFetch(const SftpLocation& location, const RemoteCredential& credential,
                       QPointer<HostKeyGate> gate, CancelTokenPtr token, RemoteProgress progress,
                       RemoteFetchDone done, const SftpDispatchOptions& options = {});
void dispatchSftpMetadata(const SftpLocation& location, const RemoteCredential& credential,
                          QPointer<HostKeyGate> gate, RemoteMetadataDone done,
                          const SftpDispatchOptions& options = {});

// The lister of a remote SFTP folder side.
class SftpLister final : public RemoteLister {
  public:
    SftpLister(SftpLocation root, RemoteCredential credential, QPointer<HostKeyGate> gate,
               SftpDispatchOptions options = {})
        : root_(std::move(root)), credential_(std::move(credential)), gate_(std::move(gate)),
          options_(std::move(options)) {}
    QString location() const override { return root_.text; }
    void list(const QString& pathOrLocation, QObject* context,
              std::function<void(RemoteListResult)> done) override;

  private:
    SftpLocation root_;
    RemoteCredential credential_;
    QPointer<HostKeyGate> gate_;
    SftpDispatchOptions options_;
};

// The entries of a listing as the folder comparison takes them.
std::vector<DirEntry> sftpDirEntries(const SftpLocation& folder,
                                     const std::vector<SftpDirEntry>& entries);

} // namespace kestrany
