#pragma once

// SIGTERM, SIGINT and SIGHUP end the event loop instead of killing the process,
// so that a start with "--merge" whose caller gives up (a merge tool that is
// interrupted, a closed terminal) still ends with its documented code: 1, since
// nothing was saved. Unsaved edits are not asked about; nobody is there to
// answer.

class QObject;

namespace kestrany {

// Installs the handlers; the event loop exits with code 1 on the first signal.
// parent owns the notifier that hands the signal to the event loop.
void quitEventLoopOnTermination(QObject* parent);

} // namespace kestrany
