/*
 * Shows merged output as a scrollable list of blocks and turns clicks, menu choices and in-place
 * edits into signals; it does not alter the merge itself. New items are grouped into blocks, then
 * laid out into content positions and line numbers, on which painting, hit testing, hover controls
 * and the editor all rely. Anything that changes block heights must therefore go through the
 * layout step again. One hovered block decides where the floating buttons appear and which group
 * they act on. A single editor is shared by all lines, and a negative edit row means that no edit
 * is running.
 */
#include "views/merge/merge_block_list.h"

#include "views/merge/conflict_resolution_bar.h"
#include "views/merge/merge_texts.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

namespace kestrany {

namespace {

constexpr int kGutter = 66;    // the line-number band, as in the text panes
constexpr int kStripLeft = 74; // the hover choices over a conflict row
constexpr int kScrollAnimationMs = 200;

// Keeps Escape from closing anything above the editor and cancels the edit.
class LineEditor : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    std::function<void()> onCancel;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && onCancel) {
            onCancel();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// Gives null both for a line outside the block and for an entry that holds something other than a
// display line, so callers need only one check.
const MergeDisplayLine* displayLine(const MergeBlock& block, int line) {
    if (line < 0 || line >= block.lines.size())
        return nullptr;
    return std::get_if<MergeDisplayLine>(&block.lines.at(line));
}

} // namespace

MergeBlockList::MergeBlockList(QWidget* parent)
    : QAbstractScrollArea(parent), strip_(new ResolveButtonStrip(viewport())),
      chip_(new QToolButton(viewport())), editor_(new LineEditor(viewport())),
      scrollAnimation_(new QPropertyAnimation(verticalScrollBar(), "value", this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(20);
    strip_->hide();
    chip_->hide();
    chip_->setObjectName(QStringLiteral("changeResolution"));
    chip_->setAutoRaise(true);
    chip_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    chip_->setCursor(Qt::PointingHandCursor);
    editor_->hide();
    editor_->setFrame(false);
    static_cast<LineEditor*>(editor_)->onCancel = [this] { cancelEdit(); };
    scrollAnimation_->setDuration(kScrollAnimationMs);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutCubic);

    // The strip is shared by all conflict rows and knows no group, so the hovered block supplies
    // it. The index and the optional are both checked before use, as a block need not have a
    // change group.
    connect(strip_, &ResolveButtonStrip::accepted, this, [this](AcceptMode mode) {
        if (hovered_ >= 0 && hovered_ < blocks_.size() && blocks_.at(hovered_).changeGroup)
            Q_EMIT acceptRequested(*blocks_.at(hovered_).changeGroup, mode);
    });
    connect(chip_, &QToolButton::clicked, this, [this] {
        if (hovered_ >= 0 && hovered_ < blocks_.size() && blocks_.at(hovered_).changeGroup)
            Q_EMIT clearRequested(*blocks_.at(hovered_).changeGroup);
    });
    connect(editor_, &QLineEdit::returnPressed, this, &MergeBlockList::commitEdit);
    // Enter triggers both signals, and losing the focus triggers this one alone; commitEdit makes
    // sure that one edit is reported only once.
    connect(editor_, &QLineEdit::editingFinished, this, &MergeBlockList::commitEdit);
}

int MergeBlockList::rowHeight() const {
    return qRound(fontSize_ + 7);
}

void MergeBlockList::setItems(const MergeDisplayItems& items) {
    // Equal items keep the blocks, the hover, the current conflict and a running edit as they are.
    if (items == items_ && !blocks_.isEmpty())
        return;
    // Must precede the exchange of the items: the row noted for the edit belongs to the old list,
    // and a later commit would report it against the new one.
    cancelEdit();
    items_ = items;
    blocks_ = groupIntoBlocks(items_);
    conflictBlocks_ = conflictBlockIndices(blocks_);
    if (!conflictBlocks_.isEmpty())
        currentConflict_ = 0;
    // The index refers to the old blocks; the next mouse move finds the hovered block afresh.
    hovered_ = -1;
    relayout();
}

void MergeBlockList::applyTexts() {
    strip_->applyTexts();
    // The chip's text is set only while it is being placed, so placing it again also translates
    // it.
    placeHoverControls();
    viewport()->update();
}

void MergeBlockList::setFontSize(double fontSize) {
    fontSize_ = fontSize;
    relayout();
}

int MergeBlockList::blockHeight(int block) const {
    const MergeBlock& b = blocks_.at(block);
    return b.type == MergeBlockType::conflict ? rowHeight() : rowHeight() * int(b.lines.size());
}

void MergeBlockList::relayout() {
    tops_.clear();
    startLines_.clear();
    int y = 0;
    int line = 0;
    for (int i = 0; i < blocks_.size(); ++i) {
        tops_.append(y);
        startLines_.append(line);
        y += blockHeight(i);
        // A conflict row stands for the group and produces no output line on screen.
        if (blocks_.at(i).type != MergeBlockType::conflict)
            line += int(blocks_.at(i).lines.size());
    }
    tops_.append(y);
    verticalScrollBar()->setPageStep(viewport()->height());
    // Must follow the filling of tops_: a smaller range can move the scroll value, which calls
    // scrollContentsBy and through it reads the block positions.
    verticalScrollBar()->setRange(0, qMax(0, y - viewport()->height()));
    placeHoverControls();
    viewport()->update();
}

QRect MergeBlockList::blockRect(int block) const {
    if (block < 0 || block >= blocks_.size())
        return {};
    return QRect(0, tops_.at(block) - verticalScrollBar()->value(), viewport()->width(),
                 blockHeight(block));
}

int MergeBlockList::blockAt(int viewportY) const {
    const int y = viewportY + verticalScrollBar()->value();
    if (blocks_.isEmpty() || y < 0 || y >= tops_.last())
        return -1;
    // Finds the first top beyond y and steps back one block: with tops 0, 60, 80, 120, y = 60
    // stops at 80 and gives block 1. The check above keeps y below the total, so the closing entry
    // never counts as a block.
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    return int(it - tops_.begin()) - 1;
}

void MergeBlockList::setHovered(int block) {
    // Mouse moves within one block end here, without a repaint for each.
    if (block == hovered_)
        return;
    hovered_ = block;
    placeHoverControls();
    viewport()->update();
}

// Hides both controls first and then shows at most one, so that none is left over from the block
// hovered before.
void MergeBlockList::placeHoverControls() {
    strip_->hide();
    chip_->hide();
    if (hovered_ < 0 || hovered_ >= blocks_.size())
        return;
    const MergeBlock& block = blocks_.at(hovered_);
    const QRect box = blockRect(hovered_);
    if (block.type == MergeBlockType::conflict) {
        strip_->adjustSize();
        // QRect::bottom() is top + height - 1, hence the + 1: two pixels stay free below the
        // strip. A strip taller than the row reaches up over the block before it.
        strip_->move(kStripLeft, box.bottom() - 2 - strip_->height() + 1);
        strip_->show();
        strip_->raise();
    } else if (block.type != MergeBlockType::unchanged && block.changeGroup) {
        chip_->setText(QStringLiteral("\u270E ") + mergeTextsOf(this).changeLabel());
        chip_->adjustSize();
        chip_->move(4, box.bottom() - 4 - chip_->height() + 1);
        chip_->show();
        chip_->raise();
    }
}

void MergeBlockList::jumpToConflict(int delta) {
    if (conflictBlocks_.isEmpty())
        return;
    currentConflict_ = qBound(0, currentConflict_ + delta, int(conflictBlocks_.size()) - 1);
    const int block = conflictBlocks_.at(currentConflict_);
    const QScrollBar* bar = verticalScrollBar();
    // Aims to put the conflict a third of the way down the viewport: top 1000 in a viewport 600
    // high scrolls to 800. Near either end of the content the scroll range limits this.
    const int target =
        qBound(bar->minimum(), tops_.at(block) - viewport()->height() / 3, bar->maximum());
    // A jump during a running animation starts from the position reached so far, not from the
    // earlier start value.
    scrollAnimation_->stop();
    scrollAnimation_->setStartValue(bar->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
    viewport()->update();
}

void MergeBlockList::editLine(int block, int line) {
    if (block < 0 || block >= blocks_.size())
        return;
    const MergeDisplayLine* shown = displayLine(blocks_.at(block), line);
    // A negative rowIndex names no row to which an edit could be reported, so such a line cannot
    // be edited.
    if (!shown || shown->rowIndex < 0)
        return;
    editRow_ = shown->rowIndex;
    editLineInRow_ = shown->lineInRow;
    const QRect box = blockRect(block);
    editor_->setFont(mergeLineFont(fontSize_));
    editor_->setText(shown->text);
    // Starts at the gutter's edge, where paintEvent starts the text, so the editor covers the
    // line's text and leaves its number visible.
    editor_->setGeometry(kGutter, box.top() + line * rowHeight(), viewport()->width() - kGutter,
                         rowHeight());
    editor_->show();
    editor_->setFocus();
    editor_->selectAll();
}

void MergeBlockList::commitEdit() {
    if (editRow_ < 0)
        return;
    const int row = editRow_;
    const int lineInRow = editLineInRow_;
    const QString text = editor_->text();
    // Row, position and text are copied and the edit is marked as ended before hiding, because
    // hiding takes the focus and can bring editingFinished back here; that second call returns at
    // the check above. The signal goes last, so a receiver may call setItems at once.
    editRow_ = -1;
    editor_->hide();
    Q_EMIT lineEdited(row, lineInRow, text);
}

void MergeBlockList::cancelEdit() {
    // Reset before hiding, so that an editingFinished caused by the loss of focus finds no running
    // edit and the text is dropped.
    editRow_ = -1;
    editor_->hide();
}

void MergeBlockList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void MergeBlockList::scrollContentsBy(int, int) {
    // The editor has a fixed place in the viewport and would end up over another line. The steps
    // of the jump animation come through here too, so a jump also drops an open edit.
    cancelEdit();
    placeHoverControls();
    viewport()->update();
}

bool MergeBlockList::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        setHovered(blockAt(static_cast<QMouseEvent*>(event)->position().toPoint().y()));
        break;
    case QEvent::Leave:
        // Moving onto the hover controls (children of the viewport) keeps the
        // block hovered; only leaving the viewport itself ends the hover.
        if (!viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
            setHovered(-1);
        break;
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint pos = mouse->position().toPoint();
            const int block = blockAt(pos.y());
            if (block >= 0)
                editLine(block, (pos.y() - blockRect(block).top()) / rowHeight());
            return true;
        }
        break;
    }
    case QEvent::PaletteChange:
        viewport()->update();
        break;
    default:
        break;
    }
    // Passing events on is required: the base class hands painting, resizing and context menu
    // events to their handlers from here.
    return QAbstractScrollArea::viewportEvent(event);
}

void MergeBlockList::contextMenuEvent(QContextMenuEvent* event) {
    const int block = blockAt(event->pos().y());
    if (block < 0 || !blocks_.at(block).changeGroup)
        return;
    // Copied before the menu opens, since exec() runs its own event loop, in which the blocks may
    // be replaced.
    const int group = *blocks_.at(block).changeGroup;
    const AppLocalizations& texts = mergeTextsOf(this);
    QMenu menu(this);
    for (AcceptMode mode : {AcceptMode::left, AcceptMode::right, AcceptMode::bothLeftFirst})
        menu.addAction(acceptModeLabel(texts, mode))->setData(menuValue(mode));
    menu.addSeparator();
    menu.addAction(texts.changeLabel())->setData(QStringLiteral("clear"));
    const QAction* chosen = menu.exec(event->globalPos());
    if (!chosen)
        return;
    const QString value = chosen->data().toString();
    if (value == QStringLiteral("clear"))
        Q_EMIT clearRequested(group);
    else if (const std::optional<AcceptMode> mode = acceptModeFromMenuValue(value))
        Q_EMIT acceptRequested(group, *mode);
}

void MergeBlockList::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    const AppLocalizations& texts = mergeTextsOf(this);
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette.surface);
    const QFont lineFont = mergeLineFont(fontSize_);
    QFont numberFont = lineFont;
    numberFont.setPixelSize(qMax(1, qRound(fontSize_ - 2)));
    const int height = rowHeight();
    // blockAt gives -1 for an empty list, and starting at 0 then simply ends the loop. Otherwise
    // painting starts at the block crossing the viewport's top edge and stops at the first one
    // below it.
    const int first = qMax(0, blockAt(0));
    for (int b = first; b < blocks_.size(); ++b) {
        const QRect box = blockRect(b);
        if (box.top() >= viewport()->height())
            break;
        const MergeBlock& block = blocks_.at(b);
        if (block.type == MergeBlockType::conflict) {
            painter.fillRect(box, palette.removedBackground);
            painter.fillRect(QRect(box.left(), box.top(), kGutter, height), palette.backgroundDeep);
            QFont labelFont = this->font();
            labelFont.setPixelSize(qMax(1, qRound(fontSize_ - 1)));
            labelFont.setWeight(QFont::Medium);
            painter.setFont(labelFont);
            painter.setPen(palette.removedText);
            painter.drawText(box.adjusted(kGutter + 8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("\u26A0 ") + texts.unresolvedConflict());
            if (b == hovered_) {
                painter.setPen(QPen(palette.removedStrong, 1.5));
                painter.drawRect(QRectF(box).adjusted(0.75, 0.75, -0.75, -0.75));
            }
            continue;
        }
        for (int n = 0; n < block.lines.size(); ++n) {
            const MergeDisplayLine* line = displayLine(block, n);
            if (!line)
                continue;
            const QRect lineBox(box.left(), box.top() + n * height, box.width(), height);
            // An invalid colour means no tint for this source, so the surface painted at the start
            // shows through.
            if (const QColor colour = mergeSourceColour(palette, line->source); colour.isValid())
                painter.fillRect(lineBox, colour);
            painter.setFont(numberFont);
            painter.setPen(palette.gutterText);
            painter.drawText(QRect(lineBox.left(), lineBox.top(), 50, height),
                             Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(startLines_.at(b) + n + 1));
            painter.setFont(lineFont);
            painter.setPen(palette.text);
            painter.drawText(lineBox.adjusted(kGutter, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             line->text);
        }
        if (b == hovered_ && block.type != MergeBlockType::unchanged) {
            painter.setPen(
                QPen(block.type == MergeBlockType::left ? palette.leftStrong : palette.rightStrong,
                     1.5));
            painter.setBrush(Qt::NoBrush);
            // Half the pen's width of 1.5 is 0.75, so the inset keeps the whole outline inside the
            // block.
            painter.drawRect(QRectF(box).adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
}

} // namespace kestrany
