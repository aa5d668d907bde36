/*
 * Turns a finished workbook comparison into widgets and lets the user walk through its
 * differences. SheetDiffView shares ownership of the comparison and creates one SyncedSheetPanes
 * per sheet on first display, driven by the tab bar's currentChanged signal. Each SyncedSheetPanes
 * looks up its sheet by name in both workbooks and in the cell index, then builds two grids and
 * ties their vertical scroll bars together. Stepping keeps an index into the current sheet's cells
 * and passes the position down to both grids. The summary bar and the tab bar paint themselves
 * from counts and marks taken when their setters ran.
 */
#include "views/office/sheet_diff_view.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrany {

namespace {

constexpr int kBarPaddingX = 12;
constexpr int kChipGap = 6;
constexpr int kChipPaddingX = 6;
// tabSizeHint reserves space with these tab values and SheetTabBar::paintEvent advances by the
// same ones, so a change to either calculation has to be made in both.
constexpr int kTabPaddingX = 14;
constexpr int kTabHeight = 34;
constexpr int kTabIconSize = 12;
constexpr int kTabDotSize = 7;
constexpr int kTabIconGap = 4;
constexpr int kIndicatorHeight = 2;

// The one text of these pages the catalogue has no entry for.
QString notPresentInThisFile(const AppLocalizations& texts) {
    // The comparison is exact, so a name with a region such as "de_AT" gets the English text.
    const QString& locale = texts.localeName();
    if (locale == u"de")
        return QStringLiteral("In dieser Datei nicht vorhanden");
    if (locale == u"es")
        return QStringLiteral("No existe en este archivo");
    if (locale == u"fr")
        return QStringLiteral("Absent de ce fichier");
    if (locale == u"ja")
        return QStringLiteral("このファイルにはありません");
    if (locale == u"pt")
        return QStringLiteral("Não existe neste ficheiro");
    if (locale == u"zh")
        return QStringLiteral("此文件中不存在");
    return QStringLiteral("Not present in this file");
}

} // namespace

// The strip above a pane (or an empty sheet's message) that says on which
// side the sheet exists: the present side in the modified colours, the other
// one muted on the header background.
class SheetBanner : public QWidget {
  public:
    SheetBanner(QWidget* parent, QString icon, QString text, bool present)
        : QWidget(parent), icon_(std::move(icon)), text_(std::move(text)), present_(present) {
        setFixedHeight(kHeight);
    }
    const QString& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), present_ ? palette.modifiedBackground : palette.backgroundDeep);
        const QColor colour = present_ ? palette.modifiedText : palette.textMuted;
        paintMaterialIcon(painter, QRectF(12, (height() - 13) / 2.0, 13, 13), icon_, colour, 13);
        QFont font = appFont(13, present_ ? QFont::DemiBold : QFont::Normal);
        // Replaces the size passed to appFont with one in points; the weight chosen above stays.
        font.setPointSizeF(12);
        painter.setFont(font);
        painter.setPen(colour);
        // The text starts at 31 (12 margin, 13 icon, 6 gap), and 43 adds a right margin of 12. A
        // banner 200 wide thus gives the text 157, from 31 to 188, and longer text is elided.
        painter.drawText(QRect(12 + 13 + 6, 0, std::max(0, width() - 43), height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(text_, Qt::ElideRight, width() - 43));
    }

  private:
    static constexpr int kHeight = 28;
    QString icon_;
    QString text_;
    bool present_;
};

// ---- summary bar

ExcelSummaryBar::ExcelSummaryBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
}

void ExcelSummaryBar::setDiff(const WorkbookDiff& diff) {
    // Starts from an empty list, so a second call replaces the chips of the first. With 3
    // modified, 0 added and 2 removed the chips are "~3 modified" and "−2 removed"; the count of
    // equal cells is kept even at 0.
    chips_.clear();
    if (diff.modified > 0)
        chips_.append(u'~' + QString::number(diff.modified) + QStringLiteral(" modified"));
    if (diff.added > 0)
        chips_.append(u'+' + QString::number(diff.added) + QStringLiteral(" added"));
    if (diff.removed > 0)
        chips_.append(QChar(0x2212) + QString::number(diff.removed) + QStringLiteral(" removed"));
    same_ = QString::number(diff.same) + QStringLiteral(" same");
    update();
}

QSize ExcelSummaryBar::sizeHint() const {
    return {400, kHeight};
}

void ExcelSummaryBar::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette.backgroundDeep);
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border);

    QFont title = appFont(13, QFont::Bold);
    title.setPointSizeF(10);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    painter.setFont(title);
    painter.setPen(palette.textMuted);
    const QString heading = QStringLiteral("EXCEL DIFF");
    // x is the left edge of the next item and moves right as each one is drawn. With a heading 80
    // wide the first chip starts at 12 + 80 + 12 = 104.
    int x = kBarPaddingX;
    const int titleWidth = QFontMetrics(title).horizontalAdvance(heading);
    painter.drawText(QRect(x, 0, titleWidth + 4, height()), Qt::AlignVCenter, heading);
    x += titleWidth + 12;

    QFont chipFont = appFont(13, QFont::DemiBold);
    chipFont.setPointSizeF(11);
    const QFontMetrics chipMetrics(chipFont);
    painter.setFont(chipFont);
    for (int i = 0; i < chips_.size(); ++i) {
        // The gap goes before every chip but the first, because the heading has already left its
        // own space.
        if (i > 0)
            x += kChipGap;
        const int w = chipMetrics.horizontalAdvance(chips_[i]) + 2 * kChipPaddingX;
        const int h = chipMetrics.height() + 4;
        const QRectF chip(x, (height() - h) / 2.0, w, h);
        QPainterPath path;
        path.addRoundedRect(chip, 3, 3);
        painter.fillPath(path, palette.modifiedBackground);
        painter.setPen(palette.modifiedText);
        painter.drawText(chip, Qt::AlignCenter, chips_[i]);
        x += w;
    }
    // Added with or without chips: with none, and a heading 80 wide, the count of equal cells
    // starts at 110.
    x += kChipGap;
    QFont sameFont = appFont(13);
    sameFont.setPointSizeF(11);
    painter.setFont(sameFont);
    painter.setPen(palette.textMuted);
    painter.drawText(QRect(x, 0, std::max(0, width() - x), height()), Qt::AlignVCenter, same_);
}

// ---- sheet tabs

SheetMark sheetMark(const SheetDiff& sheet) {
    // One-sidedness is tested first because such a sheet may also have added or removed cells, and
    // its tab must still carry the one-sided mark.
    if (sheet.onlyLeft || sheet.onlyRight)
        return SheetMark::oneSided;
    if (sheet.modified + sheet.added + sheet.removed > 0)
        return SheetMark::changed;
    return SheetMark::none;
}

// Tabs keep the width tabSizeHint gives them, neither stretched to fill the bar nor elided; when
// they don't fit, the bar shows scroll buttons.
SheetTabBar::SheetTabBar(QWidget* parent) : QTabBar(parent) {
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    setDocumentMode(true);
}

void SheetTabBar::setSheets(const std::vector<SheetDiff>& sheets) {
    // While the old tabs go, marks_ is already empty and shorter than the tab count, which is why
    // tabSizeHint and paintEvent check the index against its size.
    marks_.clear();
    while (count() > 0)
        removeTab(count() - 1);
    for (const SheetDiff& sheet : sheets) {
        // The mark goes in before its tab, so a size hint requested during addTab already counts
        // the icon or dot. Marks and tabs share one index.
        marks_.push_back(sheetMark(sheet));
        addTab(sheet.name);
    }
}

QSize SheetTabBar::tabSizeHint(int index) const {
    // Measured in the demi-bold of a selected tab whatever the state, so selecting a tab doesn't
    // change its width. A name 60 wide gives 88 without a mark, 99 with the dot and 104 with the
    // icon.
    QFont font = appFont(13, QFont::DemiBold);
    font.setPointSizeF(12);
    int w = QFontMetrics(font).horizontalAdvance(tabText(index)) + 2 * kTabPaddingX;
    if (size_t(index) < marks_.size() && marks_[size_t(index)] != SheetMark::none)
        w += (marks_[size_t(index)] == SheetMark::oneSided ? kTabIconSize : kTabDotSize) +
             kTabIconGap;
    return {w, kTabHeight};
}

void SheetTabBar::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette.backgroundDeep);
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border);
    for (int i = 0; i < count(); ++i) {
        const QRect box = tabRect(i);
        // Skips tabs that are scrolled out of view.
        if (!box.intersects(rect()))
            continue;
        const bool selected = i == currentIndex();
        QFont font = appFont(13, selected ? QFont::DemiBold : QFont::Normal);
        font.setPointSizeF(12);
        painter.setFont(font);
        int x = box.left() + kTabPaddingX;
        const SheetMark mark = size_t(i) < marks_.size() ? marks_[size_t(i)] : SheetMark::none;
        if (mark == SheetMark::oneSided) {
            paintMaterialIcon(
                painter,
                QRectF(x, box.center().y() - kTabIconSize / 2.0, kTabIconSize, kTabIconSize),
                QStringLiteral("fiber_new"), AppColours::accent, kTabIconSize);
            x += kTabIconSize + kTabIconGap;
        } else if (mark == SheetMark::changed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppColours::accent);
            painter.drawEllipse(
                QRectF(x, box.center().y() - kTabDotSize / 2.0, kTabDotSize, kTabDotSize));
            x += kTabDotSize + kTabIconGap;
        }
        painter.setPen(selected ? AppColours::accent : palette.textSecondary);
        painter.drawText(QRect(x, box.top(), box.right() - x, box.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, tabText(i));
        // QRect::bottom() is the last row inside the box, hence the + 1: a tab 34 high starting at
        // 0 has bottom 33, and the indicator fills rows 32 and 33. It is painted after the bar's
        // border line, so it covers that line where they meet.
        if (selected)
            painter.fillRect(QRect(box.left(), box.bottom() - kIndicatorHeight + 1, box.width(),
                                   kIndicatorHeight),
                             AppColours::accent);
    }
}

// ---- the two panes of one sheet

SyncedSheetPanes::SyncedSheetPanes(const SheetDiff& diff, const SharedExcelComparison& comparison,
                                   QWidget* parent)
    : QWidget(parent) {
    const AppLocalizations& texts = localizationsOrEnglish(parent);
    const AppPalette& palette = paletteOf(parent);
    // A name missing from the index leaves cells null, and an unread workbook leaves its sheet
    // null; both are passed on to the panes like that. These raw pointers reach into the
    // comparison and are good only while it lives.
    const auto index = comparison->index.find(diff.name);
    const SheetCells* cells = index == comparison->index.end() ? nullptr : &index->second;
    const Sheet* leftSheet = comparison->left ? comparison->left->sheet(diff.name) : nullptr;
    const Sheet* rightSheet = comparison->right ? comparison->right->sheet(diff.name) : nullptr;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool oneSided = diff.onlyLeft || diff.onlyRight;

    // Returns before any pane exists, so left_ and right_ stay null for an empty sheet and
    // showCell has to test for that.
    if (diff.rows == 0 || diff.cols == 0) {
        if (oneSided) {
            // The single banner is kept in leftBanner_ even when the sheet exists only on the
            // right, so leftBanner() returns its text in both cases and rightBanner() stays empty.
            leftBanner_ = new SheetBanner(
                this, QStringLiteral("info_outline"),
                diff.onlyLeft ? texts.onlyInLeftFile() : texts.onlyInRightFile(), true);
            column->addWidget(leftBanner_);
        }
        emptyMessage_ = new QLabel(texts.emptySheet(), this);
        emptyMessage_->setAlignment(Qt::AlignCenter);
        QFont font = emptyMessage_->font();
        font.setPointSize(13);
        emptyMessage_->setFont(font);
        QPalette colours = emptyMessage_->palette();
        colours.setColor(QPalette::WindowText, palette.textSecondary);
        emptyMessage_->setPalette(colours);
        column->addWidget(emptyMessage_, 1);
        return;
    }

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    const auto buildSide = [&](GridSide side) {
        auto* box = new QWidget(this);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(0);
        const bool isLeft = side == GridSide::left;
        SheetBanner* banner = nullptr;
        // A one-sided sheet gets a banner on both sides. Their equal fixed height makes both grids
        // start at the same level, which keeps rows with the same scroll value opposite each
        // other.
        if (oneSided) {
            const bool present = isLeft ? diff.onlyLeft : diff.onlyRight;
            const QString text = present
                                     ? (isLeft ? texts.onlyInLeftFile() : texts.onlyInRightFile())
                                     : notPresentInThisFile(texts);
            banner = new SheetBanner(
                box, present ? QStringLiteral("info_outline") : QStringLiteral("do_not_disturb_on"),
                text, present);
            boxColumn->addWidget(banner);
        }
        auto* pane = new SheetGridPane(side, diff, isLeft ? comparison->left : comparison->right,
                                       isLeft ? leftSheet : rightSheet, cells, box);
        boxColumn->addWidget(pane, 1);
        // Equal stretch gives both sides the same share of the width, with the divider taking its
        // one pixel between them.
        row->addWidget(box, 1);
        (isLeft ? left_ : right_) = pane;
        (isLeft ? leftBanner_ : rightBanner_) = banner;
    };
    buildSide(GridSide::left);
    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerColours = divider->palette();
    dividerColours.setColor(QPalette::Window, palette.border);
    divider->setPalette(dividerColours);
    row->addWidget(divider);
    buildSide(GridSide::right);

    // Connected only after both panes are built, since each handler uses both pointers. Horizontal
    // scroll bars are not linked here.
    connect(left_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { follow(left_, right_); });
    connect(right_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { follow(right_, left_); });
}

void SyncedSheetPanes::follow(SheetGridPane* from, SheetGridPane* to) {
    // setValue emits valueChanged at once, which calls follow again in the other direction.
    // Without this guard, a source at 900 and a target that ends at 700 would pull the source back
    // to 700.
    if (syncing_)
        return;
    syncing_ = true;
    QScrollBar* target = to->verticalScrollBar();
    // Limits the value to what the target can reach, as the two panes may have different scroll
    // ranges.
    const int value = std::clamp(from->verticalScrollBar()->value(), 0, target->maximum());
    if (target->value() != value)
        target->setValue(value);
    syncing_ = false;
}

QString SyncedSheetPanes::leftBanner() const {
    return leftBanner_ ? leftBanner_->text() : QString();
}

QString SyncedSheetPanes::rightBanner() const {
    return rightBanner_ ? rightBanner_->text() : QString();
}

QString SyncedSheetPanes::emptyMessage() const {
    return emptyMessage_ ? emptyMessage_->text() : QString();
}

void SyncedSheetPanes::showCell(const CellPosition& cell) {
    // Both panes are created together, so testing one is enough.
    if (!left_)
        return;
    left_->setCurrentCell(cell);
    right_->setCurrentCell(cell);
    // A vertical scroll made by either call also moves the other pane through follow.
    left_->revealCell(cell);
    right_->revealCell(cell);
}

// ---- the sheets

SheetDiffView::SheetDiffView(SharedExcelComparison comparison, QWidget* parent)
    : QWidget(parent), comparison_(std::move(comparison)) {
    // The view takes the keyboard by click or Tab so that F7 reaches keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::vector<SheetDiff>& sheets = comparison_->diff.sheets;
    // Leaves tabs_ and pages_ null, so currentSheet() gives -1 and stepping returns false.
    if (sheets.empty()) {
        const AppLocalizations& texts = localizationsOrEnglish(parent);
        noSheets_ = new QLabel(texts.noSheets(), this);
        noSheets_->setAlignment(Qt::AlignCenter);
        QFont font = noSheets_->font();
        font.setPointSize(13);
        noSheets_->setFont(font);
        QPalette colours = noSheets_->palette();
        colours.setColor(QPalette::WindowText, paletteOf(parent).textSecondary);
        noSheets_->setPalette(colours);
        column->addWidget(noSheets_, 1);
        return;
    }
    tabs_ = new SheetTabBar(this);
    tabs_->setSheets(sheets);
    // Choosing a tab with the mouse thus leaves the keyboard focus where it was.
    tabs_->setFocusPolicy(Qt::NoFocus);
    pages_ = new QStackedWidget(this);
    // One slot per sheet in tab order, null until showSheet fills it. The panes are owned by
    // pages_ through Qt's parent relation, not by this vector.
    built_.assign(sheets.size(), nullptr);
    column->addWidget(tabs_);
    column->addWidget(pages_, 1);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { showSheet(index); });
    // The first tab became current inside setSheets, before the signal was connected, so the first
    // sheet has to be shown by hand.
    showSheet(0);
}

int SheetDiffView::currentSheet() const {
    return tabs_ ? tabs_->currentIndex() : -1;
}

void SheetDiffView::setCurrentSheet(int index) {
    // The switch itself happens in showSheet, through currentChanged. QTabBar ignores an index out
    // of range, and the current index emits nothing, so the position among the differences
    // survives that call.
    if (tabs_)
        tabs_->setCurrentIndex(index);
}

SyncedSheetPanes* SheetDiffView::currentPanes() const {
    const int index = currentSheet();
    return index < 0 ? nullptr : built_[size_t(index)];
}

void SheetDiffView::showSheet(int index) {
    // QTabBar reports -1 when it has no current tab.
    if (index < 0 || size_t(index) >= built_.size())
        return;
    // Each sheet's panes are built the first time it is shown, and kept with
    // their scroll positions.
    if (!built_[size_t(index)]) {
        built_[size_t(index)] =
            new SyncedSheetPanes(comparison_->diff.sheets[size_t(index)], comparison_, pages_);
        pages_->addWidget(built_[size_t(index)]);
    }
    pages_->setCurrentWidget(built_[size_t(index)]);
    // The index belongs to the cells of the sheet just left. Coming back to a sheet therefore
    // restores its scroll position, but stepping starts afresh.
    currentDiff_.reset();
}

bool SheetDiffView::nextDifference() {
    return stepDifference(1);
}

bool SheetDiffView::previousDifference() {
    return stepDifference(-1);
}

bool SheetDiffView::stepDifference(int direction) {
    const int sheet = currentSheet();
    if (sheet < 0)
        return false;
    const std::vector<CellDiff>& cells = comparison_->diff.sheets[size_t(sheet)].cells;
    if (cells.empty())
        return false;
    const int count = int(cells.size());
    int next = 0;
    // The remainder of a negative number is negative in C++, so count is added before the second
    // one. With 5 cells, a step back from 0 gives -1, then 4, and a step forward from 4 gives 0.
    // The first step takes the first cell going forward or the last going back.
    if (currentDiff_)
        next = ((*currentDiff_ + direction) % count + count) % count;
    else
        next = direction > 0 ? 0 : count - 1;
    currentDiff_ = next;
    if (SyncedSheetPanes* panes = currentPanes())
        panes->showCell({cells[size_t(next)].row, cells[size_t(next)].col});
    return true;
}

void SheetDiffView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F7) {
        if (event->modifiers() & Qt::ShiftModifier)
            previousDifference();
        else
            nextDifference();
        // Accepted even when the sheet has no differences, so F7 never travels on to the parent
        // widget from here. Other keys go to QWidget, which ignores those it has no use for and
        // lets the parent handle them.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrany
