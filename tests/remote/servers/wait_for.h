#pragma once

// Runs the event loop until an asynchronous answer arrives, or a generous
// deadline passes (then nothing): tests wait for the answer, not for a time.

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <optional>

namespace kestrany::testing {

template <typename Answer>
std::optional<Answer> waitForAnswer(const std::function<void(std::function<void(Answer)>)>& start,
                                    int deadlineMs = 60000) {
    std::optional<Answer> answer;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(deadlineMs);
    start([&](Answer value) {
        answer = std::move(value);
        loop.quit();
    });
    if (!answer)
        loop.exec();
    return answer;
}

// Runs the event loop until the condition holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& condition, int deadlineMs = 60000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (condition())
        return true;
    poll.start(5);
    deadline.start(deadlineMs);
    loop.exec();
    return condition();
}

} // namespace kestrany::testing
