/*
 * Turns one side of a diff into a narrow picture and lets the user scroll by pressing on it.
 * Changes reach the widget through setContent, a resize, a palette change or the arrival of the
 * glyph table; they are gathered into one scheduled render, which copies its inputs and runs
 * renderMinimap on a worker thread. The finished image comes back to the UI thread, where a
 * generation number decides whether it is still the newest. Painting combines the kept image with
 * a frame computed from the current scroll values, so scrolling needs no render. Presses and drags
 * become pane offsets passed to the jump callback.
 */
#include "views/text/minimap.h"

#include "ui/views/palette.h"

#include <QFont>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrany {

namespace {

constexpr int kGlyphCellWidth = 44;
constexpr int kGlyphCellHeight = 80;
constexpr int kGlyphColumns = 10;
constexpr int kGlyphFontSize = 60;
// These bounds give 126 - 32 + 1 = 95 characters, the fixed length of GlyphDensityTable; a wider
// range needs a longer array as well.
constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;
constexpr double kMinDensity = 0.01;     // lighter halves are not drawn at all
constexpr double kNonAsciiDensity = 0.3; // a character above "~" as a faint block
constexpr double kFoldOpacity = 0.3;
constexpr double kMovedOpacity = 0.35;
constexpr double kChangedOpacity = 0.5;
// 61 + 3 = 64, so the bookmark bar ends exactly at the strip's right edge.
constexpr double kBookmarkX = 61;
constexpr double kBookmarkWidth = 3;
constexpr double kBookmarkOpacity = 0.85;
constexpr double kFrameFillOpacity = 0.25;
constexpr double kFrameStrokeOpacity = 0.8;

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QColor opaque(QColor colour) {
    colour.setAlpha(255);
    return colour;
}

// The process-wide glyph table: UI thread only.
struct GlyphCache {
    // Null until the measurement has finished, then kept for the life of the process.
    SharedGlyphTable table;
    bool measuring = false;
    int measurements = 0;
    // Each waiter's context is held by a QPointer, which turns null when the object dies, so its
    // callback can be skipped.
    std::vector<std::pair<QPointer<QObject>, std::function<void(SharedGlyphTable)>>> waiters;
};

GlyphCache& glyphCache() {
    static GlyphCache cache;
    return cache;
}

// Colours of the characters of t: from the spans when they hold the line, the
// text colour for the rest.
std::vector<QColor> characterColours(const QString& text, const LinePieces* pieces,
                                     const QColor& textColour) {
    // The result has exactly one colour per UTF-16 code unit of the text. Runs that are too long
    // are cut and runs that are too short are filled up, so callers may index it by column even
    // when the pieces do not match the text.
    std::vector<QColor> colours;
    colours.reserve(size_t(text.size()));
    if (pieces) {
        for (const ColourRun& run : pieces->runs) {
            const QColor colour =
                run.colour() ? opaque(QColor::fromRgba(*run.colour())) : opaque(textColour);
            for (qsizetype i = 0; i < run.length() && colours.size() < size_t(text.size()); ++i)
                colours.push_back(colour);
        }
    }
    while (colours.size() < size_t(text.size()))
        colours.push_back(opaque(textColour));
    return colours;
}

} // namespace

GlyphDensityTable buildGlyphDensityTable() {
    GlyphDensityTable table{};
    // Rounds up to whole rows: (126 - 32 + 10) / 10 = 10 rows, the last one holding 5 characters.
    const int rows = (kLastPrintable - kFirstPrintable + kGlyphColumns) / kGlyphColumns;
    QImage image(kGlyphCellWidth * kGlyphColumns, kGlyphCellHeight * rows, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The inner scope ends the painter before the pixels are read below.
        QPainter painter(&image);
        QFont font(QStringLiteral("Courier New"));
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(kGlyphFontSize);
        painter.setFont(font);
        painter.setPen(Qt::white);
        for (int code = kFirstPrintable; code <= kLastPrintable; ++code) {
            const int j = code - kFirstPrintable;
            // Characters fill the grid row by row: "A" is code 65, so j = 33, which is column 3 of
            // row 3, with its cell at x = 132, y = 240.
            const QRect cell((j % kGlyphColumns) * kGlyphCellWidth,
                             (j / kGlyphColumns) * kGlyphCellHeight, kGlyphCellWidth,
                             kGlyphCellHeight);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop, QString(QChar(code)));
        }
    }
    const int half = kGlyphCellHeight / 2;
    for (int code = kFirstPrintable; code <= kLastPrintable; ++code) {
        const int j = code - kFirstPrintable;
        const int x0 = (j % kGlyphColumns) * kGlyphCellWidth;
        const int y0 = (j / kGlyphColumns) * kGlyphCellHeight;
        double sums[2] = {0, 0};
        for (int y = 0; y < kGlyphCellHeight; ++y) {
            // constScanLine reads in place; the non-const scanLine could detach and copy the
            // image.
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y0 + y));
            for (int x = 0; x < kGlyphCellWidth; ++x)
                sums[y < half ? 0 : 1] += qRed(line[x0 + x]) / 255.0;
        }
        // Pixels in half a cell, 44 × 40 = 1760. Dividing by it turns the sum into a mean: ink
        // worth 440 fully white pixels gives 0.25.
        const double area = double(kGlyphCellWidth) * half;
        table[size_t(j)] = {float(sums[0] / area), float(sums[1] / area)};
    }
    return table;
}

SharedGlyphTable loadGlyphDensityTable(QObject* context,
                                       std::function<void(SharedGlyphTable)> onReady) {
    GlyphCache& cache = glyphCache();
    if (cache.table)
        return cache.table;
    // The callback is stored only when the table is missing; a caller that gets the table from the
    // return value is never called back.
    cache.waiters.emplace_back(QPointer<QObject>(context), std::move(onReady));
    // Later callers join the waiter list and start no second timer.
    if (!cache.measuring) {
        cache.measuring = true;
        // Rendering text needs the GUI font machinery, so the measurement runs
        // on the UI thread, once, on the next turn of the event loop (a few
        // milliseconds for 95 glyphs).
        QTimer::singleShot(0, [] {
            GlyphCache& c = glyphCache();
            // The table is stored and the measuring flag cleared before any callback runs, so a
            // callback that asks again gets the table at once.
            c.table = std::make_shared<const GlyphDensityTable>(buildGlyphDensityTable());
            ++c.measurements;
            c.measuring = false;
            // The list is moved out first, so the loop does not walk the cache's own vector while
            // callbacks run.
            auto waiters = std::move(c.waiters);
            c.waiters.clear();
            for (auto& [place, callback] : waiters)
                if (place && callback)
                    callback(c.table);
        });
    }
    return nullptr;
}

int glyphMeasurements() {
    return glyphCache().measurements;
}

std::optional<MinimapFrame> minimapFrame(double scrollOffset, double viewportHeight,
                                         double contentHeight, double stripHeight) {
    if (viewportHeight <= 0 || contentHeight <= 0 || stripHeight <= 0)
        return std::nullopt;
    MinimapFrame frame;
    // Content 10000 high, viewport 500, offset 1000 and strip 400 give top = 40 and a proportional
    // height of 20.
    frame.top = std::clamp(scrollOffset / contentHeight * stripHeight, 0.0, stripHeight);
    const double proportional = viewportHeight / contentHeight * stripHeight;
    // The outer min comes last, so the strip's bottom wins over the minimum height: at top 398 of
    // a 400 px strip the frame is 2 px high, not 4.
    frame.height =
        std::min(std::max(proportional, kMinimapMinFrameHeight), stripHeight - frame.top);
    return frame;
}

double minimapJumpOffset(double fraction, double contentHeight, double viewportHeight,
                         double maxScroll) {
    // Subtracting half the viewport centres it: fraction 0.5 of 10000 with a viewport of 500 gives
    // 4750. A negative maxScroll counts as 0, because std::clamp requires its lower bound not to
    // exceed the upper one.
    return std::clamp(fraction * contentHeight - viewportHeight / 2, 0.0, std::max(0.0, maxScroll));
}

QImage renderMinimap(const MinimapRenderInput& input) {
    const int h = input.height;
    // The measured heights are used only when there is one per view row; otherwise each height
    // follows from the row's kind.
    const bool measured = input.viewRowHeights.size() == input.viewRows.size();
    const auto heightOf = [&](size_t k) {
        if (measured)
            return input.viewRowHeights[k];
        return std::holds_alternative<FoldRow>(input.viewRows[k]) ? kFoldRowHeight
                                                                  : input.lineRowHeight;
    };
    double contentHeight = 0;
    for (size_t k = 0; k < input.viewRows.size(); ++k)
        contentHeight += heightOf(k);
    if (h <= 0 || contentHeight <= 0 || !input.rows)
        return {};
    QImage image(kMinimapWidth, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(input.band);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Strip pixels per content pixel: 10000 rows of 20 px on a 400 px strip give 400 / 200000 =
    // 0.002, so one row covers 0.04 px.
    const double scale = h / contentHeight;
    const DiffRows& rows = *input.rows;
    const QColor accent = AppColours::accent;
    double y = 0;
    for (size_t k = 0; k < input.viewRows.size(); ++k) {
        const ViewRow& viewRow = input.viewRows[k];
        const bool fold = std::holds_alternative<FoldRow>(viewRow);
        const double rowHeight = heightOf(k);
        const double top = y * scale;
        // Thin rows are widened to 1 px and then overlap, with later rows painted over earlier
        // ones.
        const double rh = std::clamp(rowHeight * scale, 1.0, double(h));
        // Advances by the true height, not the widened one, so the bands do not drift down the
        // strip. It must come before the continue statements below, since skipped rows still take
        // up their space.
        y += rowHeight;
        if (fold) {
            painter.fillRect(QRectF(0, top, kMinimapWidth, rh),
                             withOpacity(input.mutedText, kFoldOpacity));
            continue;
        }
        const int index = std::get<LineRow>(viewRow).row;
        if (index < 0 || size_t(index) >= rows.size())
            continue;
        const DiffLine& line = rows[size_t(index)];
        // The band goes under the text and is drawn even when this side has no line in the row.
        // Any status other than same and moved takes the modified colour.
        if (line.status == DiffStatus::moved)
            painter.fillRect(QRectF(0, top, kMinimapWidth, rh),
                             withOpacity(input.moved, kMovedOpacity));
        else if (line.status != DiffStatus::same)
            painter.fillRect(QRectF(0, top, kMinimapWidth, rh),
                             withOpacity(input.modified, kChangedOpacity));

        const std::optional<int> number = input.isLeft ? line.leftLine : line.rightLine;
        const std::optional<QString>& content = input.isLeft ? line.leftContent : line.rightContent;
        if (number && content && !content->isEmpty()) {
            std::optional<LinePieces> pieces;
            // Line numbers are 1-based and the colouring is read 0-based. A number outside the
            // colouring leaves pieces empty, and the line is drawn in the plain text colour.
            if (input.spans && *number >= 1 && *number <= input.spans->size() &&
                !input.spans->lineIsEmpty(*number - 1))
                pieces = input.spans->line(*number - 1);
            const QString& text = *content;
            const std::vector<QColor> colours =
                characterColours(text, pieces ? &*pieces : nullptr, input.text);
            // Text is at most 2 px high at the top of its row, however tall the row is; a 20 px
            // band still carries a 2 px line.
            const double bh = std::clamp(rh, 1.0, 2.0);
            // 64 / 0.8 = 80 columns fit; longer lines are cut there. A tab counts as one column
            // like any other character.
            const int columns =
                std::min(int(text.size()), int(std::ceil(kMinimapWidth / kMinimapColumnWidth)));
            if (!input.glyphs) {
                // Until the glyph table arrives, neighbouring characters of equal colour merge
                // into one solid block: 5 of them make a 4 px bar. Spaces are filled too, as the
                // text itself is not looked at here.
                for (int c = 0; c < columns && c * kMinimapColumnWidth < kMinimapWidth;) {
                    int end = c + 1;
                    while (end < columns && colours[size_t(end)] == colours[size_t(c)])
                        ++end;
                    const double x = c * kMinimapColumnWidth;
                    painter.fillRect(
                        QRectF(x, top, std::min((end - c) * kMinimapColumnWidth, kMinimapWidth - x),
                               bh),
                        colours[size_t(c)]);
                    c = end;
                }
            } else {
                for (int c = 0; c < columns && c * kMinimapColumnWidth < kMinimapWidth; ++c) {
                    const ushort u = text[c].unicode();
                    const double x = c * kMinimapColumnWidth;
                    const QColor& colour = colours[size_t(c)];
                    // Control characters such as tab match neither branch, so they leave a gap one
                    // column wide. A surrogate pair is two code units above 126 and gives two
                    // faint blocks.
                    if (u >= kFirstPrintable && u <= kLastPrintable) {
                        const GlyphDensity& d = (*input.glyphs)[size_t(u - kFirstPrintable)];
                        // The two densities become the opacity of the upper and lower half of the
                        // block, which hints at the letter's shape. A space has no ink and falls
                        // below kMinDensity.
                        const float halves[2] = {d.top, d.bottom};
                        for (int k = 0; k < 2; ++k)
                            if (halves[k] >= kMinDensity)
                                painter.fillRect(
                                    QRectF(x, top + k * bh / 2, kMinimapColumnWidth, bh / 2),
                                    withOpacity(colour, halves[k]));
                    } else if (u > kLastPrintable) {
                        painter.fillRect(QRectF(x, top, kMinimapColumnWidth, bh),
                                         withOpacity(colour, kNonAsciiDensity));
                    }
                }
            }
        }
        // Drawn after the text so the bar stays on top, and at the full band height rather than
        // the text height.
        if (number && input.bookmarks && !input.bookmarks->isEmpty() &&
            input.bookmarks->contains(*number))
            painter.fillRect(QRectF(kBookmarkX, top, kBookmarkWidth, rh),
                             withOpacity(accent, kBookmarkOpacity));
    }
    // The painter must let go of the image before the image is returned.
    painter.end();
    return image;
}

void paintMinimapViewport(QPainter& painter, const QSizeF& size, const AppPalette& palette,
                          const QImage& image, double contentHeight, double scrollOffset,
                          double viewportHeight) {
    if (size.height() <= 0)
        return;
    // Also covers the part of the strip that an older, shorter image does not reach while a new
    // render is under way.
    painter.fillRect(QRectF(QPointF(0, 0), size), palette.backgroundDeep);
    if (!image.isNull())
        painter.drawImage(QPointF(0, 0), image);
    const std::optional<MinimapFrame> frame =
        minimapFrame(scrollOffset, viewportHeight, contentHeight, size.height());
    if (!frame)
        return;
    painter.fillRect(QRectF(0, frame->top, size.width(), frame->height),
                     withOpacity(palette.surface, kFrameFillOpacity));
    // Saved so that the antialiasing, pen and brush set for the outline do not leak into the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(withOpacity(AppColours::accent, kFrameStrokeOpacity));
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the stroke inside the
    // frame: on a 64 px strip the sides run at 0.5 and 63.5. The max keeps the height of a frame
    // under 1 px from going negative.
    painter.drawRect(
        QRectF(0.5, frame->top + 0.5, size.width() - 1.0, std::max(0.0, frame->height - 1.0)));
    painter.restore();
}

// --- Minimap -------------------------------------------------------------------

Minimap::Minimap(bool isLeft, std::function<void(double)> onJump, QWidget* parent)
    : QWidget(parent), isLeft_(isLeft), onJump_(std::move(onJump)) {
    setObjectName(isLeft ? QStringLiteral("leftMinimap") : QStringLiteral("rightMinimap"));
    setFixedWidth(kMinimapWidth);
    setCursor(Qt::PointingHandCursor);
    // Either the table is returned now or null is stored and the callback fills it in on a later
    // event loop turn. Passing this as context drops the callback if the widget is gone by then.
    glyphs_ = loadGlyphDensityTable(this, [this](SharedGlyphTable table) {
        glyphs_ = std::move(table);
        markStale();
    });
}

Minimap::~Minimap() = default;

// Compares everything the image depends on with the last values before moving the arguments into
// the members. Rows are compared by pointer, so a new rows object causes a render even with equal
// contents, while bookmark sets are compared by value.
void Minimap::setContent(const TextViewModel& model, SharedRows rows, SharedHighlights spans,
                         std::shared_ptr<const QSet<int>> bookmarks) {
    const auto sameSet = [](const std::shared_ptr<const QSet<int>>& a,
                            const std::shared_ptr<const QSet<int>>& b) {
        if (a == b)
            return true;
        return a && b && *a == *b;
    };
    // While wrapping, an edit can change a row's height without changing the
    // rows or the view rows: the heights are compared too.
    std::vector<double> heights;
    if (model.wrapColumns() > 0) {
        heights.reserve(size_t(model.viewRowCount()));
        for (int k = 0; k < model.viewRowCount(); ++k)
            heights.push_back(model.viewRowHeight(k));
    }
    const bool same = rows == rows_ && spans == spans_ && sameSet(bookmarks, bookmarks_) &&
                      model.lineRowHeight() == lineRowHeight_ &&
                      model.wrapColumns() == wrapColumns_ && heights == viewRowHeights_ &&
                      model.viewRows() == viewRows_;
    // Updated even when the image is kept, because the frame and jumps use it too.
    contentHeight_ = model.contentHeight();
    // Without an image, equal inputs still ask for a render, for instance when the earlier one was
    // skipped because the strip had no height.
    if (same && !image_.isNull())
        return;
    viewRows_ = model.viewRows();
    rows_ = std::move(rows);
    spans_ = std::move(spans);
    bookmarks_ = std::move(bookmarks);
    lineRowHeight_ = model.lineRowHeight();
    wrapColumns_ = model.wrapColumns();
    viewRowHeights_ = std::move(heights);
    markStale();
}

void Minimap::setScroll(double offset, double viewportHeight, double maxScroll) {
    if (offset == offset_ && viewportHeight == viewport_ && maxScroll == maxScroll_)
        return;
    offset_ = offset;
    viewport_ = viewportHeight;
    maxScroll_ = maxScroll;
    update();
}

std::optional<MinimapFrame> Minimap::frame() const {
    return minimapFrame(offset_, viewport_, contentHeight_, height());
}

void Minimap::markStale() {
    // The last image stays on screen until its successor arrives.
    scheduleRender();
}

void Minimap::scheduleRender() {
    // At most one render per turn of the event loop, however many inputs changed.
    if (renderScheduled_)
        return;
    // Cleared in the timer before the render starts, so changes made after that can schedule
    // another. The timer has this as context and does not fire once the widget is destroyed.
    renderScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        renderScheduled_ = false;
        startRender();
    });
}

void Minimap::startRender() {
    if (height() <= 0 || contentHeight_ <= 0 || !rows_)
        return; // the last image stays
    const AppPalette& palette = paletteOf(this);
    // Aggregate initialisation: the values must stay in the order of MinimapRenderInput's fields.
    // The vectors are copied and the large data is shared as const, so the worker never touches
    // the widget.
    MinimapRenderInput input{viewRows_,
                             rows_,
                             isLeft_,
                             lineRowHeight_,
                             spans_,
                             bookmarks_,
                             glyphs_,
                             palette.backgroundDeep,
                             palette.textMuted,
                             palette.movedStrong,
                             palette.modifiedStrong,
                             palette.text,
                             height(),
                             viewRowHeights_};
    // If render 2 starts while render 1 is running, the counter is 2 when render 1 finishes, and
    // its image is dropped whichever of them ends first.
    const quint64 generation = ++renderGeneration_;
    ++rendersStarted_;
    // A child of the widget, so it is deleted with it and its handler no longer runs; the worker
    // can still finish, as it owns its input.
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so a render that finishes at once cannot be missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        QImage image = watcher->result();
        watcher->deleteLater();
        if (generation != renderGeneration_)
            return; // a newer render replaces this one
        image_ = std::move(image);
        update();
    });
    watcher->setFuture(
        QtConcurrent::run([input = std::move(input)] { return renderMinimap(input); }));
}

void Minimap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintMinimapViewport(painter, QSizeF(size()), paletteOf(this), image_, contentHeight_, offset_,
                         viewport_);
}

void Minimap::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width is fixed, so only a changed height makes the image unfit.
    if (image_.isNull() || image_.height() != height())
        markStale();
}

void Minimap::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Palette colours are baked into the image, so repainting alone would keep the old ones.
    if (event->type() == QEvent::PaletteChange)
        markStale();
}

void Minimap::jumpTo(double y) {
    if (height() <= 0 || viewport_ <= 0 || !onJump_)
        return;
    // Only reports the wanted offset; the frame moves when setScroll brings the new position. A
    // drag past either end gives a fraction outside 0..1, which minimapJumpOffset clamps.
    onJump_(minimapJumpOffset(y / height(), contentHeight_, viewport_, maxScroll_));
}

void Minimap::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        jumpTo(event->position().y());
}

void Minimap::mouseMoveEvent(QMouseEvent* event) {
    // Move events report no single button, so the held state is read from buttons(); this makes a
    // drag scroll continuously.
    if (event->buttons() & Qt::LeftButton)
        jumpTo(event->position().y());
}

} // namespace kestrany
