/*
 * Lays header chips over the two text panes, right-aligned, with the header of the section at the
 * top of the view pinned there. StickyHeaderOverlay::setContent caches the header positions in
 * content pixels, and setScroll moves the view over them. For a repaint, placeStickyChips turns
 * both into overlay positions, chipRects narrows each chip until it starts beyond the text beside
 * it, and StickyHeaderChip paints what still has room. Chip sizes and painting use the same fonts
 * and paddings, so a change to one of these sums has to be made in the others too.
 */
#include "views/text/sticky_headers.h"

#include "ui/views/palette.h"
#include "views/text/line_painting.h"
#include "views/text/text_localizations.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace kestrany {

namespace {

constexpr double kStripWidth = 60.0; // the centre strip between the panes
constexpr double kChipRadius = 4.0;
constexpr double kChipPadding = 6.0;
constexpr double kChipGap = 6.0;
constexpr double kBadgePadding = 4.0;
constexpr double kSurfaceOpacity = 0.94;
constexpr double kBorderOpacity = 0.45;
constexpr double kBadgeOpacity = 0.4;
constexpr double kShadowOpacity = 0.18;
// Serves as the number of shadow outlines and as the divisor of their opacity, so a larger value
// spreads the shadow wider without making it much darker.
constexpr double kShadowBlur = 4.0;
constexpr double kNameShare = 2.0; // of the free width, against 1 share for the labels
constexpr double kLetterSpacing = 0.4;

QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool italic = false) {
    QFont font = lineFont(pixelSize);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

// The letter spacing widens the text, so the badges have to be measured with this font and not
// with plain monoFont.
QFont badgeFont() {
    QFont font = monoFont(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kLetterSpacing);
    return font;
}

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QString kindWord(EntityKind kind) {
    switch (kind) {
    case EntityKind::function:
        return QStringLiteral("fn");
    case EntityKind::class_:
        return QStringLiteral("class");
    case EntityKind::enum_:
        return QStringLiteral("enum");
    case EntityKind::import:
        return QStringLiteral("import");
    case EntityKind::variable:
        return QStringLiteral("var");
    case EntityKind::constant:
        return QStringLiteral("const");
    case EntityKind::typeAlias:
        return QStringLiteral("type");
    case EntityKind::annotation:
        return QStringLiteral("decorator");
    case EntityKind::other:
        return QStringLiteral("entity");
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; this
    // return is for values outside the enum.
    return QStringLiteral("entity");
}

QColor statusColour(DiffStatus status, const AppPalette& palette) {
    switch (status) {
    case DiffStatus::same:
        return palette.textMuted;
    case DiffStatus::added:
        return palette.addedText;
    case DiffStatus::removed:
        return palette.removedText;
    case DiffStatus::modified:
        return palette.modifiedText;
    case DiffStatus::moved:
        return palette.movedStrong;
    }
    return palette.textMuted;
}

// An empty result means no labels, and callers then leave out the gap as well. The labels a and b
// give "≡ a, b".
QString labelsText(const DiffLine& header) {
    if (!header.normalisationLabels || header.normalisationLabels->isEmpty())
        return {};
    return QStringLiteral("≡ ") + header.normalisationLabels->join(QStringLiteral(", "));
}

} // namespace

// Left edge of a chip of the greatest width, the furthest left a chip would want to begin. In a
// very narrow overlay the right limit could fall below the left one, and std::clamp needs them in
// order, hence the max for high.
double stickyChipLeft(const StickyGeometry& g) {
    const double low = g.leftInset + kStickyBandInset;
    const double high = std::max(low, g.width - g.rightInset - kStickyBandInset);
    return std::clamp(g.width - g.rightInset - kStickyBandInset - kStickyChipMaxWidth, low, high);
}

// A quick estimate for fading: text width is the character count times an average character width,
// not a measurement, and the chip is taken at its greatest width. With cw 8, a line of 20
// characters scrolled 16 px sideways ends 144 px after the text start. An absent or empty side
// covers nothing.
bool chipCoversText(const DiffLine& row, const StickyGeometry& g) {
    const double cx = stickyChipLeft(g);
    // The panes share equally what the insets and the centre strip leave: 1000 px with insets of
    // 20 gives (1000 - 40 - 60) / 2 = 450 each, and the right pane begins at 530. textRight and
    // chipRects repeat this sum and must agree with it.
    const double pw = (g.width - g.leftInset - g.rightInset - kStripWidth) / 2;
    const double lx = g.leftInset;
    const double rx = g.leftInset + pw + kStripWidth;
    const double cw = g.fontSize * kCharWidthFactor;
    if (row.rightContent && !row.rightContent->isEmpty() &&
        rx + kTextStart + row.rightContent->size() * cw - g.rightHOffset > cx)
        return true;
    // A chip that begins in the strip or in the right pane cannot reach the left pane's text.
    if (cx >= lx + pw)
        return false;
    return row.leftContent && !row.leftContent->isEmpty() &&
           cx < lx + kTextStart + row.leftContent->size() * cw - g.leftHOffset;
}

// Needs items in ascending y, since both loops stop at the first item past their limit. The last
// header at or above the top of the view is the current one and is pinned at 0; those below it
// keep their own places. With headers at 0, 200 and 500 and a scroll of 250, j is 2, item 1 is
// pinned, item 2 sits at 250 and item 0 is left out.
std::vector<StickyChipPlacement> placeStickyChips(const std::vector<StickyHeaderItem>& items,
                                                  const DiffRows& rows, double scrollOffset,
                                                  const StickyGeometry& g) {
    std::vector<StickyChipPlacement> placements;
    const int count = int(items.size());
    // Stays at count when every header has passed the top; the last one is then current.
    int j = count;
    for (int i = 0; i < count; ++i) {
        // The half pixel of tolerance lets a header that sits just below the top through a
        // fractional scroll count as having arrived.
        if (items[size_t(i)].y > scrollOffset + 0.5) {
            j = i;
            break;
        }
    }
    // With j at 0 no header has reached the top: the loop starts at item 0 and none is pinned,
    // since i never equals -1.
    for (int i = std::max(j - 1, 0); i < count; ++i) {
        const double top = items[size_t(i)].y - scrollOffset;
        if (top >= g.height)
            break;
        const bool current = i == j - 1;
        double p = top;
        if (current) {
            p = 0;
            if (i + 1 < count) {
                const double nextTop = items[size_t(i) + 1].y - scrollOffset;
                // The next header pushes the pinned one out upwards. When it is 5 px from the top,
                // p is 5 - kStickyChipHeight, so just the lowest 5 px of the pinned chip remain
                // and the two never overlap.
                if (nextTop < kStickyChipHeight)
                    p = nextTop - kStickyChipHeight;
            }
        }
        if (p + kStickyChipHeight <= 0)
            continue;
        const int firstRow = items[size_t(i)].firstRow;
        // A pinned chip is never faded, and a firstRow outside rows counts as covering nothing.
        const bool faded = !current && firstRow >= 0 && size_t(firstRow) < rows.size() &&
                           chipCoversText(rows[size_t(firstRow)], g);
        placements.push_back({i, p, current, faded});
    }
    return placements;
}

// --- StickyHeaderChip ------------------------------------------------------------

StickyHeaderChip::StickyHeaderChip(const DiffLine& header, const AppPalette& palette,
                                   const AppLocalizations& texts, bool pinned)
    : header_(header), palette_(palette), texts_(texts), pinned_(pinned) {}

// Empty when the header has no entity kind; width, minimumWidth and paint then drop the badge
// together with its padding and gap.
QString StickyHeaderChip::kindLabel() const {
    return header_.entityKind ? kindWord(*header_.entityKind).toUpper() : QString();
}

QString StickyHeaderChip::statusLabel() const {
    switch (header_.status) {
    case DiffStatus::same:
        return texts_.sameBadge();
    case DiffStatus::added:
        return texts_.rightOnlyCaps();
    case DiffStatus::removed:
        return texts_.leftOnlyCaps();
    case DiffStatus::modified:
        return texts_.modifiedBadge();
    case DiffStatus::moved:
        return texts_.movedBadge() + QStringLiteral(" ↕");
    }
    return {};
}

// Adds up the parts in the order paint draws them, each optional part bringing its own trailing
// gap. A kind of 20 px, a name of 80, no labels and a status of 30 make 6 + (20 + 8 + 6) + (80 +
// 6) + (30 + 6) = 162. Past the cap, paint shortens the name and the labels.
double StickyHeaderChip::width() const {
    double w = kChipPadding;
    const QString kind = kindLabel();
    if (!kind.isEmpty())
        w += QFontMetricsF(badgeFont()).horizontalAdvance(kind) + 2 * kBadgePadding + kChipGap;
    if (header_.declarationName)
        w += QFontMetricsF(monoFont(11, QFont::DemiBold))
                 .horizontalAdvance(*header_.declarationName) +
             kChipGap;
    const QString labels = labelsText(header_);
    if (!labels.isEmpty())
        w += QFontMetricsF(monoFont(10, QFont::Normal, true)).horizontalAdvance(labels) + kChipGap;
    w += QFontMetricsF(badgeFont()).horizontalAdvance(statusLabel()) + kChipPadding;
    return std::min(w, kStickyChipMaxWidth);
}

// Room for the kind badge and the status alone, the parts that do not give way; in the example at
// width this is 12 + 30 + 34 = 76. It is the same sum as fixed in paint, and chipRects drops a
// chip that would get less.
double StickyHeaderChip::minimumWidth() const {
    const QFontMetricsF badge(badgeFont());
    double w = 2 * kChipPadding + badge.horizontalAdvance(statusLabel());
    const QString kind = kindLabel();
    if (!kind.isEmpty())
        w += badge.horizontalAdvance(kind) + 2 * kBadgePadding + kChipGap;
    return std::min(w, kStickyChipMaxWidth);
}

void StickyHeaderChip::paint(QPainter& painter, const QRectF& band, double opacity) const {
    const double w = std::min(width(), band.width());
    if (w <= 0)
        return;
    // The chip keeps to the right end of the band and is centred in its height, so a band wider
    // than the chip leaves its spare room on the left.
    const QRectF chip(band.right() - w, band.top() + (band.height() - kStickyChipHeight) / 2, w,
                      kStickyChipHeight);
    const QColor group = groupColour(header_.groupId.value_or(0));
    painter.save();
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (pinned_) {
        // A soft shadow 1 px down: a few widening, fading outlines.
        for (int i = 1; i <= int(kShadowBlur); ++i) {
            // The outlines grow by 0.5, 1, 1.5 and 2 px at an opacity of 0.045 each. Near the chip
            // all four overlap, at the rim there is one, and that makes the fade.
            const double grow = i / 2.0;
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(Qt::black, kShadowOpacity / kShadowBlur));
            painter.drawRoundedRect(chip.translated(0, 1).adjusted(-grow, -grow, grow, grow),
                                    kChipRadius + grow, kChipRadius + grow);
        }
    }
    painter.setPen(QPen(withOpacity(group, kBorderOpacity), 1.0));
    painter.setBrush(withOpacity(palette_.surface, kSurfaceOpacity));
    // Drawn half a pixel inside, so the 1 px border stays within the chip.
    painter.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    // Set only after the shadow, which lies outside the chip and would be cut off. The restore at
    // the end removes the clip.
    painter.setClipRect(chip);

    const QFont badge = badgeFont();
    const QFont name = monoFont(11, QFont::DemiBold);
    const QFont labelFont = monoFont(10, QFont::Normal, true);
    const QString kind = kindLabel();
    const QString status = statusLabel();
    const QString labels = labelsText(header_);

    double fixed = 2 * kChipPadding + QFontMetricsF(badge).horizontalAdvance(status);
    if (!kind.isEmpty())
        fixed += QFontMetricsF(badge).horizontalAdvance(kind) + 2 * kBadgePadding + kChipGap;
    // What is left for the name and the labels. It can not go below 0, even when the band is
    // narrower than the fixed parts.
    const double freeWidth = std::max(0.0, chip.width() - fixed);
    const double nameWanted =
        header_.declarationName
            ? QFontMetricsF(name).horizontalAdvance(*header_.declarationName) + kChipGap
            : 0;
    const double labelsWanted =
        labels.isEmpty() ? 0 : QFontMetricsF(labelFont).horizontalAdvance(labels) + kChipGap;
    double nameWidth = nameWanted;
    double labelsWidth = labelsWanted;
    if (nameWanted + labelsWanted > freeWidth) {
        // Two shares for the name, one for the labels; a share not needed goes to the other.
        labelsWidth = std::min(labelsWanted, freeWidth / (kNameShare + 1));
        // With 90 px free, a name wanting 100 and labels wanting 50, the labels are held to 30 and
        // the name gets 60.
        nameWidth = std::min(nameWanted, freeWidth - labelsWidth);
        // Gives the labels what a short name leaves. With 90 px free, a name wanting 40 and labels
        // wanting 80, the labels start at 30, the name takes its 40 and the labels end up with 50.
        labelsWidth = std::min(labelsWanted, freeWidth - nameWidth);
    }

    double x = chip.left() + kChipPadding;
    // Draws at the current x, captured by reference, and does not move it: each caller adds the
    // width of its part afterwards. A share smaller than the gap makes width negative, so the
    // elision gets at least 0.
    const auto text = [&](const QFont& font, const QColor& colour, const QString& s, double width) {
        painter.setFont(font);
        painter.setPen(colour);
        const QString shown =
            QFontMetricsF(font).elidedText(s, Qt::ElideRight, std::max(0.0, width));
        painter.drawText(QRectF(x, chip.top(), width, chip.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
    };
    if (!kind.isEmpty()) {
        const double kw = QFontMetricsF(badge).horizontalAdvance(kind) + 2 * kBadgePadding;
        const QRectF pill(x, chip.top() + 3, kw, chip.height() - 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(group, kBadgeOpacity));
        painter.drawRoundedRect(pill, 2, 2);
        painter.setFont(badge);
        painter.setPen(palette_.text);
        painter.drawText(pill, Qt::AlignCenter, kind);
        x += kw + kChipGap;
    }
    if (header_.declarationName && nameWidth > 0) {
        // The share includes the gap after the name, so the text itself gets that much less.
        text(name, palette_.text, *header_.declarationName, nameWidth - kChipGap);
        x += nameWidth;
    }
    if (!labels.isEmpty() && labelsWidth > 0) {
        text(labelFont, palette_.textMuted, labels, labelsWidth - kChipGap);
        x += labelsWidth;
    }
    // Follows directly on the parts before it. In a chip as wide as width asks for, it therefore
    // ends one padding short of the right edge. The extra pixel leaves the elision some slack, so
    // rounding does not cut the word.
    text(badge, statusColour(header_.status, palette_), status,
         QFontMetricsF(badge).horizontalAdvance(status) + 1);
    painter.restore();
}

// --- StickyHeaderOverlay ----------------------------------------------------------

StickyHeaderOverlay::StickyHeaderOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stickyHeaderOverlay"));
    // Every press, wheel and hover belongs to the panes under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing is filled behind the chips, so the panes stay visible around them.
    setAttribute(Qt::WA_NoSystemBackground);
}

// Takes over the insets, offsets and font size on every call, but lays the headers out again only
// when something that moves them has changed. A null rows leaves no headers.
void StickyHeaderOverlay::setContent(const TextViewModel& model, SharedRows rows, double fontSize,
                                     double leftInset, double rightInset, double leftHOffset,
                                     double rightHOffset) {
    // While wrapping, an edit can change a row's height without changing the
    // rows or the view rows: the layout is compared too.
    const auto sameTops = [&] {
        if (model.wrapColumns() <= 0)
            return true;
        // There is one top more than there are view rows, the last being the end of the content.
        // textRight relies on the same count.
        if (viewRowTops_.size() != size_t(model.viewRowCount()) + 1)
            return false;
        for (size_t k = 0; k < viewRowTops_.size(); ++k)
            if (viewRowTops_[k] != model.viewRowTop(int(k)))
                return false;
        return true;
    };
    // sameTops stands last because it walks every view row while wrapping; the comparisons before
    // it can settle the answer first.
    const bool sameItems = rows == rows_ && model.lineRowHeight() == lineRowHeight_ &&
                           model.wrapColumns() == wrapColumns_ && model.viewRows() == viewRows_ &&
                           sameTops();
    fontSize_ = fontSize;
    leftInset_ = leftInset;
    rightInset_ = rightInset;
    leftHOffset_ = leftHOffset;
    rightHOffset_ = rightHOffset;
    if (!sameItems) {
        rows_ = std::move(rows);
        viewRows_ = model.viewRows();
        lineRowHeight_ = model.lineRowHeight();
        wrapColumns_ = model.wrapColumns();
        viewRowTops_.resize(viewRows_.size() + 1);
        // Runs one past the last view row on purpose, to fetch the closing entry.
        for (size_t k = 0; k <= viewRows_.size(); ++k)
            viewRowTops_[k] = model.viewRowTop(int(k));
        // Lays the headers out as if every view row were one line high, which holds only without
        // wrapping.
        items_ = rows_ ? layoutStickyHeaders(viewRows_, *rows_, lineRowHeight_)
                       : std::vector<StickyHeaderItem>{};
        // Wrapped rows are taller than one line: the chips sit at the rows'
        // real tops.
        if (wrapColumns_ > 0)
            for (StickyHeaderItem& item : items_)
                item.y = model.viewRowTop(model.viewRowOfRow(item.firstRow));
    }
    // Also needed when the items are the same, since the insets, offsets and font size decide
    // where the chips may begin.
    update();
}

// The offset is a vertical one, in the same content pixels as the items' y. An unchanged value
// causes no repaint.
void StickyHeaderOverlay::setScroll(double leftOffset) {
    if (leftOffset == offset_)
        return;
    offset_ = leftOffset;
    update();
}

// Hides QWidget::geometry inside this class. The values are given by position, so their order has
// to follow the fields of StickyGeometry.
StickyGeometry StickyHeaderOverlay::geometry() const {
    return {double(width()), double(height()), leftInset_,   rightInset_,
            fontSize_,       leftHOffset_,     rightHOffset_};
}

// Worked out anew on each call from the cached state; the same state gives the same chips in the
// same order.
std::vector<StickyChipPlacement> StickyHeaderOverlay::placements() const {
    if (!rows_ || items_.empty())
        return {};
    return placeStickyChips(items_, *rows_, offset_, geometry());
}

// Right end of the longest text of one pane between two heights of the overlay, in overlay pixels.
// A stretch without text gives the pane's text start, which chipRects relies on to recognise an
// empty right pane.
double StickyHeaderOverlay::textRight(bool isLeft, double top, double bottom) const {
    const StickyGeometry g = geometry();
    const double paneWidth = (g.width - g.leftInset - g.rightInset - kStripWidth) / 2;
    const double paneLeft = isLeft ? g.leftInset : g.leftInset + paneWidth + kStripWidth;
    const double textStart = paneLeft + kTextStart;
    const double hOffset = isLeft ? g.leftHOffset : g.rightHOffset;
    if (!rows_ || viewRows_.empty() || viewRowTops_.size() != viewRows_.size() + 1)
        return textStart;
    const QFontMetricsF metrics(lineFont(fontSize_));
    double right = textStart;
    const double from = offset_ + top;
    const double to = offset_ + bottom;
    // Finds the view row that contains from by stepping back from the first one that begins after
    // it; the closing entry is left out of the search. With tops 0, 20, 40 and 60 and from at 25,
    // the search stops at 40 and k becomes 1. The max keeps k at 0 when from lies above the first
    // row.
    auto it = std::upper_bound(viewRowTops_.begin(), viewRowTops_.end() - 1, from);
    size_t k = size_t(std::max<std::ptrdiff_t>(0, (it - viewRowTops_.begin()) - 1));
    // Takes in each row that begins above to, so a chip lying across two rows is checked against
    // both: with the tops above and to at 45, rows 1 and 2.
    for (; k < viewRows_.size() && viewRowTops_[k] < to; ++k) {
        const LineRow* line = std::get_if<LineRow>(&viewRows_[k]);
        if (!line)
            continue;
        const DiffLine& row = (*rows_)[size_t(line->row)];
        const std::optional<QString>& content = isLeft ? row.leftContent : row.rightContent;
        if (!content || content->isEmpty())
            continue;
        // Measured with the real font on the text as displayed, unlike the estimate in
        // chipCoversText. Text of 200 px scrolled 30 px sideways ends 170 px after the text start.
        double end = textStart + metrics.horizontalAdvance(displayedLine(*content)) - hOffset;
        if (wrapColumns_ > 0)
            end = std::min(end, paneLeft + paneWidth);
        right = std::max(right, end);
    }
    // Text running on beyond its pane is cut off at the edge, so it counts no further than that.
    return std::min(right, paneLeft + paneWidth);
}

// Returns one rectangle for each placement, in the same order; an empty one stands for a chip
// without room, so that paintEvent can pair the two lists by index. With bandRight at 970, a chip
// of 200 px would begin at 770; right-hand text ending at 800 moves it to 806 and leaves 164 px.
std::vector<QRectF> StickyHeaderOverlay::chipRects() const {
    std::vector<QRectF> rects;
    const std::vector<StickyChipPlacement> chips = placements();
    if (chips.empty())
        return rects;
    const AppPalette& palette = paletteOf(this);
    const AppLocalizations& texts = textLocalizations(this);
    const StickyGeometry g = geometry();
    const double paneWidth = (g.width - g.leftInset - g.rightInset - kStripWidth) / 2;
    const double rightPaneLeft = g.leftInset + paneWidth + kStripWidth;
    const double bandLeft = g.leftInset + kStickyBandInset;
    const double bandRight = std::max(bandLeft, g.width - g.rightInset - kStickyBandInset);
    for (const StickyChipPlacement& chip : chips) {
        // Two steps of lookup: the placement names an item, and the item names the row holding the
        // header's texts.
        const DiffLine& header = (*rows_)[size_t(items_[size_t(chip.item)].headerRow)];
        const StickyHeaderChip painted(header, palette, texts, chip.pinned);
        const double top = chip.y;
        const double bottom = chip.y + kStickyChipHeight;
        // The chip may begin no further left than the end of the text under
        // it: first the right pane's, then, for a chip reaching over the
        // strip, the left pane's.
        double left = std::max(bandLeft, bandRight - painted.width());
        const double rightText = textRight(false, top, bottom);
        // Exactly the text start means there is no text there, and such a pane must not hold the
        // chip back from reaching over the strip.
        if (rightText > rightPaneLeft + kTextStart)
            left = std::max(left, rightText + kChipGap);
        // Tested after the right pane has had its say, since its text may already have moved the
        // chip clear of the left pane.
        if (left < g.leftInset + paneWidth)
            left = std::max(left, textRight(true, top, bottom) + kChipGap);
        const double width = bandRight - left;
        // Below the minimum even the kind and the status would not fit, so the chip is left out
        // rather than cut.
        if (width < painted.minimumWidth() || width <= 0)
            rects.emplace_back();
        else
            rects.emplace_back(left, top, width, kStickyChipHeight);
    }
    return rects;
}

void StickyHeaderOverlay::paintEvent(QPaintEvent*) {
    const std::vector<StickyChipPlacement> chips = placements();
    if (chips.empty())
        return;
    // chipRects calls placements itself. Nothing changes the state in between, so rects[i] belongs
    // to chips[i].
    const std::vector<QRectF> rects = chipRects();
    QPainter painter(this);
    painter.setClipRect(rect());
    const AppPalette& palette = paletteOf(this);
    const AppLocalizations& texts = textLocalizations(this);
    for (size_t i = 0; i < chips.size(); ++i) {
        const StickyChipPlacement& chip = chips[i];
        // No room beside the text: the chip would cover code, so it waits
        // until the text under it is short enough.
        if (rects[i].isEmpty())
            continue;
        const DiffLine& header = (*rows_)[size_t(items_[size_t(chip.item)].headerRow)];
        // Built from the same header, palette and texts as the chip measured in chipRects, so the
        // rectangle suits what is drawn. Fading goes by the estimate for the widest chip, so a
        // chip can be faded although its rectangle clears the text.
        StickyHeaderChip(header, palette, texts, chip.pinned)
            .paint(painter, rects[i], chip.faded ? kStickyFadedOpacity : 1.0);
    }
}

} // namespace kestrany
