#pragma once

// A blocking wait for an answer that arrives through the calling thread's
// event loop (the command line's fetches, a folder listing on a pool thread).

#include <QEventLoop>

namespace kestrany {

class AnswerWait {
  public:
    // Called from the answer's callback, on the waiting thread.
    void answered();
    // Runs a nested event loop until answered (at once when it already was),
    // then deletes what the work scheduled for deletion on this thread. On a
    // pool thread nothing else would: a network manager left behind keeps its
    // own thread running to the end of the program, past the statics it uses.
    void wait();

  private:
    QEventLoop loop_;
    bool answered_ = false;
};

} // namespace kestrany
