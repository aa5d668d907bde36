/*
 * Checks how a tree view merges two lists of directory entries into rows, and how cells, gutter
 * and header look and answer the mouse. The fixture hands the view the addresses of both lists
 * once; a test fills the lists, calls build(), and then reads rows, looks or geometry. Looks are
 * plain values, so colours and texts are compared without reading pixels. Clicks are aimed with
 * rectangles the widgets report, and what they ask for comes back through callbacks that append to
 * the fixture's recording lists. Statuses are set by hand, since no comparison runs here.
 */
#include "views/folders/dir_tree_view.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/palette.h"
#include "views/folders/dir_tree_header.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

// Ten seconds past the minute, so 30 seconds more still read as 12:00 and 60 seconds more read as
// 12:01.
const QDateTime kNoon(QDate(2024, 3, 7), QTime(12, 0, 10));

DirEntryPtr file(const QString& name, DiffStatus status, std::optional<qint64> size = 10,
                 QDateTime modified = kNoon) {
    auto entry = makeDirEntry(DirEntry(name, u"/x/"_s + name, false, size, modified));
    entry->status = status;
    return entry;
}

DirEntryPtr folder(const QString& name, DiffStatus status, DirEntryList children = {},
                   bool expanded = false) {
    auto entry = makeDirEntry(
        DirEntry(name, u"/x/"_s + name, true, std::nullopt, kNoon, expanded, std::move(children)));
    entry->status = status;
    return entry;
}

QStringList badgeTexts(const DirCellLook& look) {
    QStringList texts;
    for (const DirBadge& badge : look.badges)
        texts.append(badge.text);
    return texts;
}

// A view over two lists the test fills, in a localisation scope, shown.
class TreeViewTest : public ::testing::Test {
  protected:
    TreeViewTest() {
        // The scope hangs on root and is not kept in a member; a test that changes the language
        // finds it again through LocalizationScope::on(&root).
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new DirTreeView(
            DirTreeView::Callbacks{
                .onSortChanged =
                    [this](DirSortColumn column, DirSortDirection direction) {
                        sorts.append({column, direction});
                    },
                .onToggleExpand = [this](const DirTreeRow& row) { toggled.append(row.name()); },
                .onCopyRequested =
                    [this](const DirTreeRow& row, bool toRight) {
                        copies.append({row.name(), toRight});
                    },
                .onOpenPair = {},
                .onComparePaths = {},
                .onCopied = {},
                .onRefresh = {},
                .onOpenExternally = {},
                .onCopyProgress = {},
            },
            &root);
        layout->addWidget(view);
        // The view reads the lists through these pointers, so a test can assign to left and right
        // afterwards, but must call build() to have the rows made anew.
        view->setEntries(&left, &right);
        root.resize(1000, 500);
        root.show();
    }

    void build() { view->rebuild(); }
    const AppPalette& palette() const { return paletteOf(view); }
    DirTreeList& list() { return *view->list(); }
    // x counts from the left edge of the cell on that side, not from the viewport, so one offset
    // means the same place in a left and a right cell.
    void clickCell(std::size_t row, DirSide side, int x) {
        const QRect cell = list().cellRect(row, side);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + x, cell.center().y()));
    }

    QWidget root;
    DirTreeView* view = nullptr;
    DirEntryList left;
    DirEntryList right;
    QList<std::pair<DirSortColumn, DirSortDirection>> sorts;
    QStringList toggled;
    QList<std::pair<QString, bool>> copies;
};

TEST_F(TreeViewTest, FileCellsShowTheirStatusInBadgeStripeAndNameColour) {
    left = {file(u"changed.txt"_s, DiffStatus::modified), file(u"gone.txt"_s, DiffStatus::removed),
            file(u"same.txt"_s, DiffStatus::same)};
    right = {file(u"changed.txt"_s, DiffStatus::modified), file(u"new.txt"_s, DiffStatus::added),
             file(u"same.txt"_s, DiffStatus::same)};
    build();
    ASSERT_EQ(view->rows().size(), 4u); // changed, gone, new, same

    const DirCellLook changed = view->cellLook(0, DirSide::right);
    EXPECT_EQ(badgeTexts(changed), QStringList{u"CHANGED"_s});
    EXPECT_EQ(changed.badges[0].strong, palette().modifiedStrong);
    EXPECT_EQ(changed.badges[0].light, palette().modifiedText);
    EXPECT_EQ(changed.nameColour, palette().modifiedText);
    EXPECT_TRUE(changed.nameMedium);
    // rgb() leaves out the alpha, so the colour of the stripe and its strength are checked apart.
    EXPECT_EQ(changed.stripe.rgb(), palette().modifiedStrong.rgb());
    EXPECT_NEAR(changed.stripe.alphaF(), 0.5, 0.01);
    // The free function is called directly because its last argument is not among those passed to
    // cellLook(): true raises the stripe from half to full strength.
    EXPECT_NEAR(
        dirCellLook(view->rows()[0], DirSide::left, palette(), localizationsOrEnglish(view), true)
            .stripe.alphaF(),
        1.0, 0.01);

    const DirCellLook gone = view->cellLook(1, DirSide::left);
    EXPECT_EQ(badgeTexts(gone), QStringList{u"LEFT ONLY"_s});
    EXPECT_EQ(gone.badges[0].strong, palette().removedStrong);
    EXPECT_FALSE(view->cellLook(1, DirSide::right).present);
    const DirCellLook added = view->cellLook(2, DirSide::right);
    EXPECT_EQ(badgeTexts(added), QStringList{u"RIGHT ONLY"_s});
    EXPECT_EQ(added.badges[0].light, palette().addedText);

    const DirCellLook same = view->cellLook(3, DirSide::left);
    EXPECT_TRUE(same.badges.empty());
    EXPECT_EQ(same.stripe.alpha(), 0);
    EXPECT_FALSE(same.nameMedium);
    EXPECT_EQ(same.nameColour, palette().text);
    EXPECT_EQ(same.iconColour, palette().text);
    EXPECT_EQ(same.icon, u"insert_drive_file_outlined"_s);
    EXPECT_TRUE(same.expanderIcon.isEmpty());
}

TEST_F(TreeViewTest, FolderBadgesSayWhatLiesBelowOnlyWhileClosed) {
    // One folder pair holding a left-only and a right-only file, one folder on
    // each side only.
    auto leftDocs =
        folder(u"docs"_s, DiffStatus::modified, {file(u"old.md"_s, DiffStatus::removed)});
    auto rightDocs =
        folder(u"docs"_s, DiffStatus::modified, {file(u"new.md"_s, DiffStatus::added)});
    // No comparison runs to find this, so it is set by hand on both halves of the pair; quiet is
    // left without it and shows no badge.
    leftDocs->hasOneSidedDescendant = rightDocs->hasOneSidedDescendant = true;
    auto quiet = folder(u"quiet"_s, DiffStatus::same, {file(u"a"_s, DiffStatus::same)});
    auto quietRight = folder(u"quiet"_s, DiffStatus::same, {file(u"a"_s, DiffStatus::same)});
    left = {leftDocs, folder(u"lonely"_s, DiffStatus::removed), quiet};
    right = {rightDocs, folder(u"arrived"_s, DiffStatus::added), quietRight};
    build();
    ASSERT_EQ(view->rows().size(), 4u); // arrived, docs, lonely, quiet
    EXPECT_EQ(view->rows()[0].name(), u"arrived"_s);

    EXPECT_EQ(badgeTexts(view->cellLook(0, DirSide::right)), QStringList{u"RIGHT ONLY"_s});
    // The outer parentheses keep the comma inside the braces from being taken as a separator of
    // macro arguments.
    EXPECT_EQ(badgeTexts(view->cellLook(1, DirSide::left)),
              (QStringList{u"CHANGED"_s, u"LEFT ONLY"_s}));
    EXPECT_EQ(badgeTexts(view->cellLook(1, DirSide::right)),
              (QStringList{u"CHANGED"_s, u"RIGHT ONLY"_s}));
    EXPECT_EQ(badgeTexts(view->cellLook(2, DirSide::left)), QStringList{u"LEFT ONLY"_s});
    EXPECT_TRUE(view->cellLook(3, DirSide::left).badges.empty());

    // Folder looks: a closed folder in the accent when it differs.
    const DirCellLook docs = view->cellLook(1, DirSide::left);
    EXPECT_EQ(docs.icon, u"folder"_s);
    EXPECT_EQ(docs.expanderIcon, u"chevron_right"_s);
    EXPECT_EQ(docs.iconColour, palette().accent);
    EXPECT_EQ(docs.nameColour, palette().modifiedText);
    EXPECT_FALSE(docs.showsValues);
    EXPECT_EQ(view->cellLook(3, DirSide::left).iconColour, palette().textSecondary);

    // Opened on one side, the pair shows its contents and no badges.
    leftDocs->expanded = true;
    build();
    // The four rows from before plus old.md and new.md, which are one level down and exist on one
    // side each.
    ASSERT_EQ(view->rows().size(), 6u);
    EXPECT_TRUE(view->cellLook(1, DirSide::left).badges.empty());
    EXPECT_TRUE(view->cellLook(1, DirSide::right).badges.empty());
    EXPECT_EQ(view->cellLook(1, DirSide::left).icon, u"folder_open"_s);
    EXPECT_EQ(view->cellLook(1, DirSide::right).expanderIcon, u"expand_more"_s);
    EXPECT_EQ(view->rows()[2].depth, 1);
}

TEST_F(TreeViewTest, FolderBadgesAreTranslatedAndFileBadgesAreNot) {
    LocalizationScope::on(&root)->setLocalizations(lookupAppLocalizations(u"de"));
    left = {folder(u"lonely"_s, DiffStatus::removed), file(u"gone.txt"_s, DiffStatus::removed)};
    build();
    EXPECT_EQ(badgeTexts(view->cellLook(0, DirSide::left)), QStringList{u"NUR LINKS"_s});
    EXPECT_EQ(badgeTexts(view->cellLook(1, DirSide::left)), QStringList{u"LEFT ONLY"_s});
}

TEST_F(TreeViewTest, ValuesAreHighlightedOnlyWhereBothSidesDiffer) {
    left = {file(u"a"_s, DiffStatus::modified, 1024, kNoon),
            file(u"b"_s, DiffStatus::same, 5, kNoon),
            file(u"c"_s, DiffStatus::same, 5, QDateTime()),
            file(u"d"_s, DiffStatus::modified, 5, kNoon)};
    right = {file(u"a"_s, DiffStatus::modified, 2048, kNoon.addSecs(30)), // same minute
             file(u"b"_s, DiffStatus::same, 5, kNoon),
             file(u"c"_s, DiffStatus::same, 5, QDateTime()),
             file(u"d"_s, DiffStatus::modified, 5, kNoon.addSecs(60))};
    build();
    const DirCellLook a = view->cellLook(0, DirSide::left);
    EXPECT_EQ(a.sizeText, u"1.0KB"_s);
    // The two times are 12:00:10 and 12:00:40; both print as 12:00, so the half minute between
    // them is not marked, while 1024 against 2048 bytes is.
    EXPECT_TRUE(a.sizeHighlighted);
    EXPECT_FALSE(a.timeHighlighted);
    EXPECT_EQ(a.timeText, u"2024-03-07 12:00"_s);
    EXPECT_FALSE(view->cellLook(1, DirSide::right).sizeHighlighted);
    const DirCellLook c = view->cellLook(2, DirSide::left);
    EXPECT_TRUE(c.timeText.isEmpty());
    EXPECT_FALSE(c.timeHighlighted);
    // One minute apart, 12:00 against 12:01, with both sizes 5: the time is marked and the size is
    // not, so the two marks are independent of each other.
    EXPECT_TRUE(view->cellLook(3, DirSide::right).timeHighlighted);
    EXPECT_FALSE(view->cellLook(3, DirSide::right).sizeHighlighted);
}

TEST_F(TreeViewTest, AFileAgainstAFolderOfTheSameNameIsOneFileRow) {
    left = {file(u"thing"_s, DiffStatus::modified, 7)};
    // The folder is marked expanded and has a child, so a row that followed the folder side would
    // add a second one for x.
    right = {folder(u"thing"_s, DiffStatus::modified, {file(u"x"_s, DiffStatus::same)}, true)};
    build();
    ASSERT_EQ(view->rows().size(), 1u); // a file row is never opened
    EXPECT_FALSE(view->rows()[0].isDirectory());
    // In a file row the folder side shows values too; its absent size prints as 0B and is marked
    // against the 7 bytes of the file.
    const DirCellLook folderSide = view->cellLook(0, DirSide::right);
    EXPECT_TRUE(folderSide.showsValues);
    EXPECT_EQ(folderSide.sizeText, u"0B"_s);
    EXPECT_TRUE(folderSide.sizeHighlighted);
}

TEST_F(TreeViewTest, TheGutterOffersTheCopiesThatCanBeMade) {
    left = {file(u"gone.txt"_s, DiffStatus::removed), file(u"same.txt"_s, DiffStatus::same)};
    right = {file(u"same.txt"_s, DiffStatus::same)};
    build();
    const DirGutterLook gone = view->gutterLook(0);
    EXPECT_TRUE(gone.showsArrows);
    EXPECT_TRUE(gone.copyToRightEnabled);
    EXPECT_FALSE(gone.copyToLeftEnabled);
    EXPECT_EQ(gone.copyToRightToolTip, u"Copy left ➜ right"_s);
    EXPECT_EQ(gone.copyToLeftToolTip, u"No right-side entry"_s);
    EXPECT_EQ(gone.background.rgb(), palette().modifiedStrong.rgb());
    EXPECT_NEAR(gone.background.alphaF(), 0.07, 0.01);
    const DirGutterLook same = view->gutterLook(1);
    EXPECT_FALSE(same.showsArrows);
    EXPECT_EQ(same.background, palette().backgroundDeep);

    // A disabled arrow does nothing; the enabled one asks the page.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().arrowRect(0, false).center());
    EXPECT_TRUE(copies.isEmpty());
    // The second argument of arrowRect() is the direction: true is the arrow towards the right,
    // the same meaning as the flag stored in copies.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().arrowRect(0, true).center());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0], (std::pair{u"gone.txt"_s, true}));

    // While a copy runs, no arrow is offered.
    view->setBusyMessage(u"copying"_s);
    // The same row had this arrow enabled above, so the busy message alone turns it off; the
    // header reports busy as well.
    EXPECT_FALSE(view->gutterLook(0).copyToRightEnabled);
    EXPECT_TRUE(view->header()->isBusy());
}

TEST_F(TreeViewTest, AFolderOpensFromItsArrowOrIconButNotFromItsName) {
    auto nested = folder(u"inner"_s, DiffStatus::same);
    left = {folder(u"outer"_s, DiffStatus::same, {nested}, true),
            file(u"f.txt"_s, DiffStatus::removed)};
    right = {folder(u"outer"_s, DiffStatus::same, {folder(u"inner"_s, DiffStatus::same)}, true)};
    build();
    ASSERT_EQ(view->rows().size(), 3u); // outer, inner (depth 1), f.txt
    // The part that toggles ends at depth × 16 + 41, that offset excluded: 40 toggles and 41 does
    // not, and one level down 56 toggles and 57 does not.
    clickCell(0, DirSide::left, 40);    // 0 × 16 + 41: the icon
    // The callback records the request and nothing opens or closes, so the row numbers stay valid
    // for the clicks that follow.
    EXPECT_EQ(toggled, QStringList{u"outer"_s});
    clickCell(0, DirSide::left, 41); // the name: no expansion
    EXPECT_EQ(toggled.size(), 1);
    clickCell(1, DirSide::right, 56); // depth 1: 16 + 41
    EXPECT_EQ(toggled.size(), 2);
    clickCell(1, DirSide::right, 57);
    EXPECT_EQ(toggled.size(), 2);
    // Offset 10 would toggle in a folder row, so the unchanged count comes from the kind of row
    // and not from the place of the click.
    clickCell(2, DirSide::left, 10);  // a file row
    clickCell(2, DirSide::right, 10); // an empty cell reacts to nothing
    EXPECT_EQ(toggled.size(), 2);
}

TEST_F(TreeViewTest, HeaderTapsSortAndHandleDragsResizeWithinLimits) {
    view->setSort(DirSortColumn::name, DirSortDirection::ascending);
    build();
    DirTreeHeader* header = view->header();
    QTest::mouseClick(
        header, Qt::LeftButton, {},
        header->sortButtonRect(DirSide::left, DirSortColumn::name).center().toPoint());
    QTest::mouseClick(
        header, Qt::LeftButton, {},
        header->sortButtonRect(DirSide::right, DirSortColumn::modified).center().toPoint());
    ASSERT_EQ(sorts.size(), 2);
    EXPECT_EQ(sorts[0], (std::pair{DirSortColumn::name, DirSortDirection::descending}));
    EXPECT_EQ(sorts[1], (std::pair{DirSortColumn::modified, DirSortDirection::ascending}));
    // Still the sort given by setSort(), as the callback just records the request; a column that
    // is not the sorted one carries no arrow.
    EXPECT_EQ(header->sortButtonText(DirSortColumn::name), u"Name ▲"_s);
    EXPECT_EQ(header->sortButtonText(DirSortColumn::size), u"Size"_s);
    EXPECT_EQ(header->sideLabel(DirSide::left), u"LEFT"_s);

    // The handle between size and time: 20 px to the right moves 20 px of width.
    const QPoint between =
        header->handleRect(DirSide::left, DirTreeHeader::Handle::between).center().toPoint();
    QTest::mousePress(header, Qt::LeftButton, {}, between);
    QTest::mouseMove(header, between + QPoint(20, 0));
    QTest::mouseRelease(header, Qt::LeftButton, {}, between + QPoint(20, 0));
    EXPECT_EQ(view->columnWidths(), (DirColumnWidths{80, 80}));
    // Far to the left the size column stops at 32.
    const QPoint again =
        header->handleRect(DirSide::left, DirTreeHeader::Handle::between).center().toPoint();
    QTest::mousePress(header, Qt::LeftButton, {}, again);
    QTest::mouseMove(header, again - QPoint(300, 0));
    QTest::mouseRelease(header, Qt::LeftButton, {}, again - QPoint(300, 0));
    // The two widths keep their sum of 160: size goes from 80 to its limit of 32, and the 48
    // pixels it gives up go to time, 80 + 48 = 128.
    EXPECT_EQ(view->columnWidths(), (DirColumnWidths{32, 128}));
    // The header's handles line up with the rows' separators.
    EXPECT_DOUBLE_EQ(header->handleRect(DirSide::right, DirTreeHeader::Handle::size).right(),
                     double(list().cellRect(0, DirSide::right).right() + 1 - 32 - 128 - 6));
}

TEST_F(TreeViewTest, ManyRowsScrollAsOneVirtualList) {
    // Five padded digits make the order by name the order by number, so row 1000 is f01000;
    // unpadded, f10 would come before f2.
    for (int i = 0; i < 5000; ++i)
        left.push_back(
            file(QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0')), DiffStatus::removed));
    build();
    ASSERT_EQ(view->rows().size(), 5000u);
    QScrollBar* bar = list().verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 5000 * kDirRowHeight - list().viewport()->height());
    // Rows are taken as 26 pixels high: row 1000 starts at 26000, so scrolling to 26005 leaves the
    // top of the viewport 5 pixels into it.
    bar->setValue(26 * 1000 + 5);
    EXPECT_EQ(list().rowAt(QPoint(10, 0)), std::optional<std::size_t>(1000));
    EXPECT_EQ(view->rows()[1000].name(), u"f01000"_s);
    // A point below the last row belongs to no row; adding the height of all rows and of the
    // viewport puts it past the end at any scroll position.
    EXPECT_EQ(list().rowAt(QPoint(10, list().viewport()->height() + 5000 * 26)), std::nullopt);
}

TEST_F(TreeViewTest, ThePointerOverTheTreeTakesTheKeyboardButNotFromAPathBeingTyped) {
    auto* field = new QLineEdit(&root);
    root.layout()->addWidget(field);
    // A widget gets the keyboard focus while its window is active, so without this the hasFocus()
    // checks could not come true.
    QApplication::setActiveWindow(&root);
    const auto enter = [this] {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&list(), &event);
    };
    field->setFocus();
    // Setting focus may take effect later, once the window is active, so the test waits before it
    // sends the first event.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
    enter();
    EXPECT_TRUE(field->hasFocus());
    field->clearFocus();
    enter();
    EXPECT_TRUE(list().hasFocus());
}

} // namespace
} // namespace kestrany
