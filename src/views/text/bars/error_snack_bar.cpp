#include "views/text/bars/export_comparison.h"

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

// The shared snack bar's measures and object name, so that the two kinds
// replace each other and shownSnackBarText reads either.
const QString kSnackBarName = QStringLiteral("kestranySnackBar");
constexpr int kMinHeight = 48;
constexpr int kPaddingX = 16;
constexpr int kPaddingY = 14;
constexpr int kTextPixels = 14;

class ErrorSnackBar : public QWidget {
  public:
    ErrorSnackBar(QWidget* window, const QString& text) : QWidget(window), text_(text) {
        setObjectName(kSnackBarName);
        setFont(appFont(kTextPixels));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(text);
        window->installEventFilter(this);
        place();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).removedStrong);
        painter.setFont(font());
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
    }

  private:
    void place() {
        const QWidget* window = parentWidget();
        const int textWidth = std::max(0, window->width() - 2 * kPaddingX);
        const QRectF textBox = QFontMetricsF(font()).boundingRect(QRectF(0, 0, textWidth, 1e6),
                                                                  Qt::TextWordWrap, text_);
        const int height = std::max(kMinHeight, int(std::ceil(textBox.height())) + 2 * kPaddingY);
        setGeometry(0, window->height() - height, window->width(), height);
        raise();
    }

    QString text_;
};

} // namespace

QWidget* showErrorSnackBar(QWidget* place, const QString& text, int durationMs) {
    QWidget* window = place->window();
    for (QWidget* old : window->findChildren<QWidget*>(kSnackBarName, Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    auto* bar = new ErrorSnackBar(window, text);
    bar->show();
    const QPointer<QWidget> guard(bar);
    QTimer::singleShot(durationMs, bar, [guard] {
        if (guard)
            guard->deleteLater();
    });
    return bar;
}

} // namespace kestrany
