#pragma once

// Two small icon buttons of the panes' header bars: a square icon-only button
// that tints itself in the accent while the pointer is over it, and a flat
// button with an icon before its label, both in one colour.

#include <QAbstractButton>
#include <QColor>
#include <optional>

namespace kestrany {

class HoverFlag;

// A 20 × 20 box (corner radius 3) with a 14 px Material icon in the given colour
// (the palette's textSecondary by default) and a tooltip. While hovered the box
// is filled with the accent at 15 % opacity.
class HoverIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kSize = 20;
    static constexpr int kIconSize = 14;
    static constexpr double kHoverTint = 0.15;

    HoverIconButton(const QString& iconName, const QString& tooltip,
                    std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);

    QString iconName() const { return iconName_; }
    bool isHovered() const;
    QColor iconColour() const;
    // The box's fill: the accent tint while hovered, none (transparent) otherwise.
    QColor fillColour() const;

    QSize sizeHint() const override { return {kSize, kSize}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString iconName_;
    std::optional<QColor> colour_;
    HoverFlag* hover_;
};

// A flat button: a 16 px Material icon, then the label in 12 px semi-bold text,
// both in the colour; hovering lays the colour over it at 8 %.
class IconTextButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kIconSize = 16;

    IconTextButton(const QString& iconName, const QString& label, QColor colour,
                   QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString iconName() const { return iconName_; }
    QColor colour() const { return colour_; }
    bool isHovered() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString iconName_;
    QColor colour_;
    HoverFlag* hover_;
};

} // namespace kestrany
