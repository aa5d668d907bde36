#pragma once

// The drop zone of the comparison pages. While files or folders from the
// desktop are dragged over it, the zone splits itself into a left and a right
// half and highlights the half under the pointer, so that one dropped item can
// replace that side; two dropped items of one kind are handed on as a pair.
// Other drops are refused with a short banner.
//
// The halves and the banner lie over the page and let the pointer through, so
// the page stays usable under them. UI thread only.

#include "base/timers.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QPainter;
class QVariantAnimation;

namespace kestrany {

struct AppPalette;

// How long a refusal stays shown; a new refusal restarts it with its own text.
inline constexpr std::chrono::milliseconds kDropErrorDuration{2000};
// How long the highlight takes to move from one half to the other.
inline constexpr int kDropSideAnimationMs = 80;

// Fixed English texts of refused drops.
QString dropMixedPairMessage(); // "Drop two files or two folders - not mixed"
QString dropTooManyMessage();   // "Drop 1 or 2 items at a time"

// One half of the hint: an accent tint with a border and, in its centre, the
// pill with icon and label. highlight 0 paints nothing, 1 the full look; values
// in between are the animation from one look to the other.
void paintDropSideHalf(QPainter& painter, const QRectF& box, qreal highlight, const QString& label,
                       const QString& icon, const AppPalette& palette);
// The pill in the centre of a highlighted half, centred on centre.
void paintDropSideLabel(QPainter& painter, const QPointF& centre, const QString& label,
                        const QString& icon, const AppPalette& palette);

// The two halves shown while dragging, the one under the pointer highlighted.
class DropSideHint : public QWidget {
    Q_OBJECT
  public:
    explicit DropSideHint(QWidget* parent = nullptr);
    bool isLeft() const { return isLeft_; }
    // animate false jumps to the new look, as when the hint first appears.
    void setLeft(bool isLeft, bool animate);
    // 1 when the left half is fully highlighted, 0 when the right one is.
    qreal leftHighlight() const { return leftHighlight_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool isLeft_ = true;
    qreal leftHighlight_ = 1;
    QVariantAnimation* animation_;
};

// The refusal banner, sized to its message.
class DropErrorBanner : public QWidget {
    Q_OBJECT
  public:
    explicit DropErrorBanner(QWidget* parent = nullptr);
    QString message() const { return message_; }
    void setMessage(const QString& message);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString message_;
};

class PathDropZone : public QWidget {
    Q_OBJECT
  public:
    // One dropped item, with the side under the pointer when it was dropped.
    using SingleDrop = std::function<void(const QString& path, bool isLeft)>;
    // Two dropped items of one kind in the order the platform lists them;
    // isDirectory is true when both are folders.
    using PairDrop =
        std::function<void(const QString& first, const QString& second, bool isDirectory)>;

    // Takes ownership of child, which fills the zone. The banner's time runs on
    // timers (not owned; they must outlive the zone).
    PathDropZone(QWidget* child, SingleDrop onSingleDrop, PairDrop onPairDrop,
                 QWidget* parent = nullptr, TimerSource& timers = systemTimers());

    QWidget* child() const { return child_; }
    bool isDragging() const { return dragging_; }
    bool isLeft() const { return isLeft_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    DropSideHint* hint() const { return hint_; }
    DropErrorBanner* errorBanner() const { return banner_; }
    const OneShotTimer& errorTimer() const { return *errorTimer_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setDragging(bool dragging);
    void updateSide(const QPointF& position, bool animate);
    void showError(const QString& message);
    void clearError();
    void placeOverlays();

    QWidget* child_;
    SingleDrop onSingleDrop_;
    PairDrop onPairDrop_;
    DropSideHint* hint_;
    DropErrorBanner* banner_;
    std::unique_ptr<OneShotTimer> errorTimer_;
    bool dragging_ = false;
    bool isLeft_ = true;
    std::optional<QString> errorMessage_;
    // The control of the page whose file drag the zone took over, if any.
};

// An item counts as a folder when the file system reports a directory at its
// path, following symbolic links; anything else, or nothing there, is a file.
bool isDroppedFolder(const QString& path);

// The local paths of a drag's items, in the platform's order.
QStringList droppedPaths(const QMimeData* data);

} // namespace kestrany
