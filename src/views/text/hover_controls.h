#pragma once

// The two small hover-aware controls of the text view's rows: the fold bar that
// stands for the hidden middle of a collapsed run of unchanged rows, and the
// gutter icon button of the centre strip.
//
// The fold bar is painted by its pane (the panes paint only the rows on screen
// and own no widget per row); the pane keeps its hover state. The gutter icon
// button is a real widget: the strip shows at most a few of them at a time.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class QPainter;
class QRectF;

namespace kestrany {

struct AppPalette;

inline constexpr double kFoldBarTextSize = 11;

// A bar across the row: backgroundDeep, or surfaceRaised while hovered, with the
// centred italic text (the localised hidden-lines message) in textMuted.
void paintFoldBar(QPainter& painter, const QRectF& bar, const QString& text, bool hovered,
                  const AppPalette& palette);

// A 20 px high icon button for the centre strip. Enabled when it has an action;
// active (filled with the colour at 18 % and outlined at 50 %) while hovered or
// whenever a colour was given. A disabled button ignores the pointer.
class GutterIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kHeight = 20;
    static constexpr int kDefaultSize = 18;

    GutterIconButton(const QString& iconName, const QString& tooltip, std::function<void()> onTap,
                     std::optional<QColor> colour = std::nullopt, int size = kDefaultSize,
                     QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    void setIconName(const QString& iconName);
    void setColour(std::optional<QColor> colour);
    // The icon's colour while enabled and not active (default textSecondary).
    void setRestColour(std::optional<QColor> colour);
    bool isHovered() const { return hovered_; }
    bool isActive() const { return hovered_ || colour_.has_value(); }
    QColor effectiveColour() const;
    // The colour the icon is drawn in for the current state.
    QColor iconColour() const;
    QString iconName() const { return iconName_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void applyEnabled();

    QString iconName_;
    std::function<void()> onTap_;
    std::optional<QColor> colour_;
    std::optional<QColor> restColour_;
    int size_;
    bool hovered_ = false;
};

} // namespace kestrany
