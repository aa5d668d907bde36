#pragma once

// The declaration headers of a semantic result pinned over the panes: each
// semantic group's header chip floats at the group's first text row and, once
// the pane has scrolled past that row, stays at the top edge until the next
// group's chip comes within one chip height and pushes it up.
//
// The overlay paints every chip itself (no widget per chip) and lets all
// pointer input through to the panes. Placement is a pure function so it can be
// tested without widgets. UI thread only.

#include "diff/diff_types.h"
#include "text/text_view_model.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <memory>
#include <vector>

class QPainter;

namespace kestrany {

struct AppPalette;
class AppLocalizations;

inline constexpr double kStickyChipHeight = 18.0;
inline constexpr double kStickyChipMaxWidth = 380.0;
inline constexpr double kStickyBandInset = 8.0;
inline constexpr double kStickyFadedOpacity = 0.18;

// What the overlay is laid over: its size, the minimap strips beside the panes
// (64 px each while shown, else 0), the font size and each pane's horizontal offset.
struct StickyGeometry {
    double width = 0;
    double height = 0;
    double leftInset = 0;
    double rightInset = 0;
    double fontSize = 13;
    double leftHOffset = 0;
    double rightHOffset = 0;
};

struct StickyChipPlacement {
    int item = 0; // index into the items
    double y = 0; // top of the chip in the overlay
    bool pinned = false;
    bool faded = false; // drawn at kStickyFadedOpacity
    friend bool operator==(const StickyChipPlacement&, const StickyChipPlacement&) = default;
};

// The left edge of the chip band's right-aligned 380 px: width − right inset −
// 8 − 380, clamped to the band.
double stickyChipLeft(const StickyGeometry& geometry);

// Whether a floating chip would lie over the text of row on either pane.
bool chipCoversText(const DiffLine& row, const StickyGeometry& geometry);

// The chips to draw at the left pane's scroll offset, in item order. The item
// before the first one below the top edge is the current group: pinned at 0, or
// pushed up by the next chip when that one is nearer than a chip height.
std::vector<StickyChipPlacement> placeStickyChips(const std::vector<StickyHeaderItem>& items,
                                                  const DiffRows& rows, double scrollOffset,
                                                  const StickyGeometry& geometry);

// The chip of one declaration header: the kind badge, the declaration's name,
// the normalisations ("≡ …") and the status word, on the surface colour with a
// border in the group colour; a shadow when pinned.
class StickyHeaderChip {
  public:
    StickyHeaderChip(const DiffLine& header, const AppPalette& palette,
                     const AppLocalizations& texts, bool pinned);

    double width() const; // as wide as the content, at most kStickyChipMaxWidth
    // The narrowest the chip is drawn: its kind badge and status word, with
    // the name and the rule labels left out.
    double minimumWidth() const;
    // Paints the chip right-aligned in band, vertically centred.
    void paint(QPainter& painter, const QRectF& band, double opacity) const;

    // The badge texts, for tests.
    QString kindLabel() const;   // "FN", "CLASS", … or empty without a kind
    QString statusLabel() const; // the status word; " ↕" after it when moved

  private:
    const DiffLine& header_;
    const AppPalette& palette_;
    const AppLocalizations& texts_;
    bool pinned_;
};

using SharedRows = std::shared_ptr<const DiffRows>;

class StickyHeaderOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit StickyHeaderOverlay(QWidget* parent = nullptr);

    // The view calls this after every rebuild; the items are computed again
    // only when the rows, the view rows or the line row height changed.
    void setContent(const TextViewModel& model, SharedRows rows, double fontSize, double leftInset,
                    double rightInset, double leftHOffset, double rightHOffset);
    // On every scroll of the left pane.
    void setScroll(double leftOffset);

    const std::vector<StickyHeaderItem>& items() const { return items_; }
    std::vector<StickyChipPlacement> placements() const;
    // Where each placement's chip is drawn, in overlay coordinates: right-
    // aligned in its band and narrowed so that it ends before any text of the
    // rows under it begins to pass beneath; an empty rectangle for a chip
    // that has no room even at its minimum width (it is not drawn).
    std::vector<QRectF> chipRects() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StickyGeometry geometry() const;
    // The right end of the text that the rows in [top, bottom) of the overlay
    // show on one pane, in overlay x; the pane's text start when none.
    double textRight(bool isLeft, double top, double bottom) const;

    SharedRows rows_;
    std::vector<ViewRow> viewRows_;
    double lineRowHeight_ = 0;
    int wrapColumns_ = 0;
    std::vector<double> viewRowTops_; // viewRows_.size() + 1 prefix sums
    std::vector<StickyHeaderItem> items_;
    double fontSize_ = 13;
    double leftInset_ = 0;
    double rightInset_ = 0;
    double leftHOffset_ = 0;
    double rightHOffset_ = 0;
    double offset_ = 0;
};

} // namespace kestrany
