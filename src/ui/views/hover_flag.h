#pragma once

// The hover flag of hover-aware controls: pointer enter sets it, pointer exit
// clears it, and each change repaints the control.

#include <QObject>

class QWidget;

namespace kestrany {

class HoverFlag : public QObject {
    Q_OBJECT
  public:
    // Watches target's enter and leave events; owned by target.
    explicit HoverFlag(QWidget* target);
    bool value() const { return hovered_; }
    // Repaints the target and notifies only when the value changes.
    void set(bool hovered);

  Q_SIGNALS:
    void changed(bool hovered);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* target_;
    bool hovered_ = false;
};

} // namespace kestrany
