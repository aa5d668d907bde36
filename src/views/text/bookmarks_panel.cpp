/*
 * Builds a dialog listing bookmarks by side and turns clicks into calls on the host's actions; the
 * lists here are copies that the panel does not edit itself. A click reaches startRename,
 * submitRename, removeEntry, goToEntry or clearSide, which checks its index and calls the matching
 * action if that is set. Changed lists come back through setBookmarks, and rebuild then recreates
 * the title and every entry widget from left_, right_ and editing_. The entry being renamed is
 * kept as an index and side in editing_ and its typed text in renameText_, so both outlive the
 * widgets that show them.
 */
#include "views/text/bookmarks_panel.h"

#include "ui/views/buttons.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "views/text/line_painting.h"
#include "views/text/text_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr int kContentWidth = 480;
constexpr int kContentMaxHeight = 480;
constexpr int kEntryHeight = 40;
constexpr int kEntryInsetX = 8;
constexpr int kEntryInsetY = 4;
constexpr int kEntryTextSize = 11;
constexpr int kTitleSize = 12;
constexpr double kTitleSpacing = 0.8;
constexpr int kSideLetterSize = 9;
constexpr double kSideLetterSpacing = 1.2;
constexpr int kSideClearSize = 10;
constexpr int kEmptyTextSize = 11;
constexpr int kEmptyMargin = 16;

QFont monoFont(int size, QFont::Weight weight = QFont::Normal) {
    QFont font = lineFont(size);
    font.setWeight(weight);
    return font;
}

// Labels and editable fields alike: both text roles.
void setBothTextColours(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// A tappable Material icon.
class IconTap : public QWidget {
  public:
    IconTap(const QString& icon, int size, QColor colour, const QString& tooltip,
            std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), icon_(icon), size_(size), colour_(colour), onTap_(std::move(onTap)) {
        // The 8 extra pixels give a tap margin of 4 on each side: a 14 px icon gets a 22 px
        // square.
        setFixedSize(size + 8, size + 8);
        setCursor(Qt::PointingHandCursor);
        if (!tooltip.isEmpty())
            setToolTip(tooltip);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintMaterialIcon(painter, QRectF(rect()), icon_, colour_, size_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The pressed widget also receives the release, so the position check lets the user cancel
        // by dragging off the icon before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onTap_)
            onTap_();
    }

  private:
    QString icon_;
    int size_;
    QColor colour_;
    std::function<void()> onTap_;
};

QWidget* divider(QWidget* parent, const QColor& colour) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget does not fill itself with its own palette's Window colour unless this is
    // set; without it the line would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

} // namespace

QString bookmarkEntryText(const LineBookmark& bookmark) {
    QString text = bookmark.label.trimmed();
    const QString line = QStringLiteral("Line ") + QString::number(bookmark.line);
    if (text.isEmpty())
        return line;
    if (text.size() > kBookmarkTextLimit)
        text = text.left(kBookmarkTextLimit) + QStringLiteral("…");
    return line + QStringLiteral(": ") + text;
}

int findRowOfLine(const DiffRows& rows, const LineBookmark& bookmark, bool isLeft) {
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows with no line on the asked side hold no value here and are passed over, so a left
        // bookmark cannot match a row that exists on the right alone.
        const std::optional<int>& line = isLeft ? rows[i].leftLine : rows[i].rightLine;
        if (line && *line == bookmark.line)
            return int(i);
    }
    return 0;
}

// Sets up the parts that last as long as the dialog: title, clear-all button, scroll area and
// close button. Everything inside content_ is left to rebuild, which has to come last because it
// writes to title_ and content_.
BookmarksPanel::BookmarksPanel(std::shared_ptr<const DiffRows> rows, QList<LineBookmark> left,
                               QList<LineBookmark> right, BookmarksPanelActions actions,
                               QWidget* parent)
    : QDialog(parent), rows_(std::move(rows)), left_(std::move(left)), right_(std::move(right)),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("bookmarksPanel"));
    const AppPalette& palette = paletteOf(this);
    QPalette background = this->palette();
    background.setColor(QPalette::Window, palette.surface);
    setPalette(background);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    title_ = new QLabel(this);
    QFont titleFont = monoFont(kTitleSize, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, kTitleSpacing);
    title_->setFont(titleFont);
    setBothTextColours(title_, palette.text);
    column->addWidget(title_);

    const AppLocalizations& texts = textLocalizations(this);
    auto* clearRow = new QHBoxLayout;
    clearRow->addStretch(1);
    clearRow->addWidget(new AppTextButton(
        texts.clearAllCaps(), [this] { clearSide(BookmarkSide::both); }, AppColours::accent,
        std::nullopt, this));
    column->addLayout(clearRow);
    column->addWidget(divider(this, palette.border));
    column->addSpacing(4);

    auto* scroll = new QScrollArea(this);
    // Lets the scroll area stretch content_ to its own width, so entries fill the row and just the
    // height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(kContentWidth);
    scroll->setMaximumHeight(kContentMaxHeight);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget(scroll);
    scroll->setWidget(content_);
    column->addWidget(scroll, 1);

    auto* actionsRow = new QHBoxLayout;
    actionsRow->addStretch(1);
    actionsRow->addWidget(new AppTextButton(
        texts.closeAction(), [this] { reject(); }, std::nullopt, std::nullopt, this));
    column->addLayout(actionsRow);
    rebuild();
}

void BookmarksPanel::setBookmarks(QList<LineBookmark> left, QList<LineBookmark> right) {
    left_ = std::move(left);
    right_ = std::move(right);
    // An edit survives new lists while its index still exists, and renameText_ refills the new
    // field. With index 2 being edited and a new list of 2 entries, 2 >= 2 ends the edit, so
    // editing_ cannot point past the end.
    if (editing_ && editing_->first >= list(editing_->second).size())
        editing_.reset();
    rebuild();
}

QString BookmarksPanel::titleText() const {
    return textLocalizations(this).bookmarksHeader().toUpper() + QStringLiteral(" (") +
           QString::number(left_.size() + right_.size()) + QStringLiteral(")");
}

bool BookmarksPanel::hasSection(bool isLeft) const {
    return !list(isLeft).isEmpty();
}

// Gives the full entry text, not the version shortened to fit the label's width. While an entry is
// edited, its place in the list holds what the field contains at that moment.
QStringList BookmarksPanel::entryTexts(bool isLeft) const {
    QStringList texts;
    const QList<LineBookmark>& bookmarks = list(isLeft);
    for (int i = 0; i < bookmarks.size(); ++i) {
        if (editing_ && *editing_ == std::pair(i, isLeft) && renameField_)
            texts << renameField_->text();
        else
            texts << bookmarkEntryText(bookmarks[i]);
    }
    return texts;
}

// Recreates the whole content instead of updating entries in place, so the indices captured by the
// icon callbacks match the current lists after each change.
void BookmarksPanel::rebuild() {
    title_->setText(titleText());
    // The old field is about to go, so the pointer is cleared first; addSection sets it again if
    // an entry is still being edited.
    renameField_ = nullptr;
    // A widget accepts a new layout only once its old one is gone. Deleting the layout leaves the
    // widgets it arranged alive, so they are removed separately below.
    delete content_->layout();
    // Deletion is deferred because rebuild often runs from inside a click on one of these
    // children, whose callback must outlive the call. Direct children are enough, since each takes
    // its own children with it.
    for (QWidget* child : content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (left_.isEmpty() && right_.isEmpty()) {
        auto* empty = new QLabel(textLocalizations(this).noBookmarks(), content_);
        empty->setFont(monoFont(kEmptyTextSize));
        empty->setAlignment(Qt::AlignCenter);
        setBothTextColours(empty, paletteOf(this).textMuted);
        column->addSpacing(kEmptyMargin);
        column->addWidget(empty);
        column->addSpacing(kEmptyMargin);
    } else {
        addSection(column, true);
        addSection(column, false);
    }
    column->addStretch(1);
}

// Adds nothing for a side without bookmarks, so an empty side shows neither header nor clear
// button.
void BookmarksPanel::addSection(QVBoxLayout* column, bool isLeft) {
    const QList<LineBookmark>& bookmarks = list(isLeft);
    if (bookmarks.isEmpty())
        return;
    const AppPalette& palette = paletteOf(this);
    const AppLocalizations& texts = textLocalizations(this);
    auto* header = new QHBoxLayout;
    auto* letter = new QLabel(isLeft ? QStringLiteral("L") : QStringLiteral("R"), content_);
    QFont letterFont = monoFont(kSideLetterSize, QFont::Bold);
    letterFont.setLetterSpacing(QFont::AbsoluteSpacing, kSideLetterSpacing);
    letter->setFont(letterFont);
    setBothTextColours(letter, palette.textMuted);
    header->addWidget(letter);
    header->addSpacing(6);
    header->addWidget(divider(content_, palette.border), 1, Qt::AlignVCenter);
    header->addSpacing(6);
    auto* clear = new AppTextButton(
        isLeft ? texts.clearLeft() : texts.clearRight(),
        [this, isLeft] { clearSide(isLeft ? BookmarkSide::left : BookmarkSide::right); },
        palette.textSecondary, std::nullopt, content_);
    clear->setFont(monoFont(kSideClearSize));
    header->addWidget(clear);
    column->addLayout(header);
    column->addSpacing(2);

    for (int i = 0; i < bookmarks.size(); ++i) {
        const LineBookmark& bookmark = bookmarks[i];
        auto* entry = new QWidget(content_);
        entry->setFixedHeight(kEntryHeight);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(kEntryInsetX, kEntryInsetY, kEntryInsetX, kEntryInsetY);
        // Index and side must both match: entry 0 on the left and entry 0 on the right are
        // different entries.
        const bool edited = editing_ && *editing_ == std::pair(i, isLeft);
        if (edited) {
            renameField_ = new QLineEdit(renameText_, entry);
            renameField_->setObjectName(QStringLiteral("bookmarkRenameField"));
            renameField_->setFont(monoFont(kEntryTextSize));
            renameField_->setPlaceholderText(texts.bookmarkTitle());
            // Keeps renameText_ in step with the field, so a rebuild in the middle of an edit
            // starts the new field with what was typed so far.
            connect(renameField_, &QLineEdit::textChanged, this,
                    [this](const QString& text) { renameText_ = text; });
            connect(renameField_, &QLineEdit::returnPressed, this,
                    [this] { submitRename(renameText_); });
            row->addWidget(renameField_, 1);
            // Focus waits for the next turn of the event loop, when the new field has been placed
            // in the window. Passing the field as context drops the call if it is destroyed before
            // then.
            QTimer::singleShot(0, renameField_, [field = renameField_] { field->setFocus(); });
            row->addWidget(new IconTap(
                QStringLiteral("check"), 14, AppColours::accent, QString(),
                [this] { submitRename(renameText_); }, entry));
        } else {
            auto* text = new QLabel(entry);
            text->setFont(monoFont(kEntryTextSize));
            setBothTextColours(text, palette.textSecondary);
            // Elides to 480 - 120 = 360 px. The remaining 120 hold the three icons of 22, 24 and
            // 22 px, the insets of 8 px on each side and the gaps between them.
            text->setText(
                QFontMetrics(text->font())
                    .elidedText(bookmarkEntryText(bookmark), Qt::ElideRight, kContentWidth - 120));
            row->addWidget(text, 1);
            row->addWidget(new IconTap(
                QStringLiteral("edit"), 14, palette.textMuted, texts.renameAction(),
                [this, i, isLeft] { startRename(i, isLeft); }, entry));
        }
        row->addWidget(new IconTap(
            QStringLiteral("chevron_right"), 16, AppColours::accent, texts.jumpToLine(),
            [this, i, isLeft] { goToEntry(i, isLeft); }, entry));
        row->addWidget(new IconTap(
            QStringLiteral("close"), 14, palette.textMuted, texts.removeBookmark(),
            [this, i, isLeft] { removeEntry(i, isLeft); }, entry));
        column->addWidget(entry);
    }
    column->addSpacing(8);
}

void BookmarksPanel::startRename(int index, bool isLeft) {
    if (index < 0 || index >= list(isLeft).size())
        return;
    // Starts from the stored label as it is, without the "Line N" prefix or the length cut of the
    // displayed text. It must be set before rebuild, which copies it into the new field.
    renameText_ = list(isLeft)[index].label;
    editing_ = std::pair(index, isLeft);
    rebuild();
}

void BookmarksPanel::submitRename(const QString& text) {
    if (!editing_)
        return;
    // Copies index and side out, then ends the edit before calling the host. The host may call
    // setBookmarks from within the action, and that rebuild must already show a plain entry.
    const auto [index, isLeft] = *editing_;
    editing_.reset();
    // An empty text goes out as no label at all. The index is checked again because the lists may
    // have been replaced since the rename began.
    if (index < list(isLeft).size() && actions_.rename)
        actions_.rename(list(isLeft)[index].line, isLeft,
                        text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    // Takes the field away even when no rename action is set or the host does not hand back new
    // lists during the call.
    rebuild();
}

void BookmarksPanel::removeEntry(int index, bool isLeft) {
    if (index < 0 || index >= list(isLeft).size())
        return;
    // The line number is read before anything else runs, since the host may replace the list while
    // handling the removal. The entry itself disappears once setBookmarks brings the shorter list.
    const int line = list(isLeft)[index].line;
    if (editing_ && *editing_ == std::pair(index, isLeft)) {
        editing_.reset();
        rebuild();
    }
    if (actions_.remove)
        actions_.remove(line, isLeft);
}

void BookmarksPanel::goToEntry(int index, bool isLeft) {
    if (index < 0 || index >= list(isLeft).size() || !actions_.goTo)
        return;
    // The host gets a row index, not a line number. Without rows the target is row 0, the same
    // result as for a line that no row holds.
    actions_.goTo(rows_ ? findRowOfLine(*rows_, list(isLeft)[index], isLeft) : 0);
}

// Unlike a single removal, clearing closes the dialog, even for one side, so no rebuild is needed
// here. The action runs before the dialog closes.
void BookmarksPanel::clearSide(BookmarkSide side) {
    if (actions_.clear)
        actions_.clear(side);
    accept();
}

} // namespace kestrany
