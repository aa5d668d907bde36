/*
 * Shows two byte arrays side by side as hex and ASCII rows, marks the differences and lets the
 * user edit single bytes. setInputs starts a pool job that turns the bytes into rows_, from which
 * runs_ is derived for jumping between changes; the header and the rows area paint directly from
 * the view's fields. Mouse and key input end in a cursor made of offset, side and mode, and typing
 * goes through setByteAt, which changes the view first and then tells the owner. Code that
 * replaces rows_ must also renew runs_, and refresh must follow so that scroll range, summary and
 * buttons agree.
 */
#include "views/binary/hex_diff_view.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/buttons.h"
#include "ui/views/icon_buttons.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/palette.h"

#include <QDialog>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// A half's columns, left to right (pixels).
constexpr double kStatusBarWidth = 2;
constexpr double kOffsetColumnWidth = 76;
// Painting and hit testing both measure from this point, 2 + 76 = 78 pixels into a half, so clicks
// land on the cells as drawn.
constexpr double kCellsStart = kStatusBarWidth + kOffsetColumnWidth;
constexpr double kAsciiGap = 1 + 6; // the border line, then the gap
constexpr double kMarkerWidth = 10;
constexpr int kHeaderBarHeight = 30;
constexpr int kScrollDurationMs = 150;
constexpr double kHoverFillOpacity = 0.22;
constexpr double kCursorFillOpacity = 0.45;
constexpr double kAsciiTextOpacity = 0.65;
constexpr double kStatusBarOpacity = 0.6;
constexpr double kMarkerFillOpacity = 0.15;
const QColor kCursorColour{0x22, 0xD3, 0xEE};

QColor withOpacity(QColor colour, double opacity) {
    // Scales the alpha the colour already has: a colour at 0.5 with opacity 0.6 ends at 0.3.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QString hexByte(quint8 value) {
    return QStringLiteral("%1").arg(uint(value), 2, 16, QLatin1Char('0')).toUpper();
}

// Accepts lower case only, so callers must lower the text first, as handleKey does.
bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

} // namespace

// Picks the largest row length whose two halves fit the width, with 8 as the floor however narrow
// the view is. With cells of 21 and characters of 7 pixels, 32 bytes need (32 * 28 + 89) * 2 + 10
// = 1980 pixels and 16 bytes need 1084, so a width of 1200 gives 16.
int bytesPerRowForWidth(double width, double cellWidth, double charWidth) {
    const double a = cellWidth + charWidth;
    for (const int bytes : {32, 16}) {
        if (width >= (bytes * a + 89) * 2 + 10)
            return bytes;
    }
    return 8;
}

// Reads an offset as hex after "0x", otherwise as decimal, and as hex only when decimal fails. So
// "10" is ten, "0x10" is sixteen and "1f" is 31, while "0x" alone, a negative number or other text
// gives nothing.
std::optional<qint64> parseByteOffset(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    qint64 value = 0;
    if (trimmed.toLower().startsWith(QLatin1String("0x"))) {
        value = trimmed.mid(2).toLongLong(&ok, 16);
    } else {
        value = trimmed.toLongLong(&ok, 10);
        if (!ok)
            value = trimmed.toLongLong(&ok, 16);
    }
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// The centred spinner that stands in for the rows while they are computed.
class HexSpinner : public QWidget {
  public:
    explicit HexSpinner(QWidget* parent) : QWidget(parent) {
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

  protected:
    // The timer is tied to visibility, so the spinner costs no repaints while the stack shows the
    // rows.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(AppColours::accent, 2);
        painter.setPen(pen);
        const QRectF box(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24);
        // drawArc counts sixteenths of a degree, with positive angles running anticlockwise. The
        // negated start angle therefore turns the 270 degree arc clockwise, one full turn every 12
        // ticks.
        painter.drawArc(box, -angle_ * 16, 270 * 16);
    }

  private:
    QTimer timer_;
    int angle_ = 0;
};

// Column headers of both halves with the divider between them.
class HexColumnHeader : public QWidget {
  public:
    explicit HexColumnHeader(HexDiffView& view) : QWidget(&view), view_(view) {
        setFixedHeight(HexDiffView::kRowHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const AppPalette& palette = paletteOf(this);
        painter.fillRect(rect(), palette.backgroundDeep);
        // The header spans the scroll bar as well but the rows area does not, so that width is
        // taken off first to keep the columns of both in line.
        const double listWidth = width() - HexDiffView::kListPaddingRight;
        const double half = (listWidth - kMarkerWidth) / 2;
        for (const double x : {0.0, half + kMarkerWidth})
            paintHalf(painter, palette, x, half);
    }

  private:
    void paintHalf(QPainter& painter, const AppPalette& palette, double x, double width) {
        painter.save();
        // A half can be narrower than its columns, and the clip keeps its text from running into
        // the marker or the other half.
        painter.setClipRect(QRectF(x, 0, width, height()));
        const double h = height();
        QFont bold = view_.mono_;
        bold.setBold(true);
        painter.setPen(palette.textMuted);
        painter.setFont(bold);
        painter.drawText(QRectF(x + kStatusBarWidth, 0, kOffsetColumnWidth, h),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("OFFSET"));
        painter.setFont(view_.mono_);
        const double cells = view_.bytesPerRow_ * view_.cellWidth_;
        // Columns are labelled with their index in hex, so the sixteenth column reads "0F" and can
        // be added to the row's offset by eye.
        for (int column = 0; column < view_.bytesPerRow_; ++column)
            painter.drawText(
                QRectF(x + kCellsStart + column * view_.cellWidth_, 0, view_.cellWidth_, h),
                Qt::AlignLeft | Qt::AlignVCenter, hexByte(quint8(column)));
        const double line = x + kCellsStart + cells;
        painter.fillRect(QRectF(line, 0, 1, h), palette.border);
        painter.drawText(QRectF(line + kAsciiGap, 0, view_.asciiWidth(), h),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ASCII"));
        painter.restore();
    }

    HexDiffView& view_;
};

// The rows: painted lazily from the view's row list, only what is visible.
class HexRowsArea : public QWidget {
  public:
    explicit HexRowsArea(HexDiffView& view) : QWidget(&view), view_(view) {
        setMouseTracking(true);
        // Qt does not clear the background of an opaque widget, so paintEvent has to fill the
        // whole rectangle before it draws rows.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Both painting and hitAt take the half's width from here, which keeps the two in agreement
    // about where the right half starts.
    double halfWidth() const { return (width() - kMarkerWidth) / 2; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const AppPalette& palette = paletteOf(this);
        painter.fillRect(rect(), palette.surface);
        const int top = view_.scroll_->value();
        // Rounding down includes a row that is partly scrolled off the top, and the last index
        // includes one cut off at the bottom. With no rows the size is cast to int before 1 is
        // subtracted, so last is -1 and the loop does not run.
        const int first = top / HexDiffView::kRowHeight;
        const int last =
            std::min<int>(int(view_.rows_.size()) - 1, (top + height()) / HexDiffView::kRowHeight);
        painter.setFont(view_.mono_);
        for (int index = first; index <= last; ++index) {
            const double y = index * HexDiffView::kRowHeight - top;
            paintRow(painter, palette, index, y);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            view_.pressAt(event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override { view_.hoverAt(event->position()); }
    void leaveEvent(QEvent*) override { view_.hoverAt(std::nullopt); }
    void wheelEvent(QWheelEvent* event) override {
        // A usual wheel notch reports 120, which moves the rows by 60 pixels. setValue clamps to
        // the scroll range, so no check is needed at either end.
        view_.scroll_->setValue(view_.scroll_->value() - event->angleDelta().y() / 2);
    }

  private:
    void paintRow(QPainter& painter, const AppPalette& palette, int index, double y) {
        const ByteDiffRow& row = view_.rows_[size_t(index)];
        const double half = halfWidth();
        const double h = HexDiffView::kRowHeight;
        paintHalf(painter, palette, row, index, Side::left, 0, y, half);
        // The strip between the halves is coloured by the row's status: moved rows have their own
        // colour, and every other differing status shares the modified one.
        const double marker = half;
        painter.fillRect(QRectF(marker, y, kMarkerWidth, h),
                         row.status == DiffStatus::same
                             ? palette.backgroundDeep
                             : withOpacity(row.status == DiffStatus::moved ? palette.movedStrong
                                                                           : palette.modifiedStrong,
                                           kMarkerFillOpacity));
        painter.fillRect(QRectF(marker, y, 1, h), palette.border);
        painter.fillRect(QRectF(marker + kMarkerWidth - 1, y, 1, h), palette.border);
        paintHalf(painter, palette, row, index, Side::right, half + kMarkerWidth, y, half);
    }

    void paintHalf(QPainter& painter, const AppPalette& palette, const ByteDiffRow& row, int index,
                   Side side, double x, double y, double width) {
        const double h = HexDiffView::kRowHeight;
        const std::optional<QByteArray>& bytes =
            side == Side::left ? row.leftBytes : row.rightBytes;
        const std::optional<qint64>& offset = side == Side::left ? row.leftOffset : row.rightOffset;
        const QRectF box(x, y, width, h);
        // A side without bytes in this row is a blank band. The return comes before painter.save,
        // so saves and restores stay balanced.
        if (!bytes) {
            painter.fillRect(box, palette.backgroundDeep);
            return;
        }
        painter.save();
        painter.setClipRect(box);
        const bool same = row.status == DiffStatus::same;
        const bool moved = row.status == DiffStatus::moved;
        // With a mask the row keeps the plain surface and only the differing bytes are filled
        // further down. Without one there is no detail per byte, so the whole row is tinted.
        if (row.status == DiffStatus::modified && row.diffMask)
            painter.fillRect(box, palette.surface);
        else if (!same)
            painter.fillRect(box, moved ? palette.movedBackground : palette.modifiedBackground);
        if (!same)
            painter.fillRect(QRectF(x, y, kStatusBarWidth, h),
                             withOpacity(palette.modifiedStrong, kStatusBarOpacity));
        // The offset is padded to eight hex digits: 31 is shown as "0000001F".
        painter.setPen(palette.textMuted);
        painter.drawText(
            QRectF(x + kStatusBarWidth, y, kOffsetColumnWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("%1").arg(offset.value_or(0), 8, 16, QLatin1Char('0')).toUpper());

        const double cellWidth = view_.cellWidth_;
        const double charWidth = view_.charWidth_;
        const int perRow = view_.bytesPerRow_;
        const double cellsEnd = x + kCellsStart + perRow * cellWidth;
        const double asciiX = cellsEnd + kAsciiGap;
        const std::optional<HexCursor>& cursor = view_.cursor_;
        const std::optional<HexHover>& hover = view_.hover_;
        for (int column = 0; column < perRow; ++column) {
            const QRectF cell(x + kCellsStart + column * cellWidth, y, cellWidth, h);
            const QRectF character(asciiX + column * charWidth, y, charWidth, h);
            // A row may hold fewer bytes than the view has columns. Such columns must be skipped
            // before bytes->at, which needs a valid index.
            if (column >= bytes->size()) {
                painter.setPen(palette.textMuted);
                painter.save();
                painter.setClipRect(QRectF(x + kCellsStart, y, perRow * cellWidth, h),
                                    Qt::IntersectClip);
                painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("  "));
                painter.restore();
                continue;
            }
            const quint8 value = quint8(bytes->at(column));
            // The mask's length is tested before it is indexed, so a mask shorter than the row
            // counts the remaining bytes as equal.
            const bool differs = row.diffMask ? (column < int(row.diffMask->size()) &&
                                                 (*row.diffMask)[size_t(column)])
                                              : false;
            const QColor textColour = row.diffMask ? (differs ? palette.modifiedText : palette.text)
                                                   : (same ? palette.text : palette.modifiedText);
            const bool hovered =
                hover && hover->row == index && hover->side == side && hover->column == column;
            // The cursor is matched by its offset in the side's bytes, while the hover is matched
            // by row and column. A cursor at offset 37 lights column 5 of the row that starts at
            // 32.
            const bool atCursor =
                cursor && cursor->side == side && cursor->offset == offset.value_or(0) + column;
            // The first match wins: hover, then cursor, then difference. Hover lights a byte in
            // both the hex and the ASCII column, but the cursor fills only the column it edits in,
            // which shows where typing will go.
            auto fillFor = [&](HexMode mode) -> std::optional<QColor> {
                if (hovered)
                    return withOpacity(AppColours::accent, kHoverFillOpacity);
                if (atCursor && cursor->mode == mode)
                    return withOpacity(kCursorColour, kCursorFillOpacity);
                if (differs)
                    return palette.modifiedBackground;
                return std::nullopt;
            };
            // This clip covers the hex cells only and has to be undone before the ASCII character,
            // which lies to the right of it, is drawn.
            painter.save();
            painter.setClipRect(QRectF(x + kCellsStart, y, perRow * cellWidth, h),
                                Qt::IntersectClip);
            if (const auto fill = fillFor(HexMode::hex))
                painter.fillRect(cell, *fill);
            QString label = hexByte(value);
            // A byte with its first digit typed shows that digit and an underscore, such as "A_".
            // The stored byte is still the old one until the second digit arrives.
            if (atCursor && cursor->mode == HexMode::hex && view_.pending_)
                label = QString(view_.pending_->toUpper()) + QLatin1Char('_');
            painter.setPen(textColour);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, label);
            painter.restore();
            if (const auto fill = fillFor(HexMode::ascii))
                painter.fillRect(character, *fill);
            painter.setPen(withOpacity(textColour, kAsciiTextOpacity));
            // Only printable ASCII, 32 to 126, is shown as itself; control codes and bytes from
            // 127 up become a dot, so each byte keeps one character cell.
            const QChar shown = value >= 32 && value <= 126 ? QChar(char16_t(value)) : QChar(u'.');
            painter.drawText(character, Qt::AlignLeft | Qt::AlignVCenter, QString(shown));
        }
        painter.fillRect(QRectF(cellsEnd, y, 1, h), palette.border);
        painter.restore();
    }

    HexDiffView& view_;
};

HexDiffView::HexDiffView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    mono_ = QFont(QStringLiteral("Courier New"));
    mono_.setStyleHint(QFont::Monospace);
    mono_.setPixelSize(11);
    // One hex cell is "MM " wide; a character is a third of it.
    cellWidth_ = QFontMetricsF(mono_).horizontalAdvance(QStringLiteral("MM "));
    charWidth_ = cellWidth_ / 3;

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    spinner_ = new HexSpinner(this);
    body_ = new QWidget(this);
    stack_->addWidget(body_);
    stack_->addWidget(spinner_);

    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(body_);
    bar->setObjectName(QStringLiteral("hexHeaderBar"));
    bar->setFixedHeight(kHeaderBarHeight);
    bar->setAutoFillBackground(true);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 0, 12, 0);
    barRow->setSpacing(6);
    title_ = new QLabel(bar);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(10);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    previous_ =
        new HoverIconButton(QStringLiteral("keyboard_arrow_up"), QString(), std::nullopt, bar);
    next_ =
        new HoverIconButton(QStringLiteral("keyboard_arrow_down"), QString(), std::nullopt, bar);
    // The buttons are created without tooltips or labels, because applyTexts fills them in and
    // runs again when the language changes.
    connect(previous_, &QAbstractButton::clicked, this, [this] { jumpToDiffRun(false); });
    connect(next_, &QAbstractButton::clicked, this, [this] { jumpToDiffRun(true); });
    auto* goTo = new AppTextButton(
        QString(), [this] { showGoToDialog(); }, AppColours::accent, std::nullopt, bar);
    goTo_ = goTo;
    summary_ = new QLabel(bar);
    summary_->setFont(mono_);
    barRow->addWidget(title_);
    barRow->addWidget(previous_);
    barRow->addWidget(next_);
    barRow->addStretch(1);
    barRow->addWidget(goTo_);
    barRow->addWidget(summary_);
    column->addWidget(bar);

    header_ = new HexColumnHeader(*this);
    column->addWidget(header_);
    auto* list = new QHBoxLayout;
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    area_ = new HexRowsArea(*this);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setFixedWidth(kListPaddingRight);
    list->addWidget(area_, 1);
    list->addWidget(scroll_);
    column->addLayout(list, 1);
    // Rows are painted from the scroll value, so a repaint is all that scrolling needs. qOverload
    // selects the update without arguments.
    connect(scroll_, &QScrollBar::valueChanged, area_, qOverload<>(&QWidget::update));

    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(kScrollDurationMs);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    scrollAnimation_->setEasingCurve(easeOut);
    // The animation moves the scroll bar rather than the rows, so an animated jump and a dragged
    // bar take the same path to the repaint.
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { scroll_->setValue(value.toInt()); });

    // These two come last because they use the labels, buttons, scroll bar, header and rows area
    // created above.
    applyTexts();
    refresh();
}

HexDiffView::~HexDiffView() = default;

QWidget* HexDiffView::rowsArea() const {
    return area_;
}

// Gives the length of the longer side and the number of differing rows, not bytes. Sides of 100
// and 96 bytes are reported as 100, and a row with three changed bytes counts once.
QString HexDiffView::summaryText() const {
    const int differing = int(std::count_if(rows_.begin(), rows_.end(), [](const ByteDiffRow& row) {
        return row.status != DiffStatus::same;
    }));
    return localizationsOrEnglish(this).binaryDiffSummary(
        int(std::max(left_.size(), right_.size())), differing);
}

bool HexDiffView::navigationShown() const {
    return !runs_.empty();
}

void HexDiffView::applyTexts() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    title_->setText(texts.binaryHexBadge());
    previous_->setToolTip(texts.previousChangeTooltip());
    next_->setToolTip(texts.nextChangeTooltip());
    // The cast holds because the constructor stores an AppTextButton in goTo_.
    static_cast<AppTextButton*>(goTo_)->setLabel(texts.goToEllipsis());
    summary_->setText(summaryText());
}

void HexDiffView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

// Brings the widgets in line with the fields: colours, summary, navigation buttons, the visible
// stack page and the scroll range. It computes no rows, so rows_ and runs_ must be up to date
// before the call.
void HexDiffView::refresh() {
    const AppPalette& palette = paletteOf(this);
    if (QWidget* bar = body_->findChild<QWidget*>(QStringLiteral("hexHeaderBar"))) {
        QPalette barPalette = bar->palette();
        barPalette.setColor(QPalette::Window, palette.backgroundDeep);
        bar->setPalette(barPalette);
    }
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, palette.textMuted);
    title_->setPalette(titlePalette);
    QPalette summaryPalette = summary_->palette();
    summaryPalette.setColor(QPalette::WindowText, palette.textSecondary);
    summary_->setPalette(summaryPalette);
    summary_->setText(summaryText());
    previous_->setVisible(navigationShown());
    next_->setVisible(navigationShown());
    stack_->setCurrentWidget(computing_ ? static_cast<QWidget*>(spinner_) : body_);
    const int content = int(rows_.size()) * kRowHeight;
    // The range ends where the last row touches the bottom of the area. When all rows fit, the
    // difference is negative and max turns it into 0, which leaves nothing to scroll.
    scroll_->setRange(0, std::max(0, content - area_->height()));
    scroll_->setPageStep(std::max(kRowHeight, area_->height()));
    scroll_->setSingleStep(kRowHeight);
    header_->update();
    area_->update();
}

void HexDiffView::setInputs(const QByteArray& left, const QByteArray& right) {
    if (left == left_ && right == right_)
        return; // what the view shows already, also the echo of its own edits
    // An echo of an earlier edit while later ones are still on their way: the
    // view already shows the newer bytes.
    for (size_t index = 0; index < sentEdits_.size(); ++index) {
        const auto& [side, bytes] = sentEdits_[index];
        if ((side == Side::left ? left : right) == bytes) {
            // Edits are kept in the order they were sent, so a match settles the earlier ones too.
            // With A, B and C sent and A's bytes coming back, B and C remain, and taking the input
            // would undo them on screen.
            sentEdits_.erase(sentEdits_.begin(), sentEdits_.begin() + qsizetype(index) + 1);
            if (!sentEdits_.empty())
                return;
            // The newest edit has come back but the inputs still differ from the view, for
            // instance because the other side changed, so they are taken over below.
            break;
        }
    }
    left_ = left;
    right_ = right;
    sentEdits_.clear();
    // The new bytes may be shorter or laid out differently, so a cursor, a typed digit or a hover
    // from the old ones could point at the wrong byte.
    cursor_.reset();
    pending_.reset();
    hover_.reset();
    computeRows(true);
}

// Starts the diff on the pool with its own copies of the bytes and the row length. Each call takes
// a new generation, so of several overlapping jobs only the latest may write its rows.
void HexDiffView::computeRows(bool showSpinner) {
    const quint64 generation = ++generation_;
    computing_ = showSpinner;
    refresh();
    auto* watcher = new QFutureWatcher<std::vector<ByteDiffRow>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != generation_)
            return; // inputs or width changed since this job started
        rows_ = watcher->result();
        // runs_ holds indexes into rows_, so both are replaced together before anyone is told.
        runs_ = diffRuns(rows_);
        computing_ = false;
        refresh();
        Q_EMIT rowsChanged();
    });
    watcher->setFuture(QtConcurrent::run([left = left_, right = right_, perRow = bytesPerRow_] {
        return diffBytes(left, right, perRow);
    }));
}

void HexDiffView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayoutForWidth(width());
    // Needed even when the row length stays the same, because the scroll range and page step
    // depend on the height.
    refresh();
}

void HexDiffView::relayoutForWidth(int width) {
    const int perRow = bytesPerRowForWidth(width, cellWidth_, charWidth_);
    if (perRow == bytesPerRow_)
        return;
    bytesPerRow_ = perRow;
    // A new width is a cheap recompute on this thread; a job still running for
    // the old width is dropped by its generation.
    ++generation_;
    // The dropped job returns before it reaches its own reset, so without this line the spinner
    // would stay in front of the rows.
    computing_ = false;
    rows_ = diffBytes(left_, right_, bytesPerRow_);
    runs_ = diffRuns(rows_);
    // The cursor is dropped along with a half-typed digit, so after a change of row length typing
    // does nothing until a byte is chosen again.
    cursor_.reset();
    pending_.reset();
    Q_EMIT rowsChanged();
}

// An added row puts the cursor on the right. Every other status gives the left side, and so does
// an index outside the list, which spares callers a bounds check.
Side HexDiffView::sideForRow(int row) const {
    if (row >= 0 && row < int(rows_.size()) && rows_[size_t(row)].status == DiffStatus::added)
        return Side::right;
    return Side::left;
}

// Moves the cursor to the next or previous run of differing rows and wraps at the ends. With runs
// at rows 2 to 4 and at row 9, forward from row 3 goes to 9 and from there to 2; backward from row
// 3 goes to 2, the start of its own run, and from 2 to 9.
void HexDiffView::jumpToDiffRun(bool forward) {
    if (runs_.empty())
        return;
    // Without a cursor the row is -1, which lies before every run: forward then finds the first
    // run, even one at row 0, and backward finds none and wraps to the last.
    const qint64 current = cursor_ ? cursor_->offset / bytesPerRow_ : -1;
    const ByteDiffRun* target = nullptr;
    if (forward) {
        const auto inside = std::find_if(runs_.begin(), runs_.end(), [&](const ByteDiffRun& run) {
            return run.start <= current && current < run.end;
        });
        if (inside != runs_.end()) {
            target = std::next(inside) != runs_.end() ? &*std::next(inside) : &runs_.front();
        } else {
            const auto after =
                std::find_if(runs_.begin(), runs_.end(),
                             [&](const ByteDiffRun& run) { return run.start > current; });
            target = after != runs_.end() ? &*after : &runs_.front();
        }
    } else {
        // Searching from the back finds the nearest run that starts before the cursor's row.
        const auto before = std::find_if(runs_.rbegin(), runs_.rend(), [&](const ByteDiffRun& run) {
            return run.start < current;
        });
        target = before != runs_.rend() ? &*before : &runs_.back();
    }
    const int rowIndex = target->start;
    const ByteDiffRow& row = rows_[size_t(rowIndex)];
    const Side side = sideForRow(rowIndex);
    int column = 0;
    // The cursor goes to the first differing byte. In a row at offset 32 whose mask is false,
    // false, true, that is offset 34. A row without a mask uses its first byte.
    if (row.diffMask) {
        const auto first = std::find(row.diffMask->begin(), row.diffMask->end(), true);
        column = first != row.diffMask->end() ? int(first - row.diffMask->begin()) : 0;
    }
    const std::optional<qint64>& offset = side == Side::left ? row.leftOffset : row.rightOffset;
    scrollToRow(rowIndex);
    cursor_ = HexCursor{offset.value_or(0) + column, side, HexMode::hex};
    pending_.reset();
    area_->update();
    // A click on a navigation button may leave the focus elsewhere; the view takes it so that the
    // next keys edit at the new cursor.
    setFocus(Qt::OtherFocusReason);
}

void HexDiffView::showGoToDialog() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    if (goToDialog_ != nullptr)
        goToDialog_->deleteLater();
    auto* dialog = new QDialog(this);
    goToDialog_ = dialog;
    dialog->setObjectName(QStringLiteral("goToOffsetDialog"));
    dialog->setWindowTitle(texts.goToByteOffset());
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(texts.goToByteOffset(), dialog);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("goToOffsetField"));
    field->setPlaceholderText(texts.byteOffsetHint());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new AppTextButton(
        texts.cancelAction(), [dialog] { dialog->close(); }, std::nullopt, std::nullopt, dialog));
    auto* go = new AppTextButton(
        texts.goAction(), [this, field] { goToOffset(field->text()); }, AppColours::accent,
        QFont::DemiBold, dialog);
    go->setObjectName(QStringLiteral("goToOffsetButton"));
    buttons->addWidget(go);
    column->addWidget(title);
    column->addWidget(field);
    column->addLayout(buttons);
    // Return and the Go button end in the same call, which also closes the dialog.
    connect(field, &QLineEdit::returnPressed, this, [this, field] { goToOffset(field->text()); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open shows the dialog and returns at once, so the answer arrives later through goToOffset
    // and not as a return value here.
    dialog->open();
    field->setFocus();
}

void HexDiffView::goToOffset(const QString& text) {
    // The dialog closes whatever was typed; text that does not parse or lies out of range then
    // leaves cursor and scroll position alone.
    if (goToDialog_ != nullptr) {
        goToDialog_->close();
        goToDialog_ = nullptr;
    }
    const std::optional<qint64> value = parseByteOffset(text);
    // The last valid offset is one below the longer side's length, so the length itself is
    // refused.
    if (!value || *value >= std::max(left_.size(), right_.size()))
        return;
    // With 16 bytes per row, offset 40 lies in row 2, and the cursor later lights its column 8.
    const int row = int(*value / bytesPerRow_);
    scrollToRow(row);
    cursor_ = HexCursor{*value, sideForRow(row), HexMode::hex};
    pending_.reset();
    area_->update();
    setFocus(Qt::OtherFocusReason);
}

// Replaces one byte on one side, recomputes only the row it lies in, reports the whole new array
// to the owner and moves the cursor on. An offset outside the side's bytes is ignored, so the
// length of a side does not change here.
void HexDiffView::setByteAt(Side side, qint64 offset, quint8 value) {
    QByteArray& bytes = side == Side::left ? left_ : right_;
    if (offset < 0 || offset >= bytes.size())
        return;
    QByteArray copy = bytes;
    copy[offset] = char(value);
    // The view shows its edit at once, so that the next key builds on it even
    // before the owner hands the new list back.
    bytes = copy;
    const int rowIndex = int(offset / bytesPerRow_);
    // Rows can be missing while a first job is still running, so the index is checked before the
    // row is replaced.
    if (rowIndex < int(rows_.size())) {
        const qint64 start = qint64(rowIndex) * bytesPerRow_;
        // Both sides are cut at the same position, since a row compares equal offsets. The cut
        // pieces start at 0, so start has to be added back: with 16 bytes per row, an edit at
        // offset 35 recomputes row 2 and its offset 0 becomes 32.
        std::vector<ByteDiffRow> one = diffBytes(left_.mid(start, bytesPerRow_),
                                                 right_.mid(start, bytesPerRow_), bytesPerRow_);
        if (!one.empty()) {
            ByteDiffRow& row = one.front();
            if (row.leftOffset)
                *row.leftOffset += start;
            if (row.rightOffset)
                *row.rightOffset += start;
            rows_[size_t(rowIndex)] = row;
            // One byte can make a row equal or different, which may split, join, add or remove a
            // run.
            runs_ = diffRuns(rows_);
        }
    }
    if (onEdit_) {
        // Recorded before the owner is told, so that setInputs can recognise the echo however soon
        // it arrives.
        sentEdits_.emplace_back(side, copy);
        onEdit_(side, copy);
    }
    pending_.reset();
    if (cursor_) {
        // The cursor steps to the next byte for continuous typing and stays put on the last one:
        // in 10 bytes, an edit at offset 9 leaves it at 9.
        const qint64 next = offset + 1 < bytes.size() ? offset + 1 : offset;
        cursor_ = HexCursor{next, side, cursor_->mode};
    }
    refresh();
}

// A target outside the side's bytes is refused, not clamped. With 16 bytes per row and 30 bytes,
// Down from offset 10 goes to 26, but from 20 it would be 36 and the cursor stays.
void HexDiffView::moveCursor(Side side, qint64 offset, HexMode mode) {
    if (offset < 0 || offset >= sideBytes(side).size())
        return;
    cursor_ = HexCursor{offset, side, mode};
    pending_.reset();
    area_->update();
}

void HexDiffView::scrollToRow(int row) {
    // A row near the end cannot reach the top of the area, so the target stops at the largest
    // scroll value.
    const int target = std::clamp(row * kRowHeight, scroll_->minimum(), scroll_->maximum());
    // A jump during a running animation stops it first and starts again from the position reached
    // so far.
    scrollAnimation_->stop();
    scrollAnimation_->setStartValue(scroll_->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

// Returns true when the key was used; false lets the caller pass it on. Go to and F7 work without
// a cursor, while the keys after the cursor check need one. Repeats of a held key are refused.
bool HexDiffView::handleKey(QKeyEvent* event) {
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    if (key == Qt::Key_G && isControlPressed(modifiers)) {
        showGoToDialog();
        return true;
    }
    if (key == Qt::Key_F7) {
        jumpToDiffRun(!isShiftPressed(modifiers));
        return true;
    }
    if (!cursor_)
        return false;
    // A copy, because the calls below replace cursor_ while its old values are still in use.
    const HexCursor cursor = *cursor_;
    switch (key) {
    case Qt::Key_Escape:
        cursor_.reset();
        pending_.reset();
        area_->update();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // With just two columns, Tab and Backtab both amount to a switch. The digit typed so far
        // is dropped, as it has no meaning in the ASCII column.
        cursor_->mode = cursor.mode == HexMode::hex ? HexMode::ascii : HexMode::hex;
        pending_.reset();
        area_->update();
        return true;
    case Qt::Key_Left:
        moveCursor(cursor.side, cursor.offset - 1, cursor.mode);
        return true;
    case Qt::Key_Right:
        moveCursor(cursor.side, cursor.offset + 1, cursor.mode);
        return true;
    case Qt::Key_Up:
        moveCursor(cursor.side, cursor.offset - bytesPerRow_, cursor.mode);
        return true;
    case Qt::Key_Down:
        moveCursor(cursor.side, cursor.offset + bytesPerRow_, cursor.mode);
        return true;
    default:
        break;
    }
    const QString text = event->text();
    if (cursor.mode == HexMode::ascii) {
        // Keys such as F5 carry no text and are refused here, as are control characters and
        // anything beyond printable ASCII, so one key writes exactly one byte.
        if (text.size() != 1 || text.at(0).unicode() < 32 || text.at(0).unicode() > 126)
            return false;
        setByteAt(cursor.side, cursor.offset, quint8(text.at(0).unicode()));
        return true;
    }
    const QString lower = text.toLower();
    if (lower.size() != 1 || !isHexDigit(lower.at(0)))
        return false;
    // A hex byte takes two keys. The first digit is only held and shown; the second completes it,
    // so "4" and then "f" writes 4F, which is 79.
    if (!pending_) {
        pending_ = lower.at(0);
        area_->update();
        return true;
    }
    const QString digits = QString(*pending_) + lower.at(0);
    setByteAt(cursor.side, cursor.offset, quint8(digits.toUInt(nullptr, 16)));
    return true;
}

bool HexDiffView::event(QEvent* event) {
    // Tab switches the cursor's column instead of moving the focus.
    if (event->type() == QEvent::KeyPress && cursor_) {
        // Tab has to be caught here because QWidget::event uses it to move the focus before
        // keyPressEvent would see it.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (handleKey(key)) {
                event->accept();
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void HexDiffView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event))
        event->accept();
    else
        event->ignore();
}

// Maps a point in the rows area to a row, side, column and mode. The offset column, the marker
// strip, the gap before the ASCII text and a side without bytes give no hit.
std::optional<HexDiffView::Hit> HexDiffView::hitAt(QPointF point) const {
    const int rowIndex = int(std::floor((point.y() + scroll_->value()) / kRowHeight));
    if (point.y() < 0 || rowIndex < 0 || rowIndex >= int(rows_.size()))
        return std::nullopt;
    const double half = area_->halfWidth();
    Side side = Side::left;
    double x = point.x();
    if (x >= half + kMarkerWidth) {
        side = Side::right;
        // Shifts the right half to start at 0, so that the column arithmetic below serves both
        // sides.
        x -= half + kMarkerWidth;
    } else if (x >= half) {
        return std::nullopt;
    }
    if (x < 0 || x >= half)
        return std::nullopt;
    const ByteDiffRow& row = rows_[size_t(rowIndex)];
    const std::optional<QByteArray>& bytes = side == Side::left ? row.leftBytes : row.rightBytes;
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    const int last = int(bytes->size()) - 1;
    const double cellsEnd = kCellsStart + bytesPerRow_ * cellWidth_;
    const double asciiX = cellsEnd + kAsciiGap;
    // A click past the end of a short row lands on its last byte: with 5 bytes in the row, column
    // 9 becomes column 4. This keeps the offset built from the hit inside the side's bytes.
    if (x >= kCellsStart && x < cellsEnd)
        return Hit{rowIndex, side, std::min(last, int((x - kCellsStart) / cellWidth_)),
                   HexMode::hex};
    if (x >= asciiX && x < asciiX + bytesPerRow_ * charWidth_)
        return Hit{rowIndex, side, std::min(last, int((x - asciiX) / charWidth_)), HexMode::ascii};
    return std::nullopt;
}

void HexDiffView::pressAt(QPointF point) {
    const std::optional<Hit> hit = hitAt(point);
    if (!hit)
        return;
    const ByteDiffRow& row = rows_[size_t(hit->row)];
    const std::optional<qint64>& offset =
        hit->side == Side::left ? row.leftOffset : row.rightOffset;
    // The row's offset plus the column gives the byte: column 5 of a row at 48 is offset 53. The
    // mode follows the column clicked, so typing continues in hex or in ASCII accordingly.
    cursor_ = HexCursor{offset.value_or(0) + hit->column, hit->side, hit->mode};
    pending_.reset();
    setFocus(Qt::MouseFocusReason);
    area_->update();
}

void HexDiffView::hoverAt(std::optional<QPointF> point) {
    std::optional<HexHover> hover;
    if (point) {
        if (const std::optional<Hit> hit = hitAt(*point))
            hover = HexHover{hit->row, hit->side, hit->column};
    }
    // Mouse moves arrive for every pixel, so the area is repainted only when the byte under the
    // pointer changes. A hover holds no mode, so moving from a byte's hex cell to its ASCII
    // character is no change.
    if (hover == hover_)
        return;
    hover_ = hover;
    area_->update();
}

} // namespace kestrany
