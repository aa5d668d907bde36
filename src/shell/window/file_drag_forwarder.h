#pragma once

// A drop zone's watch over the controls inside it (also ones added later): a
// file drag over a control that takes drops itself (a path field takes the
// plain text that file managers add to their drags) is handed to the zone, so
// the field does not swallow the drop. Text-only drags still reach the fields.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace kestrany {

class FileDragForwarder : public QObject {
    Q_OBJECT
  public:
    // onLeave: the drag left a control whose drag the zone had taken.
    FileDragForwarder(QWidget& zone, QWidget* content, std::function<void()> onLeave);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch(QObject* object);

    QWidget& zone_;
    std::function<void()> onLeave_;
    QPointer<QWidget> interceptedTarget_;
};

} // namespace kestrany
