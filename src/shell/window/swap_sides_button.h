#pragma once

// The small box between the two path bars of a comparison page that exchanges
// the left and the right side. UI thread only.

#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace kestrany {

inline constexpr int kSwapSidesButtonWidth = 40;
inline constexpr int kSwapSidesButtonHeight = 28;
inline constexpr int kSwapSidesIconSize = 15;
inline constexpr int kSwapSidesHoverMs = 100;

class SwapSidesButton : public QWidget {
    Q_OBJECT
  public:
    // toolTip is the catalogue's "Swap sides" in the language in effect; a click
    // calls onPressed.
    SwapSidesButton(std::function<void()> onPressed, const QString& toolTip,
                    QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // 0 at rest, 1 fully hovered; values in between while the hover animates.
    qreal hoverAmount() const { return hover_; }
    // Runs the click action, as a mouse click does.
    void click();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void animateHover(qreal target);

    std::function<void()> onPressed_;
    QVariantAnimation* animation_;
    qreal hover_ = 0;
    bool pressed_ = false;
};

} // namespace kestrany
