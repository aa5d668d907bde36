#pragma once

// A two-state look that fades from one state to the other over a fixed time,
// for controls whose state is set by the page (a filter chip's selection)
// rather than by the pointer. It runs on the hover clock (hoverTiming), so
// tests move it by hand exactly as they move hover fades.

#include "ui/views/hover_flag.h"

#include <QObject>
#include <chrono>
#include <memory>

class QWidget;

namespace kestrany {

class StateFade : public QObject {
    Q_OBJECT
  public:
    // Owned by target, which it repaints while it fades. Starts settled at on.
    StateFade(QWidget* target, std::chrono::milliseconds duration, bool on);
    ~StateFade() override;

    bool value() const { return on_; }
    void set(bool on);
    // 0 off … 1 on.
    qreal progress() const;

  private:
    void onFrame();

    QWidget* target_;
    std::chrono::milliseconds duration_;
    HoverTiming timing_;
    std::unique_ptr<OneShotTimer> frame_;
    bool on_;
    qreal from_;
    std::chrono::milliseconds changedAt_{0};
};

} // namespace kestrany
