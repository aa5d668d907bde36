/*
 * Exercises the licence page and the guided tour against real widgets, settings and a tab list
 * that stay inside a temporary folder. Settings hold the current step. The tour's Next and Back
 * actions move that step and open or close the sample tab, and the overlay reacts by showing the
 * card for the new step. Tests that call the actions directly check steps and tabs, while the
 * overlay tests click the card's buttons. Widgets change partly at once and partly through the
 * event loop, so a test waits before it reads a new card, and a hand-driven clock decides when
 * replaced cards go.
 */
#include "model/app_settings.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "shell/window/eula_dialog.h"
#include "shell/window/tutorial_overlay.h"
#include "shell/window/tutorial_steps.h"
#include "support/temp_dir.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/buttons.h"
#include "ui/views/progress_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using kestrany::testing::readAll;
using kestrany::testing::TempDir;

// Long enough for a loaded machine; a condition that holds ends the wait at once.
constexpr int kWaitMs = 10000;

// Runs the event loop until value() equals expected; the failure names the
// last value seen.
template <typename Value, typename Expected>
::testing::AssertionResult becomes(const Value& value, const Expected& expected) {
    // The wait runs the event loop between polls, so timers, animations and posted events go on
    // while value() is asked again. value() must therefore bear being called many times.
    if (QTest::qWaitFor([&] { return value() == expected; }, kWaitMs))
        return ::testing::AssertionSuccess();
    // value() is asked once more here, after the time is up, so the message shows the state at the
    // moment of failure.
    return ::testing::AssertionFailure() << "still " << ::testing::PrintToString(value())
                                         << ", not " << ::testing::PrintToString(expected);
}

// The texts are looked up once and live until the program ends, so steps built from the reference
// may outlive the test's own locals.
const AppLocalizations& english() {
    static const std::unique_ptr<AppLocalizations> texts = lookupAppLocalizations(u"en");
    return *texts;
}

// An unreadable asset gives empty bytes, not a failure. Comparing two unreadable ones would pass,
// so callers also check that the text is not empty or that two assets differ.
QByteArray asset(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A window with the catalogue, the settings on a temporary file, and a tab list
// whose autosave stays in the temporary folder.
struct Fixture {
    // Member order matters. The folder comes first because the paths below lie in it, and the
    // store precedes the settings and the state that are given its address. Destruction runs
    // backwards: the window goes first, with the pages and overlays that are its children, while
    // the settings they use still exist.
    TempDir temp;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QString runtime = temp.mkdir(u"run"_qs);
    QSettings store{temp.filePath(u"prefs.ini"_qs), QSettings::IniFormat};
    AppSettings settings{&store};
    ComparisonTabs tabs{nullptr, AutosaveConfig{temp.filePath(u"autosave.kestrany"_qs)}};
    AppState state{&tabs, &store, AppLaunch{}};
    QWidget window;

    Fixture() {
        // The tour's sample files land below this folder, so a test run leaves the machine's real
        // runtime folder alone. The old value was read by a member initialiser, before this line
        // replaces it.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        settings.loadSettings();
        // English is fixed here so that tests can compare labels such as "Skip tour" whatever
        // language the machine uses.
        new LocalizationScope(&window, lookupAppLocalizations(u"en"));
        // The overlay tests compute positions from this size, for example 400 - 170 for a centred
        // card and 600 - 24 for its lower edge.
        window.resize(800, 600);
    }
    ~Fixture() { qputenv("XDG_RUNTIME_DIR", savedRuntime); }

    // The last two members stay empty, which lets the tour use the runtime folder set above. A
    // test that needs a different answer assigns runtimeFolder or stillShown on the result.
    TutorialContext context() { return TutorialContext{settings, state, tabs, {}, {}}; }
    // Moves the step through the settings alone, not through tutorialNext, so passing the second
    // step opens no sample tab. It restarts from the first step even during a tour. The loop ends
    // on an exact match, so step must be one the tour reaches, 0 to 4.
    void startAt(int step) {
        settings.startTutorial();
        while (settings.tutorialStep() != step)
            settings.nextTutorialStep();
    }
    // Counts by title, whatever the paths, so a user's own tab called "Sample" would count too.
    int sampleTabs() const {
        int count = 0;
        for (const ComparisonTab& tab : tabs.tabs())
            count += tab.title == u"Sample"_qs ? 1 : 0;
        return count;
    }
};

// ---------------------------------------------------------------- agreement

TEST(EulaDialog, AcceptStoresTheAcceptanceAndCloses) {
    Fixture f;
    f.window.show();
    // The exit callback reports a failure when called: accepting must not end the program. The
    // page is allocated with new because it deletes itself after closing.
    auto* page = new EulaDialog(f.settings, &f.window, [](int) { ADD_FAILURE() << "exit called"; });
    QSignalSpy accepted(page, &EulaDialog::accepted);
    QPointer<EulaDialog> alive(page);
    // exec() does not return before the page closes, so the click is queued first and runs inside
    // exec's own event loop.
    QTimer::singleShot(0, page, [page, &f] {
        ASSERT_TRUE(page->isVisible()); // shown over the window while exec waits
        EXPECT_EQ(page->geometry(), f.window.rect());
        page->acceptButton()->click();
    });
    EXPECT_TRUE(page->exec());
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(f.settings.eulaAccepted());
    // Reads the store directly, which shows that the acceptance was written through and not just
    // remembered by the settings object.
    EXPECT_TRUE(f.store.value(QLatin1String(SettingsKey::eulaAccepted)).toBool());
    // The page removes itself once closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, kWaitMs));
}

TEST(EulaDialog, DeclineExitsWithZeroAndLeavesTheAgreementOpen) {
    Fixture f;
    std::vector<int> codes;
    auto* page =
        new EulaDialog(f.settings, &f.window, [&codes](int code) { codes.push_back(code); });
    page->show();
    page->declineButton()->click();
    // One entry with the value 0 means that the exit callback ran once, within the click itself,
    // since no event loop runs in between.
    ASSERT_EQ(codes, std::vector<int>{0});
    EXPECT_FALSE(f.settings.eulaAccepted());
    // Writes pending changes out, so that the second QSettings object on the same file shows what
    // a later start would find. A missing key and a stored false both count as not accepted.
    f.store.sync();
    QSettings reread(f.store.fileName(), QSettings::IniFormat);
    EXPECT_FALSE(reread.value(QLatin1String(SettingsKey::eulaAccepted), false).toBool());
}

TEST(EulaDialog, ButtonsWorkWhileTheTextIsNotLoaded) {
    struct Case {
        const char* name;
        bool missingAsset; // the asset cannot be read: the spinner stays for good
        bool pressDecline;
    };
    const Case cases[] = {
        {"accept before the text arrives", false, false},
        {"decline before the text arrives", false, true},
        {"accept with an unreadable asset", true, false},
        {"decline with an unreadable asset", true, true},
    };
    // A new fixture for each case keeps an acceptance stored by one case from reaching the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        int exits = 0;
        const QString path = c.missingAsset ? f.temp.filePath(u"missing.txt"_qs)
                                            : QString::fromLatin1(kEulaAssetPath);
        auto* page = new EulaDialog(
            f.settings, &f.window, [&exits](int) { ++exits; }, path);
        page->show();
        if (c.missingAsset) {
            // The read comes on the next turn of the loop: let it fail first.
            QCoreApplication::processEvents();
            // A second pass handles events that were posted during the first.
            QCoreApplication::processEvents();
            EXPECT_FALSE(page->text().has_value());
            EXPECT_EQ(page->textView(), nullptr);
            EXPECT_TRUE(page->spinner()->isVisibleTo(page));
        } else {
            EXPECT_FALSE(page->text().has_value()); // read on the next turn of the loop
        }
        QSignalSpy closed(page, &EulaDialog::closed);
        if (c.pressDecline)
            page->declineButton()->click();
        else
            page->acceptButton()->click();
        EXPECT_EQ(exits, c.pressDecline ? 1 : 0);
        // The two buttons differ in all four results. Accept stores the acceptance, emits closed
        // once and hides the page; Decline calls exit once and leaves the page showing with
        // nothing accepted.
        EXPECT_EQ(f.settings.eulaAccepted(), !c.pressDecline);
        EXPECT_EQ(closed.count(), c.pressDecline ? 0 : 1);
        // The page is still read here after Accept has closed it. That works because its deletion
        // waits for the event loop, which has not run since the click.
        EXPECT_EQ(!page->isHidden(), c.pressDecline);
    }
}

TEST(EulaDialog, ShowsTheAgreementAsSelectableText) {
    Fixture f;
    // Qt holds back the resize event of a hidden widget until it is shown. The window must be
    // visible for the resize at the end of the test to reach the page at once.
    f.window.show();
    auto* page = new EulaDialog(f.settings, &f.window, [](int) {});
    page->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->text().has_value(); }, kWaitMs));
    const QString expected = QString::fromUtf8(asset(u":/assets/eula.txt"_qs));
    // Guards the comparisons below: a missing resource reads as empty, and an empty page would
    // then match it.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(*page->text(), expected);
    ASSERT_NE(page->textView(), nullptr);
    EXPECT_TRUE(page->textView()->isVisibleTo(page));
    EXPECT_FALSE(page->spinner()->isVisibleTo(page));
    EXPECT_EQ(page->textView()->toPlainText(), expected);

    page->textView()->selectAll();
    page->textView()->copy();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(u"KESTRANY END USER LICENCE"_qs));

    // The page follows the size of what it covers.
    f.window.resize(640, 480);
    // No event loop runs between the resize and this check, so the page has to follow within the
    // resize itself, not on a later turn.
    EXPECT_EQ(page->size(), QSize(640, 480));
}

// Records the keys that reach the screen below the page.
class KeyRecorder : public QWidget {
  public:
    int keys = 0;

  protected:
    // Qt passes a key event that a widget ignores on to its parent. As the page's parent, this
    // widget counts whatever the page lets through.
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

TEST(EulaDialog, KeysStopAtThePage) {
    Fixture f;
    auto* below = new KeyRecorder;
    below->setParent(&f.window);
    below->resize(800, 600);
    auto* page = new EulaDialog(f.settings, below, [](int) {});
    page->show();
    // The text view does not exist before the text has been read, and one of the two key presses
    // below needs it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->textView() != nullptr; }, kWaitMs));
    QTest::keyClick(page, Qt::Key_T, Qt::ControlModifier);
    // The second key starts deeper, in the text view. If the view ignores it, it climbs to the
    // page, which has to stop it there just like a key sent to the page itself.
    QTest::keyClick(page->textView(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(below->keys, 0);
}

// ----------------------------------------------------------------- the steps

TEST(TutorialSteps, FiveStepsWithTheirTextsTargetsAndLink) {
    QWidget files, content, page, folders;
    int docsOpened = 0;
    // Targets are functions, not pointers, so a step finds its widget when it is shown. The
    // sample's page, for one, does not exist when the tour begins.
    const TutorialTargets targets{[&] { return &files; }, [&] { return &content; },
                                  [&] { return &page; }, [&] { return &folders; }};
    const QList<TutorialStep> steps =
        buildTutorialSteps(english(), u"Files"_qs, u"Folders"_qs, targets, [&] { ++docsOpened; });
    ASSERT_EQ(steps.size(), 5);
    const QWidget* expectedTargets[] = {nullptr, &files, &content, &page, &folders};
    const char* titles[] = {"Welcome to Kestrany", "Open a comparison", "Reading a diff",
                            "Jump between changes", "Compare directories"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].title, QString::fromUtf8(titles[i]));
        // The first step has no target function at all, and calling an empty std::function would
        // throw, so it is tested before the call.
        EXPECT_EQ(steps[i].target ? steps[i].target() : nullptr, expectedTargets[i]);
        EXPECT_EQ(steps[i].actionLabel.has_value(), i == 4);
    }
    // The button's label is passed in and appears in the sentence, so the text names the same word
    // as the toolbar does.
    EXPECT_EQ(steps[1].body, u"Click Files to compare any two text files - or drag and drop them "
                             u"directly onto the window."_qs);
    EXPECT_TRUE(steps[4].body.startsWith(u"Click Folders to diff entire directory trees."_qs));
    EXPECT_TRUE(steps[4].body.contains(u"anytime.\n\nKestrany also diffs PDFs"_qs));
    EXPECT_EQ(*steps[4].actionLabel, QString::fromUtf8("Read the docs →"));
    steps[4].action();
    EXPECT_EQ(docsOpened, 1);
}

TEST(TutorialSteps, NextOnTheSecondStepOpensTheSample) {
    Fixture f;
    f.startAt(1);
    TutorialContext context = f.context();
    tutorialNext(context);

    EXPECT_EQ(f.settings.tutorialStep(), 2);
    ASSERT_EQ(f.tabs.count(), 1);
    // A copy, not a reference: the paths are used again after the second run has changed the tab
    // list.
    const ComparisonTab tab = f.tabs.tabs()[0];
    EXPECT_EQ(tab.title, u"Sample"_qs);
    EXPECT_EQ(tab.type, ComparisonType::file);
    EXPECT_EQ(f.tabs.activeTabIndex(), 0);
    const QString folder = f.runtime + u"/kestrany/kestrany_tutorial"_qs;
    EXPECT_EQ(tab.leftPath, folder + u"/before.txt"_qs);
    EXPECT_EQ(tab.rightPath, folder + u"/after.txt"_qs);
    EXPECT_EQ(readAll(tab.leftPath), asset(u":/assets/tutorial/before.txt"_qs));
    EXPECT_EQ(readAll(tab.rightPath), asset(u":/assets/tutorial/after.txt"_qs));
    // Catches a pair of missing assets, which would read as empty and satisfy both comparisons
    // above.
    EXPECT_NE(readAll(tab.leftPath), readAll(tab.rightPath));
    // The result is 0 when neither the group nor others may read. The folder and the file in it
    // are checked separately, as each has its own permissions.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(QFileInfo(tab.leftPath).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    ASSERT_FALSE(f.tabs.recentComparisonList().isEmpty());
    EXPECT_EQ(f.tabs.recentComparisonList()[0].leftPath, tab.leftPath);

    // A second run writes the files again, over what was left there.
    QFile::remove(tab.rightPath);
    {
        // One file is removed and the other holds wrong text, so the second run has to create as
        // well as overwrite. The block closes the file, which puts the old text on disk before
        // that run starts.
        QFile stale(tab.leftPath);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("old");
    }
    f.startAt(1);
    tutorialNext(context);
    EXPECT_EQ(readAll(tab.leftPath), asset(u":/assets/tutorial/before.txt"_qs));
    EXPECT_TRUE(QFileInfo::exists(tab.rightPath));
}

TEST(TutorialSteps, LeavingTheSampleStepsClosesIt) {
    struct Case {
        const char* name;
        // Steps count from zero here and in the case names, so 1 is the tour's second card.
        int from;
        bool next; // else back
        int expectedStep;
        int expectedSampleTabs;
    };
    const Case cases[] = {
        {"back on step 2 closes the sample", 2, false, 1, 0},
        {"next on step 3 closes the sample", 3, true, 4, 0},
        {"next on step 2 keeps it", 2, true, 3, 1},
        {"back on step 3 keeps it", 3, false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The sample is opened by hand because startAt opens none. Made-up paths are enough, since
        // closing goes by the title.
        f.state.newTab(ComparisonType::file, u"Sample"_qs, u"/s/before.txt"_qs, u"/s/after.txt"_qs);
        f.startAt(c.from);
        TutorialContext context = f.context();
        if (c.next)
            tutorialNext(context);
        else
            tutorialBack(context);
        EXPECT_EQ(f.settings.tutorialStep(), c.expectedStep);
        EXPECT_EQ(f.sampleTabs(), c.expectedSampleTabs);
    }
}

TEST(TutorialSteps, TheFirstTabTitledSampleIsClosed) {
    Fixture f;
    f.state.newTab(ComparisonType::file, std::nullopt, u"/a"_qs, u"/b"_qs);
    f.state.newTab(ComparisonType::file, u"Sample"_qs, u"/mine/x"_qs, u"/mine/y"_qs); // the user's
    f.state.newTab(ComparisonType::file, u"Sample"_qs, u"/s/before.txt"_qs, u"/s/after.txt"_qs);
    // Title and list order decide, not the paths: the user's tab at index 1 goes first and the
    // tour's own moves up into its place. The counts run 3, 2, 1, and the third call returns false
    // because the tab that is left has no such title.
    EXPECT_TRUE(closeSampleTab(f.tabs));
    ASSERT_EQ(f.tabs.count(), 2);
    EXPECT_EQ(f.tabs.tabs()[1].leftPath, u"/s/before.txt"_qs);
    EXPECT_TRUE(closeSampleTab(f.tabs));
    EXPECT_FALSE(closeSampleTab(f.tabs));
    EXPECT_EQ(f.tabs.count(), 1);
}

TEST(TutorialSteps, WithoutTheSampleTheTourStillAdvances) {
    struct Case {
        const char* name;
        bool runtimeFolder;
        bool shown;
        int expectedStep;
    };
    const Case cases[] = {
        {"no runtime folder", false, true, 2},
        {"home screen gone", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.startAt(1);
        TutorialContext context = f.context();
        // Without a folder the sample cannot be written, yet the step still moves from 1 to 2. The
        // tour must not get stuck on a missing folder.
        if (!c.runtimeFolder)
            context.runtimeFolder = [] { return std::optional<QString>(); };
        // When the screen behind the tour is gone, nothing may change: no tab opens and the step
        // stays 1.
        if (!c.shown)
            context.stillShown = [] { return false; };
        tutorialNext(context);
        EXPECT_EQ(f.tabs.count(), 0);
        EXPECT_EQ(f.settings.tutorialStep(), c.expectedStep);
    }
}

// ------------------------------------------------------------------ overlay

TEST(TutorialCard, PlacementStaysInsideTheWindow) {
    const QSize window(1000, 700);
    // At this size the limits cross. The right-hand limit is 300 - 340 - 12 = -52 and the lower
    // one 200 - 210 - 12 = -22, both less than the margin, so 12 wins on both axes. Without a
    // target only x is held to the margin, and y comes out as 200 - 24 - 180 = -4.
    const QSize tiny(300, 200); // narrower than the card, lower than its assumed height
    struct Case {
        const char* name;
        QSize window;
        std::optional<QRect> target;
        int cardHeight;
        QPoint expected;
    };
    // The card is 340 wide and sits 12 below the target. In the first case the target's centre is
    // 500, so x = 500 - 170 = 330 and y = 100 + 40 + 12 = 152. Near the bottom, y would be 702 and
    // is cut to 700 - 210 - 12 = 478; that limit uses an assumed height of 210, not the 180 passed
    // in. At the left, 30 - 170 = -140 becomes 12; at the right, 980 - 170 = 810 becomes 648.
    // Without a target the real height counts: 700 - 24 - 180 = 496.
    const Case cases[] = {
        {"below the target, centred on it", window, QRect(400, 100, 200, 40), 180, {330, 152}},
        {"target near the bottom", window, QRect(400, 650, 200, 40), 180, {330, 700 - 210 - 12}},
        {"target at the far left", window, QRect(0, 100, 60, 40), 180, {12, 152}},
        {"target at the far right", window, QRect(960, 100, 40, 40), 180, {1000 - 340 - 12, 152}},
        {"no target: near the bottom, centred", window, std::nullopt, 180, {330, 700 - 24 - 180}},
        {"tiny window: the margins win", tiny, QRect(200, 100, 40, 40), 180, {12, 12}},
        {"tiny window without a target", tiny, std::nullopt, 180, {12, 200 - 24 - 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tutorialCardPosition(c.target, c.window, c.cardHeight), c.expected);
    }
}

// A white window with the three toolbar-like targets and a button under the
// overlay that records clicks.
struct OverlayFixture : Fixture {
    QWidget* files = new QWidget(&window);
    QWidget* content = new QWidget(&window);
    QWidget* folders = new QWidget(&window);
    QPushButton* below = new QPushButton(u"below"_qs, &window);
    QWidget* page = nullptr; // the sample's text page, once there is one
    int docsOpened = 0;
    TutorialContext tutorial = context();
    TutorialOverlay* overlay = nullptr;
    ManualTimers clock; // when replaced cards go

    OverlayFixture() {
        // A plain white ground gives the dimming test a known colour to start from.
        QPalette white = window.palette();
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.setAutoFillBackground(true);
        files->setGeometry(560, 10, 80, 30);
        folders->setGeometry(660, 10, 80, 30);
        content->setGeometry(0, 60, 800, 540);
        below->setGeometry(20, 400, 100, 30);
        // Created after the other children, so it is stacked above them and covers them. Its
        // callbacks hold this fixture's address, so the fixture must stay where it was built.
        overlay = new TutorialOverlay(
            settings,
            [this] {
                // The lambdas read the members when called. A test can therefore set page in the
                // middle of the tour and have the overlay find it.
                return buildTutorialSteps(english(), u"Files"_qs, u"Folders"_qs,
                                          {[this] { return files; }, [this] { return content; },
                                           [this] { return page; }, [this] { return folders; }},
                                          [this] { ++docsOpened; });
            },
            [this] { tutorialNext(tutorial); }, [this] { tutorialBack(tutorial); }, &window, clock);
        window.show();
        // EXPECT and not ASSERT, because GoogleTest's fatal checks cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST(TutorialOverlay, FollowsTheStepsWithTheRightButtons) {
    OverlayFixture f;
    EXPECT_FALSE(f.overlay->isVisible()); // no tour yet
    f.settings.startTutorial();
    ASSERT_TRUE(f.overlay->isVisible());
    EXPECT_EQ(f.overlay->geometry(), QRect(0, 0, 800, 600));

    struct Expect {
        bool back;
        bool skip;
        const char* next;
        bool link;
    };
    const Expect expected[] = {{false, true, "Next", false},
                               {true, true, "Next", false},
                               {true, true, "Next", false},
                               {true, true, "Next", false},
                               {true, false, "Done", true}};
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        // The step in the settings changes at once, but its card may come later, so the test waits
        // before it takes the card.
        ASSERT_TRUE(becomes([&] { return f.overlay->shownStep(); }, std::optional<int>(step)));
        // Fetched again for each step, since a step brings its own card and the previous one is on
        // its way out.
        TutorialStepCard* card = f.overlay->card();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->step(), step);
        EXPECT_EQ(card->stepCount(), 5);
        EXPECT_EQ(card->backButton() != nullptr, expected[step].back);
        EXPECT_EQ(card->skipLink() != nullptr, expected[step].skip);
        EXPECT_EQ(card->actionLink() != nullptr, expected[step].link);
        EXPECT_EQ(card->nextButton()->label(), QString::fromUtf8(expected[step].next));
        EXPECT_TRUE(card->nextButton()->isPrimary());
        if (card->skipLink()) {
            EXPECT_EQ(card->skipLink()->text(), u"Skip tour"_qs);
        }
        if (card->backButton()) {
            EXPECT_FALSE(card->backButton()->isPrimary());
        }
        if (step == 2) {
            EXPECT_EQ(f.sampleTabs(), 1); // opened on the way in
            EXPECT_EQ(f.overlay->spotlight().target(), f.content->geometry());
            // Stands in for the text page that the opened sample would bring, ready before the
            // next step asks for its target.
            f.page = new QWidget(f.content);
            f.page->setGeometry(10, 10, 300, 200);
            // A child added to a window that is already on screen stays hidden until it is shown.
            f.page->show();
        }
        if (step == 3) {
            // The target is given in the overlay's coordinates: the page lies at (10, 10) in the
            // content, which starts at y = 60, hence (10, 70).
            ASSERT_TRUE(becomes([&] { return f.overlay->spotlight().target(); },
                                std::optional<QRect>(QRect(10, 70, 300, 200))));
        }
        if (step == 4) {
            EXPECT_EQ(f.sampleTabs(), 0); // closed on the way in
            card->actionLink()->click();
            EXPECT_EQ(f.docsOpened, 1);
        }
        // On the last card this button reads "Done", and the click ends the tour instead of moving
        // to a sixth step.
        QTest::mouseClick(card->nextButton(), Qt::LeftButton);
    }
    EXPECT_EQ(f.settings.tutorialStep(), std::nullopt);
    EXPECT_TRUE(f.settings.tutorialCompleted());
    EXPECT_FALSE(f.overlay->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.overlay->card() == nullptr; }, kWaitMs));

    // The Help menu's entry starts it again from the first step.
    f.settings.startTutorial();
    EXPECT_TRUE(f.overlay->isVisible());
    EXPECT_EQ(f.overlay->shownStep(), 0);
}

TEST(TutorialOverlay, BackAndSkip) {
    OverlayFixture f;
    f.startAt(2);
    ASSERT_TRUE(becomes([&] { return f.overlay->shownStep(); }, std::optional<int>(2)));
    QTest::mouseClick(f.overlay->card()->backButton(), Qt::LeftButton);
    EXPECT_EQ(f.settings.tutorialStep(), 1);

    // Skip ends the tour at once and leaves an open sample where it is.
    f.state.newTab(ComparisonType::file, u"Sample"_qs, u"/s/before.txt"_qs, u"/s/after.txt"_qs);
    // Going back replaces the card, so the test waits for the new one before it presses that
    // card's Skip.
    ASSERT_TRUE(becomes([&] { return f.overlay->shownStep(); }, std::optional<int>(1)));
    f.overlay->card()->skipLink()->click();
    EXPECT_EQ(f.settings.tutorialStep(), std::nullopt);
    EXPECT_TRUE(f.settings.tutorialCompleted());
    EXPECT_TRUE(f.store.value(QLatin1String(SettingsKey::tutorialCompleted)).toBool());
    EXPECT_EQ(f.sampleTabs(), 1);
    EXPECT_FALSE(f.overlay->isVisible());
}

TEST(TutorialOverlay, QuickStepsLeaveOneCard) {
    using namespace std::chrono_literals;
    OverlayFixture f;
    const auto cards = [&f] {
        // Deleted cards linger until their deferred deletion is handled. Handling it here keeps
        // cards that are already given up out of the count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.overlay->findChildren<TutorialStepCard*>().size();
    };
    f.settings.startTutorial();
    ASSERT_TRUE(becomes([&] { return f.overlay->shownStep(); }, std::optional<int>(0)));
    // Three steps within one switch: each old card fades out and goes once its
    // own switch is over.
    f.settings.nextTutorialStep();
    // With T for one switch, card 0 is replaced at 0 and two more cards at T/2. At T - 1 ms all
    // four still exist, at T the first goes and leaves three, and at 1.5 T the other two go.
    f.clock.advance(kTutorialSwitch / 2);
    f.settings.nextTutorialStep();
    f.settings.previousTutorialStep();
    f.clock.advance(kTutorialSwitch / 2 - 1ms);
    EXPECT_EQ(cards(), qsizetype(4)) << "1 ms before the first switch is over";
    f.clock.advance(1ms);
    EXPECT_EQ(cards(), qsizetype(3)) << "the first replaced card is gone";
    f.clock.advance(kTutorialSwitch / 2);
    EXPECT_EQ(cards(), qsizetype(1));
    EXPECT_EQ(f.overlay->card()->step(), 1);
    // A long jump shows that no leftover timer takes away the card still in use.
    f.clock.advance(1h);
    EXPECT_EQ(cards(), qsizetype(1));
    ASSERT_TRUE(becomes([&] { return f.overlay->card()->mapTo(f.overlay, QPoint(0, 0)); },
                        f.overlay->cardGeometry().topLeft()));
}

TEST(TutorialOverlay, CardIsPlacedForTheTarget) {
    OverlayFixture f;
    // Both limits apply. The target's centre is 30, so x = 30 - 170 = -140 becomes 12, and y = 560
    // + 30 + 12 = 602 is cut to 378.
    f.files->setGeometry(0, 560, 60, 30); // far left, near the bottom
    f.startAt(1);
    ASSERT_TRUE(
        becomes([&] { return f.overlay->cardGeometry().topLeft(); }, QPoint(12, 600 - 210 - 12)));
    EXPECT_EQ(f.overlay->cardGeometry().width(), 340);
    // The card arrives at its place once the switch is over.
    ASSERT_TRUE(becomes([&] { return f.overlay->card()->mapTo(f.overlay, QPoint(0, 0)); },
                        f.overlay->cardGeometry().topLeft()));

    // A target that is not on screen: the card sits near the bottom, the window is dark.
    f.startAt(3); // the text page does not exist
    ASSERT_TRUE(becomes([&] { return f.overlay->shownStep(); }, std::optional<int>(3)));
    EXPECT_EQ(f.overlay->spotlight().target(), std::nullopt);
    const QRect card = f.overlay->cardGeometry();
    // Adds y and height because QRect::bottom() is one less than the true lower edge.
    EXPECT_EQ(card.y() + card.height(), 600 - 24);
    EXPECT_EQ(card.x(), 400 - 170);

    // The card follows the window's size.
    f.window.resize(1000, 700);
    EXPECT_EQ(f.overlay->size(), QSize(1000, 700));
    EXPECT_EQ(f.overlay->cardGeometry().x(), 500 - 170);
}

TEST(TutorialOverlay, PointerEventsOutsideTheCardReachNothing) {
    OverlayFixture f;
    QSignalSpy clicks(f.below, &QPushButton::clicked);
    // Clicks go to the native window, not to the button, so Qt itself finds the widget under the
    // pointer. Sent straight to the button, they would bypass the overlay and prove nothing.
    const QPoint onButton = f.below->geometry().center();
    // Without a tour the click reaches the button: the check below means something.
    QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {}, onButton);
    ASSERT_EQ(clicks.count(), 1);

    f.settings.startTutorial();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.overlay->isVisible(); }, kWaitMs));
    // The card must not lie over this point, or the card and not the dimmed area would be what
    // takes the click.
    ASSERT_FALSE(f.overlay->cardGeometry().contains(onButton));
    QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {}, onButton);
    QTest::mouseDClick(f.window.windowHandle(), Qt::LeftButton, {}, onButton);
    EXPECT_EQ(clicks.count(), 1);
    // A click on the dimmed area must not move the tour on either.
    EXPECT_EQ(f.settings.tutorialStep(), 0);

    // The card's own buttons still work through the same path.
    TutorialButton* next = f.overlay->card()->nextButton();
    QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {},
                      next->mapTo(&f.window, next->rect().center()));
    EXPECT_EQ(f.settings.tutorialStep(), 1);
}

TEST(TutorialOverlay, SpotlightLeavesTheTargetUndimmed) {
    OverlayFixture f;
    f.startAt(1); // the Files button at (560, 10, 80 × 30)
    ASSERT_TRUE(becomes([&] { return f.overlay->spotlight().target(); },
                        std::optional<QRect>(f.files->geometry())));
    // The switch is over: the old card gone, the new one in its place.
    f.clock.advance(kTutorialSwitch);
    ASSERT_TRUE(
        becomes([&] { return f.overlay->findChildren<TutorialStepCard*>().size(); }, qsizetype(1)));
    ASSERT_TRUE(becomes([&] { return f.overlay->card()->mapTo(f.overlay, QPoint(0, 0)); },
                        f.overlay->cardGeometry().topLeft()));
    const QImage image = f.window.grab().toImage();
    // Also shows that one image pixel is one window pixel, which the probe positions rely on.
    ASSERT_EQ(image.size(), QSize(800, 600));

    struct Probe {
        const char* name;
        QPoint at;
        bool lit;
    };
    // The button spans x from 560 to 640, and growing it by 8 moves the left edge to 552. So 555
    // is lit and 546 is dark. At y = 25 the probes stay above the card, which starts at 40 + 12 =
    // 52.
    const Probe probes[] = {
        {"target centre", {600, 25}, true},
        {"inside the 8 px growth", {555, 25}, true},
        {"beyond the growth", {546, 25}, false},
        {"far corner", {790, 590}, false},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        const QColor pixel = image.pixelColor(p.at);
        if (p.lit) {
            // Undimmed; at most the faint edge of the card's shadow.
            EXPECT_GE(pixel.red(), 250);
            EXPECT_GE(pixel.blue(), 250);
        } else {
            // White under black at 65 %: about 89 in every channel.
            EXPECT_NEAR(pixel.red(), 89, 3);
            // Equal channels show that the dimming adds no tint. The level itself is 255 × 0.35 =
            // 89.25.
            EXPECT_EQ(pixel.red(), pixel.blue());
        }
    }

    // Without a target the whole window is darkened.
    QImage canvas(100, 80, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        // The block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        SpotlightPainter().paint(painter, canvas.size());
    }
    EXPECT_NEAR(canvas.pixelColor(50, 40).red(), 89, 3);
    // A repaint is due when the target differs, including a change between some target and none;
    // equal rectangles need none.
    EXPECT_TRUE(SpotlightPainter(QRect(1, 2, 3, 4)).shouldRepaint(SpotlightPainter()));
    EXPECT_FALSE(
        SpotlightPainter(QRect(1, 2, 3, 4)).shouldRepaint(SpotlightPainter(QRect(1, 2, 3, 4))));
}

} // namespace
} // namespace kestrany
