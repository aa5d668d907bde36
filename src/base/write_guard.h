#pragma once

// The one gate for writes to users' files. A save flow that the user started
// (a save button, Ctrl+S, the exit dialog, an export) runs its body through
// WriteGuard::run; the guarded writers call checkWrite and refuse to touch a
// file unless such a body is running. Flows never nest: a second flow started
// while one runs fails at once instead of interleaving with it.
//
// UI thread only: background workers never write users' files.

#include <QString>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace kestrany {

// A broken contract (a nested save flow, a guarded write outside one). It is a
// programming error, not a user-facing condition: callers do not catch it.
class StateError : public std::logic_error {
  public:
    explicit StateError(const QString& message) : std::logic_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class WriteGuard {
  public:
    // Runs body as a save flow and returns its result. Throws StateError without
    // running body when a flow is already in progress. An exception from body
    // propagates unchanged after the flow has ended.
    template <typename Body> static auto run(Body&& body) -> std::invoke_result_t<Body&> {
        Flow flow;
        return std::invoke(body);
    }

    // Returns when a save flow is running; otherwise throws StateError naming path.
    static void checkWrite(const QString& path);

    // Save flows in progress: 0 or 1.
    static int depth();

  private:
    // Enters the flow on construction (or throws) and leaves it on destruction,
    // so the depth returns to 0 whether the body returns or throws.
    class Flow {
      public:
        Flow();
        ~Flow();
        Flow(const Flow&) = delete;
        Flow& operator=(const Flow&) = delete;
    };
};

} // namespace kestrany
