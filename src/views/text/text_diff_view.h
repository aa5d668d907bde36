#pragma once

// The side-by-side view of one two-way comparison: a 32 px toolbar (sync-scroll
// lock, counters, fold-all toggle, previous and next change), the left pane, the
// 60 px centre strip and the right pane, and one horizontal scroll bar under
// each pane.
//
// Rows are laid out lazily: each pane is one widget that paints only the rows
// inside its viewport, finding them through the view model's prefix sums, so a
// paint or a scroll costs the rows on screen whatever the file's length. No
// widget exists per row.
//
// Editing is the simplest form for now: a double-click on a line opens an inline
// field over it; Enter hands the side's lines to the host (which stores them as
// the side's unsaved buffer and recomputes silently), Escape cancels.
//
// UI thread only. The host rebuilds the configuration and calls setConfig; a
// new row list (by identity) rebuilds the model.

#include "engine/diff_types.h"
#include "views/text/connector_painter.h"
#include "views/text/core/text_view_model.h"
#include "views/text/core/word_diff.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QScrollBar;
class QVariantAnimation;
class QWheelEvent;

namespace kestrany {

class AppLocalizations;
class CentreStrip;
class DiffToolbar;
class GutterIconButton;
class TextPane;
struct LineTextRow;

using SharedRows = std::shared_ptr<const DiffRows>;

struct TextDiffViewConfig {
    SharedRows rows;
    QString leftPath;
    QString rightPath;
    bool leftEditable = false;
    bool rightEditable = false;
    // Ask the host for a silent recompute.
    std::function<void()> onRequestRecompute;
    // Store a side's edited lines (the text page's unsaved buffer of that side).
    std::function<void(bool isLeft, const QStringList& lines)> onSideEdited;
    // The side's lines just before an edit (an undo snapshot).
    std::function<void(bool isLeft, const QStringList& lines)> onBeforeEdit;
    double fontSize = 13;
    bool showWhitespace = false;
    // Control+wheel asks for another size; the host clamps and stores it.
    std::function<void(double size)> onFontSizeChange;
    // A recompute is running: the toolbar shows its busy ring.
    bool busy = false;
    // The home screen's key of the active page, handed through unchanged; null
    // while the page's tab is not the active one.
    const QObject* activePageKey = nullptr;
};

class TextDiffView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kToolbarHeight = 32;
    static constexpr int kStripWidth = 60;
    static constexpr int kHScrollHeight = 12;

    explicit TextDiffView(QWidget* parent = nullptr);
    ~TextDiffView() override;

    void setConfig(TextDiffViewConfig config);
    const TextDiffViewConfig& config() const { return config_; }

    const DiffRows& rows() const;
    const TextViewModel& model() const { return model_; }

    // The pane widgets, for hosts and tests.
    QWidget* leftPane() const;
    QWidget* rightPane() const;
    QWidget* centreStrip() const;
    QScrollBar* verticalScrollBar() const { return rightVScroll_; }

    // Vertical offsets of the panes, in pixels from the top of the content.
    double leftOffset() const { return leftOffset_; }
    double rightOffset() const { return rightOffset_; }
    void scrollTo(double offset); // the left pane; the right follows while synchronised
    double horizontalOffset(bool isLeft) const { return isLeft ? leftHOffset_ : rightHOffset_; }

    bool syncScroll() const { return syncScroll_; }
    void toggleSyncScroll();
    void toggleAllFolds();
    void expandRun(int runIndex);
    void collapseRun(int runIndex);
    void nextChange();
    void previousChange();
    std::optional<int> currentChange() const { return currentChange_; }
    std::optional<int> hoveredRow() const { return hoveredRow_; }
    std::optional<int> hoveredRun() const { return hoveredRun_; }

    // The line cell of a row for one side, as the panes paint it.
    struct LineCell;
    LineCell lineCell(int row, bool isLeft) const;

    // Opens the inline editor over a row's line; false when the side is not
    // editable or has no line there.
    bool beginEdit(int row, bool isLeft);
    QLineEdit* activeEditor() const;
    // Commits an open inline editor (Ctrl+S does so before saving).
    void commitPendingEdit();
    void cancelEdit();
    // Forgets the edited lines the view holds until the next result, so text the
    // host discarded is never shown again.
    void dropEditedLines();

    // The view's current lines of a side (edited lines when it holds them, else
    // the rows' texts).
    QStringList sideLines(bool isLeft) const;

    // The toolbar texts, for tests: counters in order and the fold toggle's label.
    QStringList toolbarTexts() const;

  Q_SIGNALS:
    // After every paint-relevant change of state (scroll, hover, folds).
    void viewChanged();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // A change of theme recolours the toolbar's texts.
    void changeEvent(QEvent* event) override;

  private:
    friend class TextPane;
    friend class CentreStrip;
    friend class DiffToolbar;

    const AppLocalizations& texts() const;
    void rebuildModel(bool keepViewState);
    void updateScrollRanges();
    void setLeftOffset(double offset);
    void setRightOffset(double offset);
    void handleWheel(bool isLeft, QWheelEvent* event);
    void setHoveredRow(std::optional<int> row);
    void setHoveredRun(std::optional<int> run);
    void setHoveredFoldRow(std::optional<int> viewRow);
    void foldsChanged();
    void scrollToRow(int row);
    void placeCollapseButton();
    void repaintAll();
    void commitEdit(int row, bool isLeft, const QString& text);
    LineTextRow paneRow(int row, bool isLeft) const;
    double viewportHeight() const;

    TextDiffViewConfig config_;
    TextViewModel model_;
    ConnectorIndex connectorIndex_;
    mutable WordDiffCache wordDiffs_;
    std::optional<SideLines> editedLines_; // the sides' lines since the last edit

    double leftOffset_ = 0;
    double rightOffset_ = 0;
    double leftHOffset_ = 0;
    double rightHOffset_ = 0;
    bool syncScroll_ = true;
    bool syncing_ = false;
    bool keepViewState_ = false;
    std::optional<int> currentChange_;
    std::optional<int> hoveredRow_;      // centre strip
    std::optional<int> hoveredRun_;      // run whose hidden middle is under the pointer
    std::optional<int> hoveredFoldRow_;  // view row of the fold bar under the pointer

    DiffToolbar* toolbar_ = nullptr;
    TextPane* leftPane_ = nullptr;
    TextPane* rightPane_ = nullptr;
    CentreStrip* strip_ = nullptr;
    QScrollBar* leftVScroll_ = nullptr;  // shown only while scrolling is not synchronised
    QScrollBar* rightVScroll_ = nullptr;
    QScrollBar* leftHScroll_ = nullptr;
    QScrollBar* rightHScroll_ = nullptr;
    GutterIconButton* collapseButton_ = nullptr;
    QVariantAnimation* scrollAnimation_ = nullptr;

    struct Editing {
        int row = 0;
        bool isLeft = true;
        QPointer<QLineEdit> editor;
    };
    std::optional<Editing> editing_;
};

struct TextDiffView::LineCell {
    std::optional<int> lineNumber;
    std::optional<QString> text;
    std::optional<QString> otherText;
    DiffStatus status = DiffStatus::same;
    bool sideEmpty = true;
};

} // namespace kestrany
