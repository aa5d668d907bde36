/*
 * Shows one column of PDF pages and handles its scrolling, zooming and text selection. setInputs()
 * lays the pages out into the shared viewport controller and has the renderer open the file; a
 * change of the controller or of the widget's size then leads to renderVisiblePages(), and
 * finished pages trigger a repaint. Three coordinate systems meet here: widget pixels, content
 * units of the whole column, and units from a page's own corner. Glyphs are kept in content units,
 * while highlights and selection rectangles are kept per page. A selection is a pair of indexes
 * into the glyph list, so it depends on that list staying unchanged.
 */
#include "views/pdf/pdf_page_view.h"

#include "ui/views/palette.h"
#include "views/pdf/pdf_viewport_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

constexpr double kWheelZoomStep = 1.1;
// Pixels a wheel notch scrolls.
constexpr double kWheelNotchPixels = 60;
const QColor kFailureAmber(180, 83, 9);
const QColor kOpenErrorRed(0xF4, 0x43, 0x36);
// Pages whose images are kept: the band and one more viewport height each way.
constexpr double kKeepAbove = 2;
constexpr double kKeepBelow = 3;
// Glyphs whose tops are this close (page units) share a line for the order.
constexpr double kSameLine = 4;

QRectF toRect(const PdfTextRect& r) {
    return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
}

// Distance from p to the interval, 0 inside it: for p = 5 and 8 to 12 it is 3.
double axisDistance(double p, double lo, double hi) {
    return p < lo ? lo - p : (p > hi ? p - hi : 0);
}

} // namespace

PdfPageView::PdfPageView(PdfViewportController* controller, ErrorCallback onPdfError,
                         QWidget* parent, QThreadPool* pool)
    : QWidget(parent), onPdfError_(std::move(onPdfError)),
      renderer_(new PdfPageRenderer(pool, this)) {
    // The copy shortcut reaches keyPressEvent() only while the widget has the focus, which a click
    // gives it.
    setFocusPolicy(Qt::ClickFocus);
    // paintEvent() fills the whole rectangle itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setController(controller);
    connect(renderer_, &PdfPageRenderer::opened, this, [this] {
        // Requests made before the document was there were turned away by renderVisiblePages(), so
        // the pages are asked for now.
        renderVisiblePages();
        update();
    });
    connect(renderer_, &PdfPageRenderer::openFailed, this, [this](const PdfPageFailure& failure) {
        // File system failures are painted in the view but not passed to the callback.
        if (failure.pdfError && onPdfError_)
            onPdfError_(failure.text);
        update();
    });
    // A repaint is enough, as the renderer starts the next wanted page by itself.
    connect(renderer_, &PdfPageRenderer::pageReady, this, [this](int) { update(); });
    connect(renderer_, &PdfPageRenderer::pageFailed, this,
            [this](int, const PdfPageFailure& failure) {
                if (failure.pdfError && onPdfError_)
                    onPdfError_(failure.text);
                update();
            });
    updateCursor();
}

PdfPageView::~PdfPageView() = default;

void PdfPageView::setController(PdfViewportController* controller) {
    if (controller_ == controller)
        return;
    // Removes just the connections from the old controller to this view; other receivers of that
    // controller keep theirs.
    if (controller_)
        disconnect(controller_, nullptr, this, nullptr);
    controller_ = controller;
    if (controller_) {
        connect(controller_, &PdfViewportController::changed, this,
                &PdfPageView::onViewportChanged);
        // No widget has a size of -1, so the next reportViewport() can't take the size for
        // unchanged and passes it to the new controller.
        lastWidth_ = lastHeight_ = -1;
        // The new controller has not been given this column's page tops and content size yet.
        if (hasInputs_)
            layoutPageColumn();
        reportViewport();
    }
}

void PdfPageView::setInputs(const Inputs& inputs) {
    const bool first = !hasInputs_;
    // A copy, because inputs_ is overwritten before the comparisons: the layout functions called
    // below read the new values from it.
    const Inputs previous = inputs_;
    inputs_ = inputs;
    hasInputs_ = true;
    if (first || previous.path != inputs.path) {
        // The glyphs belong to the old file, and the selection's indexes are meaningless without
        // them.
        clearPageSelection();
        glyphs_.clear();
        glyphStamp_.reset();
        // Has to precede reportViewport(), which works out the fit zoom from the content width set
        // here.
        layoutPageColumn();
        lastWidth_ = lastHeight_ = -1;
        reportViewport();
        // The pages of the new file are requested once the renderer reports it as opened.
        renderer_->open(inputs.path);
    } else if (previous.pageSizes != inputs.pageSizes || previous.pageCount != inputs.pageCount) {
        // Same file with other page sizes: the document stays open and its rendered pages remain,
        // only the layout is redone.
        layoutPageColumn();
        lastWidth_ = lastHeight_ = -1;
        reportViewport();
        // reportViewport() does nothing while the widget is hidden, so the request is made here as
        // well.
        renderVisiblePages();
    }
    if (previous.viewMode == PdfViewMode::select && inputs.viewMode == PdfViewMode::pan)
        clearPageSelection();
    updateCursor();
    update();
}

void PdfPageView::layoutPageColumn() {
    if (!controller_)
        return;
    controller_->pageTops = pageTopsOf(inputs_.pageSizes, inputs_.pageCount);
    double y = PdfViewportController::kPageGap;
    // The gap comes from the controller while the page tops use the one in the geometry code. The
    // two must be equal, or the end of the content drifts away from the bottom of the last page.
    for (int i = 0; i < inputs_.pageCount; ++i)
        y += pageSizeAt(inputs_.pageSizes, i).height + PdfViewportController::kPageGap;
    controller_->contentHeight = y;
    controller_->contentWidth = widestPageWidth(inputs_.pageSizes, inputs_.pageCount);
}

void PdfPageView::reportViewport() {
    // A hidden widget may not have its final size; showEvent() reports again.
    if (!controller_ || !isVisible())
        return;
    const double w = width(), h = height();
    // Also keeps the fit zoom from being set again when nothing has changed.
    if (w == lastWidth_ && h == lastHeight_)
        return;
    lastWidth_ = w;
    lastHeight_ = h;
    controller_->setViewport(w, h);
    // The zoom at which the widest page fills the width: 1190 pixels for 595 units give 2, before
    // the limits apply. Without a content width it is 1.
    const double fit = controller_->contentWidth > 0 ? std::clamp(w / controller_->contentWidth,
                                                                  PdfViewportController::kMinZoom,
                                                                  PdfViewportController::kMaxZoom)
                                                     : 1;
    controller_->setFitZoom(fit);
    controller_->reclamp();
    renderVisiblePages();
}

void PdfPageView::onViewportChanged() {
    renderVisiblePages();
    update();
}

// The band is the viewport plus one viewport height above and one below, so that pages are ready
// shortly before they scroll in.
std::vector<int> PdfPageView::pagesInBand() const {
    std::vector<int> out;
    if (!controller_ || controller_->viewportHeight() <= 0 || controller_->zoom() <= 0)
        return out;
    const double top = controller_->contentOffsetY();
    // The viewport height in page units: 800 pixels at zoom 2 show 400 units.
    const double span = controller_->viewportHeight() / controller_->zoom();
    const auto& tops = controller_->pageTops;
    // Bounded by both counts, because the controller's tops and the page count are held
    // separately.
    for (int i = 0; i < inputs_.pageCount && i < int(tops.size()); ++i) {
        const double t = tops[size_t(i)];
        const double h = pageSizeAt(inputs_.pageSizes, i).height;
        // A page counts as soon as part of it touches the band. With top 1000 and span 400 the
        // band runs from 600 to 1800.
        if (t + h >= top - span && t <= top + 2 * span)
            out.push_back(i);
    }
    return out;
}

void PdfPageView::renderVisiblePages() {
    if (!controller_ || !renderer_->isOpen())
        return;
    // Without a height or a zoom there is no viewport to fill, and the zoom is a divisor below.
    if (controller_->viewportHeight() <= 0 || controller_->zoom() <= 0)
        return;
    const double top = controller_->contentOffsetY();
    const double span = controller_->viewportHeight() / controller_->zoom();
    // The visible pages first, then those below, then those above.
    std::vector<int> visible, below, above;
    for (int i : pagesInBand()) {
        const double t = controller_->pageTops[size_t(i)];
        const double h = pageSizeAt(inputs_.pageSizes, i).height;
        if (t + h < top)
            above.push_back(i);
        else if (t > top + span)
            below.push_back(i);
        else
            visible.push_back(i);
    }
    // Collected from the top down, so the nearest page stands last; reversing turns 2, 3, 4 into
    // 4, 3, 2.
    std::reverse(above.begin(), above.end());
    std::vector<int> order = visible;
    order.insert(order.end(), below.begin(), below.end());
    order.insert(order.end(), above.begin(), above.end());
    // Wider than the band, so a short scroll back finds its images still there. With top 1000 and
    // span 400, pages touching 200 to 2200 are kept, against 600 to 1800 for rendering.
    QSet<int> keep;
    const auto& tops = controller_->pageTops;
    for (int i = 0; i < inputs_.pageCount && i < int(tops.size()); ++i) {
        const double t = tops[size_t(i)];
        const double h = pageSizeAt(inputs_.pageSizes, i).height;
        if (t + h >= top - kKeepAbove * span && t <= top + kKeepBelow * span)
            keep.insert(i);
    }
    // Rendered in device pixels: zoom 1.5 on a display with ratio 2 asks for 3 pixels per page
    // unit.
    renderer_->wantPages(order, keep, controller_->zoom() * devicePixelRatioF());
}

// Centres a page in the column: one 595 wide in a column of 800 starts at 102.5. buildGlyphs() and
// updateSelectionRects() use the same value in opposite directions, so they cancel out.
double PdfPageView::pageLeft(int page) const {
    const double width = controller_ ? controller_->contentWidth : 0;
    return (width - pageSizeAt(inputs_.pageSizes, page).width) / 2;
}

QString PdfPageView::statusTextOf(int page) const {
    if (renderer_->failure(page))
        return QStringLiteral("Could not render this page");
    return QStringLiteral("Rendering…");
}

void PdfPageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette& palette = paletteOf(this);
    painter.fillRect(rect(), palette.backgroundDeep);
    // A file that did not open has no pages to draw, so the message replaces the column.
    if (const auto& error = renderer_->openError()) {
        painter.setPen(kOpenErrorRed);
        painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("Could not load PDF: ") + error->text);
        return;
    }
    if (!controller_ || controller_->zoom() <= 0)
        return;
    const double zoom = controller_->zoom();
    const double top = controller_->contentOffsetY();
    const double span = height() / zoom;
    // The order matters: the offset is in pixels and must be applied before the scale. Everything
    // drawn after this is in page units.
    painter.translate(controller_->offset());
    painter.scale(zoom, zoom);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const auto& tops = controller_->pageTops;
    for (int i = 0; i < inputs_.pageCount && i < int(tops.size()); ++i) {
        const double t = tops[size_t(i)];
        const PdfPageSize size = pageSizeAt(inputs_.pageSizes, i);
        // Pages fully above or below the viewport are skipped; unlike the band, this has no
        // margin.
        if (t + size.height < top || t > top + span)
            continue;
        paintPage(painter, i, QRectF(pageLeft(i), t, size.width, size.height));
    }
}

void PdfPageView::paintPage(QPainter& painter, int page, const QRectF& box) const {
    const AppPalette& palette = paletteOf(this);
    painter.save();
    // From here the page's corner is the origin, which is what the highlight and selection
    // rectangles are relative to.
    painter.translate(box.topLeft());
    const QRectF pageRect(0, 0, box.width(), box.height());
    painter.fillRect(pageRect, Qt::white);
    const PdfPageRenderer::Page* rendered = renderer_->page(page);
    if (rendered && !rendered->image.isNull()) {
        // The image is stretched to the page whatever its scale, so after a zoom the old one still
        // fills the page until a sharper one arrives.
        painter.drawImage(pageRect, rendered->image);
    } else {
        // Reached both when the page was never rendered and when its image has been dropped.
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(renderer_->failure(page) ? kFailureAmber : palette.textMuted);
        // The margins take 24 units; a narrower page would otherwise get a negative width.
        const QRectF textBox(12, 0, std::max(0.0, box.width() - 24), box.height());
        painter.drawText(textBox, Qt::AlignCenter | Qt::TextWordWrap, statusTextOf(page));
    }
    QPen border(palette.border);
    border.setWidthF(0.5);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(pageRect);

    QColor selection = palette.accent;
    selection.setAlphaF(0.3f);
    // value() yields an empty list for a page without selection and, unlike operator[], adds no
    // entry. Drawn over the image, so the colour has to be translucent to leave the text readable.
    for (const QRectF& r : selectionRects_.value(page))
        painter.fillRect(r, selection);
    QColor fill = palette.modifiedBackground;
    fill.setAlphaF(0.55f);
    QColor stroke = palette.modifiedStrong;
    stroke.setAlphaF(0.75f);
    QPen outline(stroke);
    outline.setWidthF(0.75);
    for (const QRectF& r : inputs_.highlights.value(page)) {
        // Two units of margin keep the outline off the glyphs.
        const QRectF grown = r.adjusted(-2, -2, 2, 2);
        painter.fillRect(grown, fill);
        painter.setPen(outline);
        painter.drawRect(grown);
    }
    painter.restore();
}

void PdfPageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reportViewport();
}

// Sizes received while hidden were ignored by reportViewport(), so the first report often happens
// here.
void PdfPageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reportViewport();
}

void PdfPageView::wheelEvent(QWheelEvent* event) {
    if (!controller_)
        return;
    // Positive amounts scroll down (towards the end of the document).
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    // Touchpads give exact pixels, which are preferred; a plain wheel gives angles of 120 per
    // notch. A notch of -120 becomes 60 pixels downwards. The horizontal value steps in when the
    // vertical one is 0.
    double amount = !pixels.isNull()
                        ? -double(pixels.y() ? pixels.y() : pixels.x())
                        : -double(angle.y() ? angle.y() : angle.x()) / 120 * kWheelNotchPixels;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers.testFlag(Qt::ControlModifier)) {
        // Scrolling down zooms out and scrolling up zooms in by the inverse factor, so one notch
        // each way returns to the same zoom unless a limit intervenes.
        const double factor = amount >= 0 ? 1 / kWheelZoomStep : kWheelZoomStep;
        controller_->zoomAround(controller_->zoom() * factor, event->position());
    } else if (modifiers.testFlag(Qt::ShiftModifier)) {
        // Shift turns the wheel's movement into a sideways one.
        controller_->panBy(QPointF(-amount, 0));
    } else {
        controller_->panBy(QPointF(0, -amount));
    }
    event->accept();
}

void PdfPageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // In select mode this stays the position of the press, since mouseMoveEvent() updates it only
    // when panning. mouseReleaseEvent() relies on that to recognise a click.
    lastDrag_ = event->position();
    dragging_ = true;
    if (inputs_.viewMode == PdfViewMode::select && controller_) {
        // Cleared first, because buildGlyphs() may replace the list that the selection's indexes
        // point into.
        clearPageSelection();
        // Built on a press rather than when pages arrive, and not again during the drag, so the
        // indexes stay valid until the button is released.
        buildGlyphs();
        if (!glyphs_.empty()) {
            const int k = nearestGlyph(controller_->toContent(event->position()));
            selectionStart_ = selectionEnd_ = k;
            updateSelectionRects();
        }
    } else {
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void PdfPageView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !controller_)
        return;
    if (inputs_.viewMode == PdfViewMode::pan) {
        // The movement since the last event, not since the press, because panBy() is given steps.
        const QPointF delta = event->position() - lastDrag_;
        lastDrag_ = event->position();
        controller_->panBy(delta);
    } else if (!glyphs_.empty() && selectionStart_) {
        const int k = nearestGlyph(controller_->toContent(event->position()));
        // Many moves stay on the same glyph; rebuilding the rectangles for those would change
        // nothing.
        if (k != selectionEnd_) {
            selectionEnd_ = k;
            updateSelectionRects();
        }
    }
    event->accept();
}

void PdfPageView::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    // A press without a move selects one glyph at most; a click means none.
    if (inputs_.viewMode == PdfViewMode::select && selectionStart_ &&
        selectionStart_ == selectionEnd_ && event->position() == lastDrag_)
        clearPageSelection();
    // Brings back the open hand after a pan had closed it.
    updateCursor();
    event->accept();
}

void PdfPageView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_C && event->modifiers().testFlag(Qt::ControlModifier)) {
        const QString text = selectedText();
        // Without selected text the shortcut is left unaccepted, so a parent can handle it.
        if (!text.isEmpty()) {
            QApplication::clipboard()->setText(text);
            event->accept();
            return;
        }
    }
    event->ignore();
    QWidget::keyPressEvent(event);
}

void PdfPageView::updateCursor() {
    setCursor(inputs_.viewMode == PdfViewMode::select ? Qt::IBeamCursor : Qt::OpenHandCursor);
}

void PdfPageView::buildGlyphs() {
    // The stamp changes when a page's text arrives or a file is opened; until then the list is
    // reused. An empty list is always built again.
    if (!glyphs_.empty() && glyphStamp_ == renderer_->linesStamp())
        return;
    glyphs_.clear();
    const auto& tops = controller_ ? controller_->pageTops : std::vector<double>{};
    for (int page = 0; page < inputs_.pageCount; ++page) {
        const PdfPageRenderer::Page* rendered = renderer_->page(page);
        // Text exists only for pages rendered so far, so a selection can't reach into pages that
        // have not been.
        if (!rendered || !rendered->hasLines)
            continue;
        const double left = pageLeft(page);
        const double top = page < int(tops.size()) ? tops[size_t(page)] : 0;
        std::vector<SelectableGlyph> pageGlyphs;
        for (const PdfTextLine& line : rendered->lines) {
            // One rectangle per character allows selecting single characters. If the counts
            // differ, they can't be matched up, and the whole line becomes one selectable piece.
            if (!line.charRects.empty() && int(line.charRects.size()) == line.text.size()) {
                for (qsizetype c = 0; c < line.text.size(); ++c)
                    pageGlyphs.push_back({QString(line.text[c]),
                                          toRect(line.charRects[size_t(c)]).translated(left, top),
                                          page});
            } else {
                pageGlyphs.push_back({line.text, toRect(line.bounds).translated(left, top), page});
            }
        }
        // Reading order: lines from the top (tops within 4 units share a
        // line), each from the left. Sorting by tops first and then cutting
        // lines keeps the order a strict one, which a comparison that treats
        // "close" tops as equal would not be.
        std::stable_sort(pageGlyphs.begin(), pageGlyphs.end(),
                         [](const SelectableGlyph& a, const SelectableGlyph& b) {
                             return a.rect.top() < b.rect.top();
                         });
        size_t start = 0;
        // Each run is measured from its first top, not from the neighbour, so a slanted row can't
        // chain on without end. Tops 100, 103 and 105 give a line of the first two, as 105 is 5
        // away from 100.
        while (start < pageGlyphs.size()) {
            size_t end = start + 1;
            while (end < pageGlyphs.size() &&
                   pageGlyphs[end].rect.top() - pageGlyphs[start].rect.top() <= kSameLine)
                ++end;
            std::stable_sort(pageGlyphs.begin() + qsizetype(start),
                             pageGlyphs.begin() + qsizetype(end),
                             [](const SelectableGlyph& a, const SelectableGlyph& b) {
                                 return a.rect.left() < b.rect.left();
                             });
            start = end;
        }
        // Pages are appended in ascending order, so a higher index means later in the document,
        // across pages too.
        glyphs_.insert(glyphs_.end(), pageGlyphs.begin(), pageGlyphs.end());
    }
    glyphStamp_ = renderer_->linesStamp();
}

// Returns 0 for an empty list, which is no valid index; the mouse handlers check for glyphs before
// calling.
int PdfPageView::nearestGlyph(QPointF p) const {
    int best = 0;
    double bestDistance = -1;
    for (size_t i = 0; i < glyphs_.size(); ++i) {
        const QRectF& r = glyphs_[i].rect;
        const double dx = axisDistance(p.x(), r.left(), r.right());
        const double dy = axisDistance(p.y(), r.top(), r.bottom());
        // Squared distances order the same way as real ones and need no root. On a tie the earlier
        // glyph wins.
        const double d = dx * dx + dy * dy;
        if (bestDistance < 0 || d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
        // Nothing can be nearer than a glyph that contains the point.
        if (d == 0)
            break;
    }
    return best;
}

// Either order of the two is accepted, but neither may be negative: the loops over the range check
// only its upper end.
void PdfPageView::selectGlyphs(int start, int end) {
    selectionStart_ = start;
    selectionEnd_ = end;
    updateSelectionRects();
}

void PdfPageView::updateSelectionRects() {
    selectionRects_.clear();
    if (selectionStart_ && selectionEnd_) {
        // Dragging backwards leaves the end before the start; from 12 to 5 selects 5 to 12, both
        // included.
        const int from = std::min(*selectionStart_, *selectionEnd_);
        const int to = std::max(*selectionStart_, *selectionEnd_);
        const auto& tops = controller_ ? controller_->pageTops : std::vector<double>{};
        for (int i = from; i <= to && i < int(glyphs_.size()); ++i) {
            const SelectableGlyph& g = glyphs_[size_t(i)];
            const double top = g.pageIndex < int(tops.size()) ? tops[size_t(g.pageIndex)] : 0;
            // Takes the page's position off again, since paintPage() draws relative to the page's
            // corner.
            selectionRects_[g.pageIndex].push_back(g.rect.translated(-pageLeft(g.pageIndex), -top));
        }
    }
    update();
}

void PdfPageView::clearPageSelection() {
    // Saves a repaint when there is nothing to clear.
    if (!selectionStart_ && !selectionEnd_ && selectionRects_.isEmpty())
        return;
    selectionStart_.reset();
    selectionEnd_.reset();
    selectionRects_.clear();
    update();
}

QString PdfPageView::selectedText() const {
    if (!selectionStart_ || !selectionEnd_)
        return {};
    const int from = std::min(*selectionStart_, *selectionEnd_);
    const int to = std::max(*selectionStart_, *selectionEnd_);
    QString out;
    const SelectableGlyph* previous = nullptr;
    for (int i = from; i <= to && i < int(glyphs_.size()); ++i) {
        const SelectableGlyph& g = glyphs_[size_t(i)];
        if (previous) {
            // Breaks and spaces are inferred from the distance to the previous glyph, measured by
            // its height. At a height of 10, tops more than 6 apart start a new line and a
            // sideways gap above 5 becomes a space. Glyphs on different pages get a line break in
            // any case.
            const double h = previous->rect.height();
            if (g.pageIndex != previous->pageIndex)
                out += u'\n';
            else if (std::abs(g.rect.top() - previous->rect.top()) > 0.6 * h)
                out += u'\n';
            else if (g.rect.left() - previous->rect.right() > 0.5 * h)
                out += u' ';
        }
        if (!g.text.isEmpty())
            out += g.text;
        previous = &g;
    }
    return out;
}

} // namespace kestrany
