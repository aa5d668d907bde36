#pragma once

// A one-line path label that elides at the start: "…" and the longest tail of
// the path that fits, so the file name stays visible. Drawn from the box's
// top-left corner, left to right, with no background; the box is always as wide
// as the width it is given.

#include "ui/views/app_theme.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QTextLayout;

namespace kestrany {

// Width of text laid out on one line, left to right, with no width limit.
qreal measurePathText(const QString& text, const QFont& font);

// The display text for width: the path when it fits, else "…" (U+2026) and the
// longest suffix that fits after it, "…" alone when no character does, and the
// empty text when not even "…" fits. measure gives the width of a text.
QString fitPathText(const QString& path, qreal width,
                    const std::function<qreal(const QString&)>& measure);
QString fitPathText(const QString& path, qreal width, const QFont& font);

class ElidedPathText : public QWidget {
    Q_OBJECT
  public:
    // Without a placeholder style the placeholder is drawn in the main style.
    ElidedPathText(const QString& text, const TextStyle& style,
                   const QString& placeholder = QString(),
                   std::optional<TextStyle> placeholderStyle = std::nullopt, qreal textScale = 1.0,
                   QWidget* parent = nullptr);
    ~ElidedPathText() override;

    // Each setter lays the text out again only when the value changes.
    void setText(const QString& text);
    void setStyle(const TextStyle& style);
    void setPlaceholder(const QString& placeholder);
    void setPlaceholderStyle(std::optional<TextStyle> placeholderStyle);
    void setTextScale(qreal textScale);

    QString text() const { return text_; }
    // What the last layout chose to draw (the fitted path or the placeholder);
    // empty before the first layout.
    QString displayText() const { return displayText_; }
    bool hasLayout() const { return layout_ != nullptr; }

    // Measures and fits in the main style at the text scale.
    qreal measurePathText(const QString& text) const;
    QString fitPathText(qreal width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont scaled(const QFont& font) const;
    const TextStyle& shownStyle() const;
    void relayout();
    void changed();

    QString text_;
    TextStyle style_;
    QString placeholder_;
    TextStyle placeholderStyle_; // already defaulted to the main style
    bool placeholderStyleGiven_;
    qreal textScale_;
    QString displayText_;
    std::unique_ptr<QTextLayout> layout_;
};

} // namespace kestrany
