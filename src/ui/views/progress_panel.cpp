/*
 * Lays out a vertically centred column and keeps it in step with three stored values: the message,
 * the optional progress and the optional start time. Each setter of the panel stores its value and
 * calls rebuild(), which shows or hides the bar and creates, updates or deletes the elapsed label.
 * The parts paint themselves and read the palette at paint time. The spinner moves by its own
 * timer while shown, whereas the elapsed text changes only through refresh() or a setter.
 */
#include "ui/views/progress_panel.h"

#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kestrany {

namespace {

constexpr int spinnerSize = 36;
constexpr qreal spinnerStroke = 2;
// The phase advances by this fixed amount per timeout, not by measured time, so late timeouts slow
// the spinner instead of making it jump.
constexpr int spinnerFrameMs = 16;
constexpr int spinnerTurnMs = 1400; // one turn of the arc
constexpr int messageGap = 12;
constexpr int messageSize = 12;
constexpr int barGap = 8;
constexpr int barWidth = 160;
constexpr int barHeight = 2;
constexpr int elapsedGap = 4;
constexpr int elapsedSize = 11;
// Below this fraction the percentage says nothing useful yet.
constexpr double percentShownAbove = 0.05;

// A gap made of a widget instead of layout spacing, so that rebuild() can hide it together with
// the part below it; a hidden widget takes no room in the column.
QWidget* fixedSpace(int height, QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setFixedSize(1, height);
    return space;
}

} // namespace

QString elapsedLabelText(std::optional<double> progress, const QDateTime& startTime,
                         const QDateTime& now) {
    // Fractions are kept until the rounding below: 1499 ms gives "1s" and 1500 ms gives "2s". A
    // start later than now gives a negative number.
    const double seconds = double(startTime.msecsTo(now)) * 1000.0 / 1'000'000.0;
    const QString secondsText = QString::number(std::llround(seconds)) + QLatin1Char('s');
    // The comparison is strict, so exactly 0.05 still shows the seconds alone, while 0.426 after
    // 12 seconds gives 43% followed by 12s.
    if (progress && *progress > percentShownAbove)
        return QString::number(std::llround(*progress * 100)) + QStringLiteral(u"%  \u2022  ") +
               secondsText;
    return secondsText;
}

// ---- ElapsedLabel

ElapsedLabel::ElapsedLabel(std::optional<double> progress, const QDateTime& startTime,
                           QWidget* parent)
    : QWidget(parent), progress_(progress), startTime_(startTime) {
    setFont(appFont(elapsedSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Fills text_ before the first layout, since sizeHint() measures it and would otherwise report
    // no width.
    refresh();
}

void ElapsedLabel::setProgress(std::optional<double> progress) {
    progress_ = progress;
    refresh();
}

void ElapsedLabel::setStartTime(const QDateTime& startTime) {
    startTime_ = startTime;
    refresh();
}

// Called several times a second while the text changes about once, so equal text returns early and
// costs neither a layout pass nor a repaint. When it does change, updateGeometry() is needed
// besides update(): the size policy is fixed, so the width follows sizeHint() and "10s" would be
// cut off in the room of "9s".
void ElapsedLabel::refresh() {
    const QString text = elapsedLabelText(progress_, startTime_, QDateTime::currentDateTime());
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

QSize ElapsedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text_))), int(std::ceil(metrics.height()))};
}

void ElapsedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(paletteOf(this).textMuted);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

// ---- ProgressPanel parts

// The indeterminate circular spinner: an accent arc that turns and breathes.
class ProgressPanel::Spinner : public QWidget {
  public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(spinnerSize, spinnerSize);
        timer_.setInterval(spinnerFrameMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // Wraps after two turns, not one, because the arc's length repeats only every 2800 ms.
            // Wrapping at 1400 ms would make it jump from its longest to its shortest.
            phaseMs_ = (phaseMs_ + spinnerFrameMs) % (2 * spinnerTurnMs);
            update();
        });
    }

  protected:
    // The timer runs only while the spinner is shown; phaseMs_ is kept, so it resumes where it
    // stopped.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(AppColours::accent, spinnerStroke);
        pen.setCapStyle(Qt::SquareCap);
        painter.setPen(pen);
        const qreal t = qreal(phaseMs_) / spinnerTurnMs; // 0..2
        // The arc starts at 90 degrees minus this, so at twelve o'clock for t = 0 and at six
        // o'clock for t = 0.5. The negated sweep makes it run clockwise too.
        const qreal rotation = t * 360.0;
        // Runs from 20 degrees at t = 0 through 145 at t = 1/3 to 270 at t = 1, and back to 20 at
        // t = 2. The arc therefore never vanishes or closes.
        const qreal sweep = 20.0 + 250.0 * std::abs(std::sin(t * M_PI / 2)); // degrees
        // The pen is centred on the path, so without this inset half of the stroke would fall
        // outside the widget and be clipped.
        const qreal inset = spinnerStroke / 2;
        const QRectF arc = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        // drawArc takes sixteenths of a degree, counter-clockwise from 3 o'clock.
        painter.drawArc(arc, int((90.0 - rotation) * 16), int(-sweep * 16));
    }

  private:
    QTimer timer_;
    int phaseMs_ = 0;
};

class ProgressPanel::MessageLabel : public QWidget {
  public:
    explicit MessageLabel(QWidget* parent) : QWidget(parent) {
        setFont(appFont(messageSize));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The fixed size policy takes the width from sizeHint(), so new text has to announce a new
    // geometry as well as a repaint.
    void setText(const QString& text) {
        text_ = text;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {int(std::ceil(metrics.horizontalAdvance(text_))), int(std::ceil(metrics.height()))};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(paletteOf(this).textSecondary);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
    }

  private:
    QString text_;
};

// The determinate bar: the track in border, filled to the progress in the accent.
class ProgressPanel::Bar : public QWidget {
  public:
    explicit Bar(QWidget* parent) : QWidget(parent) { setFixedSize(barWidth, barHeight); }
    void setValue(double value) {
        // Keeps the fill inside the track: 0.25 fills 40 of the 160 pixels, and 1.3 fills all of
        // them.
        value_ = std::clamp(value, 0.0, 1.0);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).border);
        painter.fillRect(QRectF(0, 0, width() * value_, height()), AppColours::accent);
    }

  private:
    double value_ = 0;
};

// ---- ProgressPanel

ProgressPanel::ProgressPanel(const QString& message, std::optional<double> progress,
                             std::optional<QDateTime> startTime, QWidget* parent)
    : QWidget(parent), message_(message), progress_(progress), startTime_(startTime) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which keeps the column
    // centred as parts come and go.
    column->addStretch(1);
    spinner_ = new Spinner(this);
    messageLabel_ = new MessageLabel(this);
    barSpace_ = fixedSpace(barGap, this);
    bar_ = new Bar(this);
    elapsedSpace_ = fixedSpace(elapsedGap, this);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    column->addWidget(fixedSpace(messageGap, this), 0, Qt::AlignHCenter);
    column->addWidget(messageLabel_, 0, Qt::AlignHCenter);
    column->addWidget(barSpace_, 0, Qt::AlignHCenter);
    column->addWidget(bar_, 0, Qt::AlignHCenter);
    column->addWidget(elapsedSpace_, 0, Qt::AlignHCenter);
    // The place for the elapsed label, which does not exist yet. Seven items precede it here, so
    // the index is 7, and a later insertion lands above the closing stretch. Read it after the
    // last fixed part and before that stretch.
    elapsedIndex_ = column->count();
    column->addStretch(1);
    rebuild();
}

ProgressPanel::~ProgressPanel() = default;

void ProgressPanel::setMessage(const QString& message) {
    message_ = message;
    rebuild();
}

void ProgressPanel::setProgress(std::optional<double> progress) {
    progress_ = progress;
    rebuild();
}

void ProgressPanel::setStartTime(std::optional<QDateTime> startTime) {
    startTime_ = startTime;
    rebuild();
}

void ProgressPanel::refresh() {
    if (elapsed_)
        elapsed_->refresh();
}

// Zero counts as no progress, so a load that has only begun shows no empty track. At 0.03 the bar
// is shown while the label still leaves out the percentage. The label's presence depends on
// startTime_, not on this.
bool ProgressPanel::showsProgressBar() const {
    return progress_ && *progress_ > 0;
}

// The one place where stored values reach the widgets. It can run any number of times: an existing
// elapsed label is reused, and parts without a value are hidden or removed.
void ProgressPanel::rebuild() {
    messageLabel_->setText(message_);
    const bool bar = showsProgressBar();
    barSpace_->setVisible(bar);
    bar_->setVisible(bar);
    if (bar)
        bar_->setValue(*progress_);
    elapsedSpace_->setVisible(startTime_.has_value());
    if (startTime_) {
        if (!elapsed_) {
            elapsed_ = new ElapsedLabel(progress_, *startTime_, this);
            static_cast<QVBoxLayout*>(layout())->insertWidget(elapsedIndex_, elapsed_, 0,
                                                              Qt::AlignHCenter);
        } else {
            // The label computes its text once per setter, but update() only schedules a repaint,
            // so the text in between is not drawn.
            elapsed_->setProgress(progress_);
            elapsed_->setStartTime(*startTime_);
        }
    } else if (elapsed_) {
        // Deleting the label also takes it out of the layout. The pointer must be cleared, since
        // refresh() and elapsedLabel() rely on it and a later start time creates a new label.
        delete elapsed_;
        elapsed_ = nullptr;
    }
}

} // namespace kestrany
