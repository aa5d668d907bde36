#pragma once

// The bar at the top of the PDF compare view: the change count, the page
// counts of both sides, previous and next over the page pairs that hold
// changes, the rendered | text switch, in the rendered presentation the
// outline toggle and the pan and select tools, and last the header-and-footer
// chip. The bar holds no state of its own: the view hands in a PdfToolbarState
// after every change and receives every action through PdfToolbarActions.

#include "diff/diff_types.h"
#include "views/pdf/pdf_view_modes.h"

#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;

namespace kestrany {

class AppLocalizations;
class ChangeCountBadge;
class ContentModeSwitch;
class HeaderFooterChip;
class HoverIconButton;
class ToolbarToggleButton;

struct PdfToolbarState {
    int leftPageCount = 0;
    int rightPageCount = 0;
    // Modified + added + removed hunks.
    int changeCount = 0;
    // How many (left page, right page) pairs hold changes, and the current one
    // (-1 when there is none).
    int pairCount = 0;
    int currentPair = -1;
    DiffOptions options;
    PdfContentMode contentMode = PdfContentMode::text;
    // Whether the view can show rendered pages at all; without them the
    // switch and the rendered tools are left out.
    bool renderedAvailable = false;
    PdfViewMode viewMode = PdfViewMode::pan;
    bool outlineVisible = false;
};

struct PdfToolbarActions {
    std::function<void()> onPrevious;
    std::function<void()> onNext;
    // A copy of the options with filterHeadersFooters flipped.
    std::function<void(const DiffOptions&)> onOptionsChanged;
    std::function<void(PdfViewMode)> onViewModeChanged;
    std::function<void(PdfContentMode)> onContentModeChanged;
    std::function<void()> onToggleOutline;
};

class PdfCompareToolbar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 32;
    static constexpr int kInset = 12;

    explicit PdfCompareToolbar(PdfToolbarActions actions, QWidget* parent = nullptr);

    void setState(const PdfToolbarState& state);
    const PdfToolbarState& state() const { return state_; }

    // The pieces, for the view and for tests.
    ChangeCountBadge* changeBadge() const { return badge_; }
    QLabel* pageCountsLabel() const { return pageCounts_; }
    HoverIconButton* previousButton() const { return previous_; }
    HoverIconButton* nextButton() const { return next_; }
    QLabel* positionLabel() const { return position_; }
    ContentModeSwitch* contentModeSwitch() const { return modeSwitch_; }
    ToolbarToggleButton* outlineButton() const { return outline_; }
    ToolbarToggleButton* panButton() const { return pan_; }
    ToolbarToggleButton* selectButton() const { return select_; }
    HeaderFooterChip* headerFooterChip() const { return chip_; }

    // "3p  ↔  4p".
    static QString pageCountsText(int left, int right);
    // "2 / 5", with hair spaces around the slash.
    static QString positionText(int currentPair, int pairCount);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyState();
    void applyTexts(const AppLocalizations& texts);

    PdfToolbarActions actions_;
    PdfToolbarState state_;
    ChangeCountBadge* badge_ = nullptr;
    QWidget* badgeGap_ = nullptr;
    QLabel* pageCounts_ = nullptr;
    QWidget* navigation_ = nullptr;
    HoverIconButton* previous_ = nullptr;
    QLabel* position_ = nullptr;
    HoverIconButton* next_ = nullptr;
    ContentModeSwitch* modeSwitch_ = nullptr;
    QWidget* switchGap_ = nullptr;
    QWidget* renderedTools_ = nullptr;
    ToolbarToggleButton* outline_ = nullptr;
    ToolbarToggleButton* pan_ = nullptr;
    ToolbarToggleButton* select_ = nullptr;
    HeaderFooterChip* chip_ = nullptr;
};

} // namespace kestrany
