#pragma once

// The small stateless controls of the PDF compare view's toolbar: a toggle
// button with an icon, the rendered | text switch, the header-and-footer chip,
// the change-count badge, and the banner shown above the text diff when the
// view fell back to text because a document could not be rendered. Each is
// given its values by the toolbar and reports taps through its callback;
// colours come from the palette in effect on every paint.

#include "views/pdf/pdf_view_modes.h"

#include <QAbstractButton>
#include <QRect>
#include <QWidget>
#include <functional>

namespace kestrany {

class HoverFlag;

// The tint of a selected control: the accent at 12 % opacity.
inline constexpr double kPdfSelectedTint = 0.12;

// A 16 px Material icon padded 3 on every side. Selected: the icon in the
// accent on a rounded accent tint; otherwise in textSecondary without
// background.
class ToolbarToggleButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kIconSize = 16;
    static constexpr int kPadding = 3;

    ToolbarToggleButton(const QString& iconName, const QString& tooltip,
                        std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString iconName() const { return iconName_; }
    QColor iconColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString iconName_;
    bool selected_ = false;
};

// Two segments side by side, rendered then text, in a frame of radius 4 with
// the palette's border colour. The current segment is in the accent, weight
// 600, on the accent tint; the other in textSecondary, weight 400. A tap on a
// segment reports that segment's mode, also when it is the current one.
class ContentModeSwitch : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLabelSize = 11;
    static constexpr int kPaddingX = 8;
    static constexpr int kPaddingY = 3;
    static constexpr double kRadius = 4;

    ContentModeSwitch(std::function<void(PdfContentMode)> onChanged, QWidget* parent = nullptr);
    void setLabels(const QString& rendered, const QString& text);
    void setMode(PdfContentMode mode);
    PdfContentMode mode() const { return mode_; }
    QString label(PdfContentMode mode) const;
    // Where each segment lies, in the switch's coordinates.
    QRect segmentRect(PdfContentMode mode) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int segmentWidth(PdfContentMode mode) const;
    std::function<void(PdfContentMode)> onChanged_;
    QString renderedLabel_;
    QString textLabel_;
    PdfContentMode mode_ = PdfContentMode::text;
};

// "H/F" in size 11, padded 6 by 3. While the filter is on: the accent, weight
// 600, on a rounded accent tint; while off: textSecondary, weight 400, no
// background.
class HeaderFooterChip : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kLabelSize = 11;
    static constexpr int kPaddingX = 6;
    static constexpr int kPaddingY = 3;

    explicit HeaderFooterChip(std::function<void()> onTap, QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return active_; }
    QColor labelColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont labelFont() const;
    bool active_ = false;
};

// The change count on the modified background with a border in the modified
// colour and text in the modified text colour.
class ChangeCountBadge : public QWidget {
    Q_OBJECT
  public:
    explicit ChangeCountBadge(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

// A full-width strip: a warning icon and the message in 11-point text, one
// line per line of the message.
class TextModeBanner : public QWidget {
    Q_OBJECT
  public:
    explicit TextModeBanner(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

} // namespace kestrany
