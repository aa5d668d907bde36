#pragma once

// The windowless face of the program: "--headless compare <left> <right> [options]".
// Prints one result on standard output, every failure as one "Error: " line on
// standard error, and returns the exit code (0, 1 or 2). Never throws.

#include "cli/arg_parser.h"
#include "diff/diff_types.h"
#include "remote/core/remote_credential.h"
#include "remote/core/remote_fetch.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany::cli {

// What a run talks to; tests replace each piece.
struct HeadlessEnvironment {
    QTextStream* out = nullptr;
    QTextStream* err = nullptr;
    // Fetches remote files; when it is also a RemoteClients (remote_clients.h),
    // it lists remote folder arguments (those that end with "/").
    RemoteFetcher* fetcher = nullptr;
    QString tempFolder;                // the system temporary folder when empty
    std::function<qint64()> nowMicros; // microseconds since the epoch; the system clock when empty
    // When set, the run hands its large inputs and results here instead of
    // freeing them: a process that exits right after the run need not spend
    // time returning half a million strings to the allocator.
    std::vector<std::shared_ptr<void>>* retainUntilExit = nullptr;
    // Called (perhaps more than once) before work that may wait in an event
    // loop: a remote side, a folder comparison. A comparison of two local
    // files never calls it, so the caller can leave the application object
    // unmade for one.
    std::function<void()> needsEventLoop;
};

// Makes the fetcher that reaches the network, or says in error why it cannot.
// The network clients live outside the command line's own code (the executable
// loads them as a module), so a run that compares local files never maps them.
using RemoteFetcherLoader = std::function<std::unique_ptr<RemoteFetcher>(QString& error)>;

// A fetcher that calls loader on its first fetch (or folder lister) and then
// passes every call on to what it made; listers only when what it made is a
// RemoteClients. When the loader fails, the fetch fails with
// "Error: <error>" and exit code 2, as any other failure of the run.
std::unique_ptr<RemoteFetcher> remoteFetcherLoadedOnFirstUse(RemoteFetcherLoader loader);

// Standard output and error, and remote sides fetched through the fetcher
// loadFetcher makes on the first remote argument (without one, every remote
// side fails as unavailable). With retainUntilExit the caller promises to end
// the process right after (see HeadlessEnvironment).
int runHeadless(const QStringList& arguments,
                std::vector<std::shared_ptr<void>>* retainUntilExit = nullptr,
                RemoteFetcherLoader loadFetcher = {}, std::function<void()> needsEventLoop = {});
int runHeadless(const QStringList& arguments, const HeadlessEnvironment& environment);

// One side as read: its path (for the headers) and its bytes.
struct SideInput {
    QString path;
    QByteArray bytes;
};

// Compares two sides already read, as text when both are text (by name, else by
// content), else as bytes; writes the result and returns whether the sides are
// identical. The same text in another encoding or with a byte-order mark on one
// side only is not identical.
bool compareSidesHeadless(const SideInput& left, const SideInput& right, const QString& format,
                          const DiffOptions& options, QTextStream& out,
                          std::vector<std::shared_ptr<void>>* retainUntilExit = nullptr);

// Reads two local files once each and compares them as compareSidesHeadless
// does. Throws when a side cannot be read.
bool compareFilesHeadless(const QString& leftPath, const QString& rightPath, const QString& format,
                          const DiffOptions& options, QTextStream& out,
                          std::vector<std::shared_ptr<void>>* retainUntilExit = nullptr);

// The local path to compare for one argument: the argument itself for a local
// path, else a fresh temporary file holding the fetched bytes (appended to
// tempFiles). Nothing after an error line was written to err.
std::optional<QString>
fetchRemoteForCli(const QString& argument, const RemoteCredential& headerCredential,
                  const RemoteCredential& sshCredential, const ParsedArgs& options,
                  QTextStream& err, QStringList& tempFiles, const HeadlessEnvironment& environment);

std::optional<QString> semanticLanguageForPaths(const QString& leftArgument,
                                                const QString& rightArgument);

} // namespace kestrany::cli
