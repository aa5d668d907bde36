#pragma once

// The button between the two path bars of a comparison page that exchanges the
// left and the right side: a 40 × 28 box on the band colour with a border line
// down each edge and the swap icon in the secondary text colour; while the
// pointer is over it the box turns the raised surface colour and the icon the
// accent, faded over 100 ms. UI thread only.

#include <QWidget>
#include <chrono>
#include <functional>

namespace kestrany {

class HoverFlag;

class PathSwapButton : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 28;
    static constexpr int kIconPixels = 15;
    static constexpr std::chrono::milliseconds kHoverFade{100};

    PathSwapButton(std::function<void()> onTap, const QString& toolTip, QWidget* parent = nullptr);

    // Runs the swap action, as a click does.
    void click();
    bool isHovered() const;
    // What a paint shows now.
    QColor backgroundColour() const;
    QColor iconColour() const;

    QSize sizeHint() const override { return {kWidth, kHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    std::function<void()> onTap_;
    HoverFlag* hover_;
    bool pressed_ = false;
};

} // namespace kestrany
