#include "base/answer_wait.h"

#include <QCoreApplication>
#include <QEvent>

namespace kestrany {

void AnswerWait::answered() {
    answered_ = true;
    loop_.quit();
}

void AnswerWait::wait() {
    if (!answered_)
        loop_.exec();
    // Deletions asked for inside the loop belong to a deeper level than this
    // one, so they run here rather than in some later loop of the thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace kestrany
