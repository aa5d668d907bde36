#pragma once

// The small icon button of the folder and text views' tool rows: a 20 px wide
// box whose icon is 0.72 of the button's size. While enabled and hovered the
// box fills with its colour at 18 % and is outlined with it at 50 % (corner
// radius 2, faded in over 80 ms), and the icon takes the colour; at rest the
// icon is the palette's secondary text colour. Without an action the button is
// disabled: the icon is muted and the pointer changes nothing.
//
// Its tooltip shows 600 ms after the pointer came to rest on it. UI thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrany {

class HoverFlag;
class DelayedTooltip;

class FolderToolIconButton : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 20;
    static constexpr int kDefaultSize = 20;
    static constexpr double kIconScale = 0.72;
    static constexpr double kFillAlpha = 0.18;
    static constexpr double kBorderAlpha = 0.5;
    static constexpr qreal kRadius = 2;
    static constexpr std::chrono::milliseconds kHoverFade{80};
    static constexpr std::chrono::milliseconds kTooltipDelay{600};

    // colour none: the accent. size is the button's height and the base of the
    // icon's size.
    FolderToolIconButton(const QString& iconName, const QString& tooltip,
                         std::function<void()> onPressed,
                         std::optional<QColor> colour = std::nullopt, int size = kDefaultSize,
                         QWidget* parent = nullptr);
    ~FolderToolIconButton() override;

    void setOnPressed(std::function<void()> onPressed);
    void setTooltipText(const QString& tooltip);
    QString tooltipText() const { return tooltip_; }
    QString iconName() const { return iconName_; }
    bool isActionable() const { return bool(onPressed_); }
    bool isHovered() const;
    // The icon's pixel size: 0.72 × size, rounded.
    int iconPixels() const;
    // What a paint shows now: the icon's colour, the box's fill and outline
    // (both transparent at rest).
    QColor iconColour() const;
    QColor fillColour() const;
    QColor borderColour() const;
    // Runs the action, as a click does; nothing without one.
    void click();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QColor hoverColour() const;
    qreal hoverProgress() const;
    void showTooltip();

    QString iconName_;
    QString tooltip_;
    std::function<void()> onPressed_;
    std::optional<QColor> colour_;
    int size_;
    // Before the hover flag: making the flag already sends this widget
    // events, which event() hands to the tooltip.
    std::unique_ptr<DelayedTooltip> delayedTooltip_;
    HoverFlag* hover_;
    bool pressed_ = false;
};

} // namespace kestrany
