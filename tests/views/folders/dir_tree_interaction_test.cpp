/*
 * Drives the folder comparison tree the way a user would and checks the resulting selection,
 * opened pairs, files on disk and snack bars. A test writes its files first and then calls open(),
 * which builds the page, hooks in the clock, menu and question answers, and waits for the first
 * scan. The clicks, keys and menu choices that follow are recorded in the fixture's lists, which
 * the expectations read back. Copies, deletions and scans finish later, so tests wait on the busy
 * message or the count of started runs before they look at the disk. The last test checks the
 * confirmation dialog by itself, without a page.
 */
#include "views/folders/folder_compare_page.h"

#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/buttons.h"
#include "ui/views/snack_bar.h"
#include "views/folders/dir_confirm_dialog.h"
#include "views/folders/dir_tree_view.h"
#include "views/host/memory_page_host.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::TempDir;
using Action = DirMenuEntry::Action;

// Finished work in the pool can post an event whose handler starts more work, so a single pass
// could stop halfway. Three passes follow such a chain for three steps: wait for the workers,
// deliver their results, and again.
void settle() {
    for (int turn = 0; turn < 3; ++turn) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

QStringList names(const std::vector<DirTreeRow>& rows) {
    QStringList list;
    for (const DirTreeRow& row : rows)
        list.append(row.name());
    return list;
}

QStringList labels(const std::vector<DirMenuEntry>& entries) {
    QStringList list;
    for (const DirMenuEntry& entry : entries)
        list.append(entry.label);
    return list;
}

// Two folders on disk compared by the page, whose tree is driven by clicks,
// keys and menu choices; the clock of the click timing moves only when told,
// the menus and questions answer from the test.
class TreeInteractionTest : public ::testing::Test {
  protected:
    // Makes the two empty folders but no page, so a test can fill them before open() starts the
    // comparison. The layout belongs to root through Qt's parent ownership, hence the bare new.
    TreeInteractionTest() {
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        new QVBoxLayout(&root);
        root.resize(1100, 700);
        root.show();
        left = temp.mkdir(u"left"_s);
        right = temp.mkdir(u"right"_s);
    }
    // The page goes first because its handlers capture this and write to menus, questions and
    // opened, which are declared after page and would otherwise be destroyed before it. Settling
    // afterwards lets remaining workers and events finish while the temporary folder and the host
    // still exist.
    ~TreeInteractionTest() override {
        page.reset();
        settle();
    }

    // Call it after the test's files are written, since the first scan reads them. The handlers
    // are installed before the wait, so no click or key of a test can reach a real menu or dialog.
    void open() {
        const ComparisonTab& tab = host.addTab(left, right, ComparisonType::directory);
        page = std::make_unique<FolderComparePage>(tab, host, &root);
        root.layout()->addWidget(page.get());
        page->setOpenPathsHandler([this](const QString& l, const QString& r) {
            opened.append({l, r});
        });
        tree().setClock([this] { return now; });
        // Stands in for the popup: it records the entries and returns at once. With choose empty,
        // or set to an action the menu does not offer, it returns no index, as if the menu had
        // been dismissed.
        tree().setMenuRunner([this](const std::vector<DirMenuEntry>& entries, const QPoint&) {
            menus.push_back(entries);
            std::optional<std::size_t> chosen;
            for (std::size_t index = 0; index < entries.size(); ++index)
                if (choose && entries[index].action == *choose)
                    chosen = index;
            return chosen;
        });
        tree().setConfirmer([this](DirConfirmation question, int count) {
            questions.append({question, count});
            return answer;
        });
        waitUntilDone();
    }

    // A page that has not started yet is idle too, so the wait also asks for at least one started
    // run. After the first scan that part stays true, and later calls wait just for the page to
    // become idle again. A timeout fails the test but returns from this helper alone.
    void waitUntilDone() {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return !page->isBusy() && !page->isScanning() && page->runsStarted() > 0; },
            10000));
        settle();
    }

    DirTreeView& tree() { return *page->treeView(); }
    DirTreeList& list() { return *tree().list(); }

    // Finds the first row of that name, so names should be unique among the rows of a test. A
    // missing name is reported as a failure that does not stop the test.
    std::size_t indexOf(const QString& name) const {
        const auto& rows = page->treeView()->rows();
        for (std::size_t index = 0; index < rows.size(); ++index)
            if (rows[index].name() == name)
                return index;
        ADD_FAILURE() << "no row " << name.toStdString();
        return 0;
    }
    // Returns a copy taken at the moment of the call. Ask again after a copy, rename or rescan to
    // see the new state.
    DirTreeRow row(const QString& name) const { return page->treeView()->rows()[indexOf(name)]; }

    // A click long after the previous one.
    void click(const QString& name, DirSide side = DirSide::left,
               Qt::KeyboardModifiers modifiers = {}, int x = 200) {
        // Far beyond the 1500 from which a second click on a row no longer opens or renames, so
        // this click can't pair with an earlier one.
        now += 10000;
        tap(name, side, modifiers, x);
    }
    // A click at the clock's present time.
    void tap(const QString& name, DirSide side = DirSide::left,
             Qt::KeyboardModifiers modifiers = {}, int x = 200) {
        // x counts from the left edge of the cell on the given side. The default 200 lands beside
        // a directory's arrow and icon, on the part that selects; 20 lands on the arrow or icon.
        const QRect cell = list().cellRect(indexOf(name), side);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, modifiers,
                          QPoint(cell.left() + x, cell.center().y()));
    }
    // Leaves the clock alone. The menu runner answers within the call, so the menu is already in
    // menus when this returns.
    void rightClick(const QString& name, DirSide side = DirSide::left) {
        const QRect cell = list().cellRect(indexOf(name), side);
        QTest::mouseClick(list().viewport(), Qt::RightButton, {},
                          QPoint(cell.left() + 200, cell.center().y()));
    }
    void key(int keyCode, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
        // The event is sent straight to the widget, so it arrives whether or not the test window
        // has the keyboard focus.
        QKeyEvent event(QEvent::KeyPress, keyCode, modifiers, QString(), autoRepeat);
        // The rename field while it is open, else the panel.
        QWidget* target = tree().renameField()->isVisible()
                              ? static_cast<QWidget*>(tree().renameField())
                              : static_cast<QWidget*>(&list());
        QCoreApplication::sendEvent(target, &event);
    }

    // Declared before page and so destroyed after it: the page is deleted by its unique_ptr and
    // has left root's children by then, which avoids a second deletion by the parent.
    QWidget root;
    TempDir temp;
    QString left;
    QString right;
    MemoryPageHost host;
    std::unique_ptr<FolderComparePage> page;
    // The time the tree sees. It stands still unless click() or a test adds to it, which makes the
    // exact limits of the click timing testable.
    qint64 now = 100000;
    // The action picked in the next menus; empty dismisses them. It stays set until a test changes
    // it.
    std::optional<Action> choose;
    // Read when a question is asked, so a test can refuse first and accept the same request later.
    bool answer = true;
    std::vector<std::vector<DirMenuEntry>> menus;
    // Every question asked with its count, oldest first. An empty list proves that nothing was
    // asked.
    QList<std::pair<DirConfirmation, int>> questions;
    QList<std::pair<QString, QString>> opened;
};

class FourFiles : public TreeInteractionTest {
  protected:
    FourFiles() {
        // The two sides get different text, such as "left a.txt" and "right a.txt", so all four
        // rows exist on both sides and none is the same.
        for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s}) {
            temp.write(u"left/"_s + name, "left " + name.toUtf8());
            temp.write(u"right/"_s + name, "right " + name.toUtf8());
        }
        open();
    }
};

TEST_F(FourFiles, ClicksSelectOneControlTogglesAndShiftSelectsTheRangeFromTheAnchor) {
    click(u"b.txt"_s);
    EXPECT_EQ(names(tree().selection()), QStringList{u"b.txt"_s});
    ASSERT_TRUE(tree().anchorRow());
    EXPECT_EQ(tree().anchorRow()->name(), u"b.txt"_s);

    // Control+click adds d and also makes it the anchor, and the click on the right cell makes the
    // right side the active one.
    click(u"d.txt"_s, DirSide::right, Qt::ControlModifier);
    EXPECT_EQ(names(tree().selection()), (QStringList{u"b.txt"_s, u"d.txt"_s}));
    EXPECT_FALSE(tree().activeSideIsLeft());

    // From the anchor (d, the last Control+click) up to a, in list order.
    click(u"a.txt"_s, DirSide::left, Qt::ShiftModifier);
    EXPECT_EQ(names(tree().selection()),
              (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s}));
    // The range click moves the anchor to its own end, a, which is why the next Shift+click on a
    // hits the anchor.
    EXPECT_EQ(tree().anchorRow()->name(), u"a.txt"_s);
    EXPECT_TRUE(tree().activeSideIsLeft());

    // Shift on the anchor itself only toggles it.
    click(u"a.txt"_s, DirSide::left, Qt::ShiftModifier);
    EXPECT_EQ(names(tree().selection()), (QStringList{u"b.txt"_s, u"c.txt"_s, u"d.txt"_s}));
}

TEST_F(FourFiles, ShiftWithoutAnAnchorTogglesAndAfterARemovingControlClickExtendsFromThatRow) {
    // Nothing was clicked before, so there is no anchor to span a range from and the click just
    // toggles c on.
    click(u"c.txt"_s, DirSide::left, Qt::ShiftModifier);
    EXPECT_EQ(names(tree().selection()), QStringList{u"c.txt"_s});

    // Control+click on the only selected row empties the selection, but the
    // row stays the anchor: F2 then does nothing.
    click(u"c.txt"_s, DirSide::left, Qt::ControlModifier);
    EXPECT_TRUE(tree().selection().empty());
    key(Qt::Key_F2);
    EXPECT_FALSE(tree().renamingRow());

    // The range runs from c, still the anchor though no longer selected, up to a, and takes c in
    // again.
    click(u"a.txt"_s, DirSide::left, Qt::ShiftModifier);
    EXPECT_EQ(names(tree().selection()), (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
}

TEST_F(FourFiles, ASecondClickOpensThePairRenamesOrSelectsByTheTimeBetween) {
    struct Case {
        qint64 gap;
        bool opens;
        bool renames;
    };
    // The gaps sit on both sides of each limit: below 300 the second click opens the pair, from
    // 300 to 1499 it starts a rename, and from 1500 on it is a plain click.
    for (const Case& test : {Case{0, true, false}, Case{299, true, false}, Case{300, false, true},
                             Case{1499, false, true}, Case{1500, false, false}}) {
        SCOPED_TRACE(test.gap);
        opened.clear();
        // The 300 and 1499 cases leave the rename field open; closing it lets the next round start
        // without one.
        tree().cancelRename();
        click(u"b.txt"_s);
        now += test.gap;
        tap(u"b.txt"_s);
        EXPECT_EQ(!opened.isEmpty(), test.opens);
        if (test.opens) {
            EXPECT_EQ(opened.front(), (std::pair{left + u"/b.txt"_s, right + u"/b.txt"_s}));
        }
        EXPECT_EQ(tree().renamingRow().has_value(), test.renames);
        EXPECT_EQ(names(tree().selection()), QStringList{u"b.txt"_s});
    }
}

TEST_F(FourFiles, ASlowSecondClickOnOneOfSeveralSelectedRowsMakesItTheOnlyOne) {
    click(u"a.txt"_s);
    click(u"b.txt"_s, DirSide::left, Qt::ControlModifier);
    // 600 lies within the span that renames a row selected alone. With two rows selected the click
    // narrows the selection instead.
    now += 600;
    tap(u"b.txt"_s);
    EXPECT_FALSE(tree().renamingRow());
    EXPECT_EQ(names(tree().selection()), QStringList{u"b.txt"_s});
}

TEST_F(FourFiles, EscapeCancelsTheRenameThenClearsTheSelectionThenTheMarkThenPassesOn) {
    click(u"a.txt"_s);
    // Sets all three things Escape can undo: a mark on c, a selection of a and, with F2, an open
    // rename. Each press below must take away just one of them.
    tree().toggleMark(row(u"c.txt"_s).left);
    key(Qt::Key_F2);
    ASSERT_TRUE(tree().renamingRow());
    EXPECT_TRUE(tree().renameOnLeft());

    key(Qt::Key_Escape);
    EXPECT_FALSE(tree().renamingRow());
    EXPECT_EQ(tree().selection().size(), 1u);
    EXPECT_TRUE(QFile::exists(left + u"/a.txt"_s));

    key(Qt::Key_Escape);
    EXPECT_TRUE(tree().selection().empty());
    EXPECT_TRUE(tree().markedEntry());
    key(Qt::Key_Escape);
    EXPECT_FALSE(tree().markedEntry());

    // Handed to the handler directly because the return value matters here: false means the key
    // was not used and may go on to someone else.
    QKeyEvent fourth(QEvent::KeyPress, Qt::Key_Escape, {});
    EXPECT_FALSE(tree().handleTreeKey(&fourth));
}

TEST_F(FourFiles, ControlASelectsTheVisibleRowsAndPlainOrRepeatedKeysDoNothing) {
    key(Qt::Key_A);
    EXPECT_TRUE(tree().selection().empty());
    key(Qt::Key_A, Qt::ControlModifier, /*autoRepeat=*/true);
    EXPECT_TRUE(tree().selection().empty());
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(tree().selection().size(), 4u);
    // Selecting everything puts the anchor on the last row.
    EXPECT_EQ(tree().anchorRow()->name(), u"d.txt"_s);
    // A row the filter hides afterwards stays selected.
    page->setStatusFilter(DiffStatusSet{DiffStatus::added});
    // All four files exist on both sides, so none counts as added and the filter hides every row,
    // yet the selection still has four.
    EXPECT_EQ(tree().selection().size(), 4u);
}

TEST_F(FourFiles, F2RenamesTheAnchorOnTheSideLastClickedOnlyWithOneRowSelected) {
    click(u"a.txt"_s);
    click(u"b.txt"_s, DirSide::left, Qt::ControlModifier);
    key(Qt::Key_F2);
    EXPECT_FALSE(tree().renamingRow());

    // A plain click reduces the selection to c and makes the right side active, which are the two
    // things F2 goes by.
    click(u"c.txt"_s, DirSide::right);
    key(Qt::Key_F2);
    ASSERT_TRUE(tree().renamingRow());
    EXPECT_EQ(tree().renamingRow()->name(), u"c.txt"_s);
    EXPECT_FALSE(tree().renameOnLeft());
    EXPECT_EQ(tree().renameField()->selectedText(), u"c"_s);
}

TEST_F(FourFiles, TheMenuOfARowOutsideTheSelectionActsOnItAloneAndInsideOnAllOfIt) {
    click(u"a.txt"_s);
    click(u"b.txt"_s, DirSide::left, Qt::ControlModifier);
    click(u"c.txt"_s, DirSide::left, Qt::ControlModifier);

    // The copy direction follows the clicked side: a click on the right offers a copy to the left.
    // With three rows selected there is no Rename entry.
    rightClick(u"b.txt"_s, DirSide::right);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(labels(menus[0]),
              (QStringList{u"Copy 3 items to left"_s, u"Delete 3 items"_s,
                           u"Open in external editor"_s, u"Select for comparison"_s}));
    EXPECT_TRUE(menus[0][1].destructive);
    EXPECT_EQ(tree().selection().size(), 3u);

    rightClick(u"d.txt"_s);
    ASSERT_EQ(menus.size(), 2u);
    // Counted before the selection is cleared: three rows, so no rename.
    EXPECT_EQ(labels(menus[1]),
              (QStringList{u"Copy to right"_s, u"Delete"_s, u"Open in external editor"_s,
                           u"Select for comparison"_s}));
    EXPECT_TRUE(tree().selection().empty());

    // The previous right click emptied the selection, so the same click now offers Rename as well.
    rightClick(u"d.txt"_s);
    EXPECT_EQ(labels(menus[2]),
              (QStringList{u"Copy to right"_s, u"Delete"_s, u"Rename"_s,
                           u"Open in external editor"_s, u"Select for comparison"_s}));
}

TEST_F(FourFiles, AMarkedFileIsComparedWithAnotherOfAnyNameAndTheMarkThenGoes) {
    choose = Action::mark;
    rightClick(u"a.txt"_s);
    ASSERT_TRUE(tree().markedEntry());
    // The mark belongs to one side's file and not to the row, so the right cell of a.txt is not
    // pinned.
    EXPECT_TRUE(tree().cellLook(indexOf(u"a.txt"_s), DirSide::left).pinned);
    EXPECT_FALSE(tree().cellLook(indexOf(u"a.txt"_s), DirSide::right).pinned);

    choose = std::nullopt;
    rightClick(u"a.txt"_s);
    // Skips the first four entries, Copy, Delete, Rename and Open in external editor, to look at
    // the comparison entries alone.
    EXPECT_EQ(labels(menus.back()).mid(4), QStringList{u"Deselect for comparison"_s});

    choose = Action::compareWithMarked;
    rightClick(u"d.txt"_s, DirSide::right);
    EXPECT_EQ(labels(menus.back()).mid(4),
              (QStringList{u"Compare with 'a.txt'"_s, u"Select for comparison"_s}));
    ASSERT_EQ(opened.size(), 1);
    // The marked left file comes first and the clicked right file second, although their names
    // differ.
    EXPECT_EQ(opened[0], (std::pair{left + u"/a.txt"_s, right + u"/d.txt"_s}));
    EXPECT_FALSE(tree().markedEntry());
}

TEST_F(TreeInteractionTest, ADirectoryClickSelectsAndOnlyItsArrowOrIconExpandsIt) {
    temp.write(u"left/sub/x.txt"_s, "1");
    temp.write(u"right/sub/x.txt"_s, "2");
    open();
    ASSERT_TRUE(row(u"sub"_s).isExpanded());
    click(u"sub"_s, DirSide::left, {}, 200);
    EXPECT_TRUE(row(u"sub"_s).isExpanded());
    EXPECT_EQ(names(tree().selection()), QStringList{u"sub"_s});
    // At 20 the click hits the arrow or icon and collapses the directory. Made on the right cell,
    // it also switches the active side.
    click(u"sub"_s, DirSide::right, {}, 20);
    EXPECT_FALSE(row(u"sub"_s).isExpanded());
    EXPECT_FALSE(tree().activeSideIsLeft());
}

TEST_F(TreeInteractionTest, TwoClicksOnAOneSidedFileTellItExistsOnOneSideOnly) {
    temp.write(u"left/alone.txt"_s, "1");
    open();
    click(u"alone.txt"_s);
    // No time passes between the two clicks, which would open a pair. Here the right file is
    // missing, so a notice appears instead.
    tap(u"alone.txt"_s);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(shownSnackBarText(page.get()), u"\"alone.txt\" only exists on one side"_s);
    EXPECT_EQ(shownSnackBarTone(page.get()), SnackBarTone::notice);
}

TEST_F(TreeInteractionTest, TheRenameFieldSelectsTheNameUpToItsLastDotOfAFile) {
    struct Case {
        QString name;
        bool folder;
        QString selected;
    };
    // The last dot ends the selected part, so "archive.tar.gz" gives "archive.tar". A leading dot
    // does not count, a name without a dot is selected whole, and so is a folder's name even with
    // a dot in it.
    const std::vector<Case> cases = {{u"report.final.txt"_s, false, u"report.final"_s},
                                     {u"archive.tar.gz"_s, false, u"archive.tar"_s},
                                     {u".profile"_s, false, u".profile"_s},
                                     {u"README"_s, false, u"README"_s},
                                     {u"release.2"_s, true, u"release.2"_s}};
    for (const Case& test : cases) {
        if (test.folder)
            temp.mkdir(u"left/"_s + test.name);
        else
            temp.write(u"left/"_s + test.name, "x");
    }
    open();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name.toStdString());
        tree().startRename(row(test.name), DirSide::left);
        EXPECT_EQ(tree().renameField()->text(), test.name);
        EXPECT_EQ(tree().renameField()->selectedText(), test.selected);
        tree().cancelRename();
    }
    // A cell with no entry on that side opens nothing.
    tree().startRename(row(u"README"_s), DirSide::right);
    EXPECT_FALSE(tree().renamingRow());
}

TEST_F(TreeInteractionTest, EnterRenamesOnDiskAndRefreshesWhileBlanksOrTheSameNameTouchNothing) {
    temp.write(u"left/old.txt"_s, "content");
    temp.write(u"left/taken.txt"_s, "other");
    open();
    const int runs = page->runsStarted();
    // Surrounding blanks are trimmed first: the one text becomes empty and the other becomes the
    // current name. Both close the field without starting a run.
    for (const QString& typed : {u"   "_s, u" old.txt "_s}) {
        tree().startRename(row(u"old.txt"_s), DirSide::left);
        tree().renameField()->setText(typed);
        QTest::keyClick(tree().renameField(), Qt::Key_Return);
        EXPECT_FALSE(tree().renamingRow());
        EXPECT_EQ(page->runsStarted(), runs);
    }
    // An existing name is never replaced.
    tree().startRename(row(u"old.txt"_s), DirSide::left);
    tree().renameField()->setText(u"taken.txt"_s);
    QTest::keyClick(tree().renameField(), Qt::Key_Return);
    EXPECT_EQ(testing::readAll(left + u"/taken.txt"_s), "other");
    EXPECT_TRUE(shownSnackBarText(page.get()).startsWith(u"Rename failed: "_s));
    EXPECT_EQ(shownSnackBarTone(page.get()), SnackBarTone::error);
    EXPECT_EQ(page->runsStarted(), runs);

    tree().startRename(row(u"old.txt"_s), DirSide::left);
    tree().renameField()->setText(u" new.txt "_s);
    QTest::keyClick(tree().renameField(), Qt::Key_Return);
    EXPECT_FALSE(QFile::exists(left + u"/old.txt"_s));
    EXPECT_EQ(testing::readAll(left + u"/new.txt"_s), "content");
    // The new run has started by the time the key press returns, so it can be counted before
    // waiting.
    EXPECT_EQ(page->runsStarted(), runs + 1);
    // The row carries the new name once the rescan is done, so the wait must come before the
    // lookup.
    waitUntilDone();
    EXPECT_EQ(row(u"new.txt"_s).name(), u"new.txt"_s);
}

TEST_F(TreeInteractionTest, LosingFocusCommitsTheEditOnceAndEscapeDoesNot) {
    temp.write(u"left/one.txt"_s, "1");
    temp.write(u"left/two.txt"_s, "2");
    open();
    const int runs = page->runsStarted();
    tree().startRename(row(u"one.txt"_s), DirSide::left);
    tree().renameField()->setText(u"uno.txt"_s);
    // Closing the field by Escape takes the focus away from it too, and that must not commit the
    // typed name.
    key(Qt::Key_Escape);
    EXPECT_TRUE(QFile::exists(left + u"/one.txt"_s));

    tree().startRename(row(u"one.txt"_s), DirSide::left);
    // Without the focus the field could not lose it, and the click below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([this] { return tree().renameField()->hasFocus(); }, 5000));
    tree().renameField()->setText(u"uno.txt"_s);
    click(u"two.txt"_s); // focus goes to the panel
    EXPECT_FALSE(tree().renamingRow());
    EXPECT_TRUE(QFile::exists(left + u"/uno.txt"_s));
    // One run in total: the cancelled edit started none and the committed one was not carried out
    // twice.
    EXPECT_EQ(page->runsStarted(), runs + 1);
}

TEST_F(TreeInteractionTest, CopyingALeftOnlyFileLandsInTheRightRootAndTheRowTurnsSame) {
    temp.write(u"left/top.txt"_s, "top");
    temp.write(u"left/a/b/deep.txt"_s, "deep");
    temp.mkdir(u"right/a/b"_s);
    open();
    const int runs = page->runsStarted();
    page->treeView()->setConfirmer([this](DirConfirmation q, int n) {
        questions.append({q, n});
        return true;
    });
    tree().copyRows(row(u"top.txt"_s), true);
    // Requested before the first copy has been waited for; both files must still arrive. The
    // folders a and b exist on both sides, so deep.txt lands at the same relative path.
    tree().copyRows(row(u"deep.txt"_s), true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tree().busyMessage(); }, 5000));
    settle();
    // Neither target existed, so there was nothing to overwrite and no reason to ask.
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(testing::readAll(right + u"/top.txt"_s), "top");
    EXPECT_EQ(testing::readAll(right + u"/a/b/deep.txt"_s), "deep");
    EXPECT_EQ(rowStatus(row(u"top.txt"_s)), DiffStatus::same);
    EXPECT_EQ(rowStatus(row(u"deep.txt"_s)), DiffStatus::same);
    EXPECT_EQ(row(u"deep.txt"_s).right->path, right + u"/a/b/deep.txt"_s);
    // Only the direct parents are rolled up: "a" keeps its status until a rescan.
    EXPECT_EQ(page->counts().same, 1);
    EXPECT_EQ(page->runsStarted(), runs); // patched in place, no new scan
    EXPECT_FALSE(page->copyProgressPath());
}

TEST_F(TreeInteractionTest, TheOverwriteQuestionCountsExistingTargetsAndCancellingCopiesNothing) {
    for (const QString& name : {u"1.txt"_s, u"2.txt"_s, u"3.txt"_s, u"4.txt"_s, u"5.txt"_s})
        temp.write(u"left/"_s + name, "new " + name.toUtf8());
    temp.write(u"right/1.txt"_s, "old one");
    temp.write(u"right/2.txt"_s, "old two!");
    open();
    key(Qt::Key_A, Qt::ControlModifier);
    answer = false;
    // The row passed in belongs to the selection, so the copy covers all five selected files and
    // not just 3.txt.
    tree().copyRows(row(u"3.txt"_s), true);
    ASSERT_EQ(questions.size(), 1);
    // Of the five targets, 1.txt and 2.txt already exist, which gives the count of 2.
    EXPECT_EQ(questions[0], (std::pair{DirConfirmation::overwrite, 2}));
    // Gives a copy started against the refusal the time to show up on disk before the files are
    // checked.
    settle();
    EXPECT_FALSE(tree().busyMessage());
    EXPECT_EQ(testing::readAll(right + u"/1.txt"_s), "old one");
    EXPECT_FALSE(QFile::exists(right + u"/3.txt"_s));

    answer = true;
    tree().copyRows(row(u"3.txt"_s), true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tree().busyMessage(); }, 5000));
    EXPECT_EQ(testing::readAll(right + u"/1.txt"_s), "new 1.txt");
    EXPECT_EQ(testing::readAll(right + u"/5.txt"_s), "new 5.txt");
    EXPECT_EQ(page->counts(), (FolderStatusCounts{0, 0, 0, 5}));
}

TEST_F(TreeInteractionTest, ACopyStopsAtTheFileThatFailsAndLeavesTheTreeAsItWas) {
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
        temp.write(u"left/"_s + name, name.toUtf8());
    open();
    key(Qt::Key_A, Qt::ControlModifier);
    // Removed after the scan, so the tree still lists it and the copy fails at the second of three
    // files: a has arrived by then and c is not tried.
    QFile::remove(left + u"/b.txt"_s); // gone since it was listed
    tree().copyRows(row(u"a.txt"_s), true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tree().busyMessage(); }, 5000));
    EXPECT_TRUE(QFile::exists(right + u"/a.txt"_s));
    EXPECT_FALSE(QFile::exists(right + u"/c.txt"_s));
    // Even a.txt, which did reach the right folder, keeps its old status, because a failed copy
    // does not update the rows.
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
        EXPECT_EQ(rowStatus(row(name)), DiffStatus::removed) << name.toStdString();
    EXPECT_TRUE(shownSnackBarText(page.get()).startsWith(u"Copy failed: "_s));
    EXPECT_EQ(shownSnackBarTone(page.get()), SnackBarTone::error);
    EXPECT_FALSE(page->copyProgressPath());
}

TEST_F(TreeInteractionTest, ThePointerComingBackIntoTheListCommitsAnOpenRename) {
    temp.write(u"left/one.txt"_s, "1");
    open();
    tree().startRename(row(u"one.txt"_s), DirSide::left);
    ASSERT_TRUE(QTest::qWaitFor([this] { return tree().renameField()->hasFocus(); }, 5000));
    tree().renameField()->setText(u"two.txt"_s);
    // Built by hand and sent to the list, so the test does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&list(), &enter);
    EXPECT_FALSE(tree().renamingRow());
    EXPECT_TRUE(QFile::exists(left + u"/two.txt"_s));
}

TEST_F(TreeInteractionTest, RowsThatAreAllSameCopyNothingAndAskNothing) {
    temp.write(u"left/same.txt"_s, "s");
    temp.write(u"right/same.txt"_s, "s");
    open();
    tree().copyRows(row(u"same.txt"_s), true);
    EXPECT_FALSE(tree().busyMessage());
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(TreeInteractionTest, DeletingAskAboutTheEntriesOnThatSideAndRefreshesAfterwards) {
    temp.write(u"left/a.txt"_s, "a");
    temp.write(u"right/a.txt"_s, "A");
    temp.write(u"left/dir/x.txt"_s, "x");
    temp.write(u"right/only.txt"_s, "o");
    open();
    key(Qt::Key_A, Qt::ControlModifier);
    // a, dir (left only, so not listed below), only
    ASSERT_EQ(tree().selection().size(), 3u);
    answer = false;
    rightClick(u"a.txt"_s);
    EXPECT_EQ(menus.back()[1].label, u"Delete 3 items"_s);
    choose = Action::remove;
    rightClick(u"a.txt"_s);
    ASSERT_EQ(questions.size(), 1);
    // The menu counted three selected rows, but the question counts what exists on the clicked
    // left side: a.txt and dir. only.txt has no left entry.
    EXPECT_EQ(questions[0], (std::pair{DirConfirmation::remove, 2}));
    settle();
    EXPECT_TRUE(QFile::exists(left + u"/a.txt"_s));

    answer = true;
    // Read before the click, so that the refresh which follows the deletion shows as a higher
    // number.
    const int runs = page->runsStarted();
    rightClick(u"a.txt"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->runsStarted() > runs; }, 5000));
    EXPECT_FALSE(QFile::exists(left + u"/a.txt"_s));
    // The folder goes together with the file inside it, while the right side's a.txt below is
    // untouched.
    EXPECT_FALSE(QFile::exists(left + u"/dir"_s));
    EXPECT_TRUE(QFile::exists(right + u"/a.txt"_s));
    EXPECT_TRUE(tree().selection().empty());
}

TEST(DirConfirmDialog, AsksWithTheCountAndOnlyTheConfirmButtonAccepts) {
    QWidget parent;
    // Must stay alive as long as the dialogs, which are given a reference to these texts.
    const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(u"en");
    const AppLocalizations& texts = *english;
    struct Case {
        DirConfirmation question;
        QString title;
        QString message;
        QString confirm;
    };
    for (const Case& test :
         {Case{DirConfirmation::remove, u"Confirm Delete"_s,
               u"Permanently delete 2 items? This cannot be undone."_s, u"Delete"_s},
          Case{DirConfirmation::overwrite, u"Confirm Overwrite"_s,
               u"1 target already exist and will be overwritten."_s, u"Overwrite"_s}}) {
        DirConfirmDialog dialog(test.question, test.question == DirConfirmation::remove ? 2 : 1,
                                texts, &parent);
        EXPECT_EQ(dialog.titleLabel()->text(), test.title);
        EXPECT_EQ(dialog.messageLabel()->text(), test.message);
        EXPECT_EQ(dialog.confirmButton()->text(), test.confirm);
        // open() returns at once, unlike exec(), so the test can go on to press the buttons. The
        // same dialog is opened again after the refusal, and its result must then change to
        // accepted.
        dialog.open();
        dialog.cancelButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        dialog.open();
        dialog.confirmButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

} // namespace
} // namespace kestrany
