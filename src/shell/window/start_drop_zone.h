#pragma once

// The drop zone around the start page. While files or folders from the desktop
// are dragged over it, a framed overlay invites the drop; one dropped item is
// handed on with whether it is a folder, two of one kind as a pair. Other drops
// are refused with the same short banner as the comparison pages' zone.
//
// The overlay and the banner let the pointer through. UI thread only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;
class QTimer;

namespace kestrany {

struct AppPalette;
class DropErrorBanner;

// Inset of the overlay's frame from every edge of the zone.
inline constexpr int kDropOverlayInset = 20;

// Fixed English texts of the overlay.
QString dropToCompareTitle();  // "DROP TO COMPARE"
QString dropToCompareDetail(); // "Drop 1 item to open as left side · Drop 2 to compare directly"

// The overlay's frame and centred column, painted into the zone's rectangle.
void paintDropOverlay(QPainter& painter, const QRectF& zone, const AppPalette& palette);

class DropOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit DropOverlay(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class StartDropZone : public QWidget {
    Q_OBJECT
  public:
    // One dropped item; isDirectory as isDroppedFolder answers.
    using SingleDrop = std::function<void(const QString& path, bool isDirectory)>;
    // Two dropped items of one kind in the platform's order.
    using PairDrop =
        std::function<void(const QString& first, const QString& second, bool isDirectory)>;

    // Takes ownership of child, which fills the zone.
    StartDropZone(QWidget* child, SingleDrop onSingleDrop, PairDrop onPairDrop,
                  QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    bool isDragging() const { return dragging_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    DropOverlay* overlay() const { return overlay_; }
    DropErrorBanner* errorBanner() const { return banner_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setDragging(bool dragging);
    void showError(const QString& message);
    void clearError();
    void placeOverlays();

    QWidget* child_;
    SingleDrop onSingleDrop_;
    PairDrop onPairDrop_;
    DropOverlay* overlay_;
    DropErrorBanner* banner_;
    QTimer* errorTimer_;
    bool dragging_ = false;
    std::optional<QString> errorMessage_;
};

} // namespace kestrany
