/*
 * Keeps at most one message bar visible per top-level window, as a direct child of that window
 * found by its object name. No pointer to it is stored: showing a bar retires those found under
 * the name, and the queries search the window's children again. The bar follows the window's size
 * through an event filter, and a single-shot timer removes it.
 */
#include "ui/views/snack_bar.h"

#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace kestrany {

namespace {

constexpr int minHeight = 48;
constexpr int paddingX = 16;
constexpr int paddingY = 14;
constexpr int textSize = 14;

class SnackBar : public QWidget {
  public:
    SnackBar(QWidget* window, const QString& text, SnackBarTone tone)
        : QWidget(window), text_(text), tone_(tone) {
        // The class has no Q_OBJECT, so the bar cannot be searched for by type and this name is
        // its key. No other direct child of a window may use it, because shownSnackBar() casts
        // whatever it finds.
        setObjectName(QStringLiteral("kestranySnackBar"));
        setFont(appFont(textSize));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(text); // screen readers read it; tests find it by it
        // The window has its new size by the time its resize event is filtered, so place() can
        // read it directly. Qt drops the filter when the bar is destroyed.
        window->installEventFilter(this);
        place();
    }

    QString text() const { return text_; }
    SnackBarTone tone() const { return tone_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        // Clipped with a hard edge: a plain rectangle, no rounding or shadow.
        if (tone_ == SnackBarTone::error) {
            painter.fillRect(rect(), palette.removedStrong);
            painter.setPen(Qt::white);
        } else {
            painter.fillRect(rect(), palette.surface);
            painter.fillRect(QRect(0, 0, width(), 1), palette.border);
            painter.setPen(palette.text);
        }
        painter.setFont(font());
        painter.drawText(rect().adjusted(paddingX, paddingY, -paddingX, -paddingY),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
    }

  private:
    // Measures the wrapped text in a box of practically unlimited height, then adds the padding.
    // Text 17 pixels high needs 17 + 28 = 45 and is raised to 48; at 34 pixels the bar becomes 62
    // high. The font and text must be set before the first call.
    void place() {
        const auto* window = parentWidget();
        const int textWidth = std::max(0, window->width() - 2 * paddingX);
        const QRectF textBox = QFontMetricsF(font()).boundingRect(QRectF(0, 0, textWidth, 1e6),
                                                                  Qt::TextWordWrap, text_);
        const int height = std::max(minHeight, int(std::ceil(textBox.height())) + 2 * paddingY);
        setGeometry(0, window->height() - height, window->width(), height);
        raise();
    }

    QString text_;
    SnackBarTone tone_;
};

// Skips hidden bars, since a replaced one stays among the children until the event loop deletes
// it.
SnackBar* shownSnackBar(QWidget* place) {
    const QList<QWidget*> bars = place->window()->findChildren<QWidget*>(
        QStringLiteral("kestranySnackBar"), Qt::FindDirectChildrenOnly);
    for (auto it = bars.rbegin(); it != bars.rend(); ++it)
        if (!(*it)->isHidden())
            return static_cast<SnackBar*>(*it);
    return nullptr;
}

} // namespace

QWidget* showSnackBar(QWidget* place, const QString& text, int durationMs, SnackBarTone tone) {
    QWidget* window = place->window();
    for (QWidget* old : window->findChildren<QWidget*>(QStringLiteral("kestranySnackBar"),
                                                       Qt::FindDirectChildrenOnly)) {
        // Hiding takes effect at once, whereas deleteLater() waits for the event loop; without it
        // the old bar would still count as shown.
        old->hide();
        old->deleteLater();
    }
    auto* bar = new SnackBar(window, text, tone);
    bar->show();
    QPointer<QWidget> guard(bar);
    // The bar is the timer's context object, so a bar that was replaced early takes its pending
    // timeout with it. The returned pointer is good only until the bar is deleted.
    QTimer::singleShot(durationMs, bar, [guard] {
        if (guard)
            guard->deleteLater();
    });
    return bar;
}

QString shownSnackBarText(QWidget* place) {
    const SnackBar* bar = shownSnackBar(place);
    return bar ? bar->accessibleName() : QString();
}

SnackBarTone shownSnackBarTone(QWidget* place) {
    const SnackBar* bar = shownSnackBar(place);
    return bar ? bar->tone() : SnackBarTone::notice;
}

} // namespace kestrany
