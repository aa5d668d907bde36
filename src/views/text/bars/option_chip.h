#pragma once

// A small outlined toggle of the options bar: a label in "Courier New", bold
// while on, and an optional trailing icon. "On" is active and not disabled.
// A disabled chip shows its state dimmed and ignores the pointer and taps.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace kestrany {

struct AppPalette;

struct ChipColours {
    QColor label;
    QColor outline;
    QColor fill; // transparent for none
};

// The colours of a chip in a state; disabled wins over active.
ChipColours optionChipColours(const AppPalette& palette, bool active, bool disabled, bool hovered);

class OptionChip : public QWidget {
    Q_OBJECT
  public:
    OptionChip(const QString& label, const QString& tooltip, std::function<void()> onTap,
               QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setChipDisabled(bool disabled);
    bool isChipDisabled() const { return disabled_; }
    bool isOn() const { return active_ && !disabled_; }
    bool isHovered() const { return hovered_; }
    // A Material icon name drawn after the label in the label's colour; empty for none.
    void setTrailingIcon(const QString& iconName);
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QFont labelFont() const;
    void setHovered(bool hovered);
    // Starts the short fade from the colours shown now to those of the new state.
    void restyle();
    ChipColours shownColours() const;
    void tap();

    QString label_;
    QString trailingIcon_;
    bool active_ = false;
    bool disabled_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    std::function<void()> onTap_;
    ChipColours fadeFrom_;
    QVariantAnimation* fade_;
};

} // namespace kestrany
