/*
 * Exercises the unsaved-changes dialog and the functions that act on its answer when a window
 * exits or a tab closes. Where a call blocks on the modal dialog, a DialogDriver built beforehand
 * polls from a timer, notes what the dialog shows and presses a button. The call then returns, and
 * the test compares its result with the files on disk and the text buffers left in AppState. The
 * fixture's home widget starts hidden, so a test that expects the window's exit question has to
 * show it first.
 */
#include "base/logger.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/recording_tabs.h"
#include "shell/window/exit_dialog.h"
#include "support/temp_dir.h"
#include "ui/l10n/app_localizations.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;
using kestrany::testing::readAll;
using kestrany::testing::TempDir;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Loaded on the first call and kept for the rest of the run, so dialogs can hold the returned
// reference without caring about its lifetime.
const AppLocalizations& english() {
    static const std::unique_ptr<AppLocalizations> texts = AppLocalizations::delegate.load(u"en");
    return *texts;
}

using kestrany::testing::RecordingTabs;

// Clicks a button of the unsaved-changes dialog once it is open and modal, and
// remembers the message it showed.
class DialogDriver {
  public:
    enum class Press { cancel, discard, save, escape };
    // Polling starts here, so the driver must exist before the blocking call. Its timer then fires
    // inside the event loop that the modal dialog runs.
    explicit DialogDriver(Press press) : press_(press) { poll(); }
    int shown = 0;
    QString message;
    bool saveOffered = false;
    QStringList labels; // the actions, left to right

  private:
    void poll() {
        QTimer::singleShot(5, &context_, [this] {
            // The cast gives null both when nothing modal is open and when the modal widget is of
            // another type, so either case leads to another poll.
            auto* dialog = qobject_cast<UnsavedChangesDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                // Gives up after 400 looks at 5 ms intervals, roughly two seconds. shown then
                // stays 0, which the tests that check it report as a failure.
                if (++attempts_ < 400)
                    poll();
                return;
            }
            // No new poll is started from here on, so one driver answers one dialog and shown
            // cannot pass 1.
            ++shown;
            // Everything is copied out before the press below, because the press closes the dialog
            // and its widgets may not outlive that.
            message = dialog->message();
            saveOffered = dialog->saveButton() != nullptr;
            // The order is fixed by this list rather than measured on screen; the geometry checks
            // in the first test cover the real layout. A missing save button is null and is
            // skipped, which leaves two labels.
            for (AppTextButton* button :
                 {dialog->cancelButton(), dialog->discardButton(), dialog->saveButton()})
                if (button)
                    labels.append(button->label());
            switch (press_) {
            case Press::cancel:
                dialog->cancelButton()->click();
                break;
            case Press::discard:
                dialog->discardButton()->click();
                break;
            case Press::save:
                // Needs a dialog that offers saving; without the save button this would
                // dereference null.
                dialog->saveButton()->click();
                break;
            case Press::escape:
                QTest::keyClick(dialog, Qt::Key_Escape);
                break;
            }
        });
    }
    Press press_;
    int attempts_ = 0;
    // Qt drops a single-shot callback once its context object is destroyed. Without this, a poll
    // still waiting at the end of a test would run on a dead driver.
    QObject context_; // a driver that goes away takes its pending poll with it
};

class ExitDialogTest : public ::testing::Test {
  protected:
    AppState& make(bool mergeMode) {
        AppLaunch launch;
        launch.mergeMode = mergeMode;
        // The new state is built before the old one is destroyed, and both use the same tabs_ and
        // store_. A reference returned by an earlier call is invalid afterwards.
        state_ = std::make_unique<AppState>(&tabs_, &store_, std::move(launch));
        return *state_;
    }

    TempDir dir_;
    QSettings store_{dir_.filePath(s("prefs.ini")), QSettings::IniFormat};
    RecordingTabs tabs_;
    // Declared after the settings and the tabs because it keeps pointers to both: members are
    // destroyed in reverse order, so it goes first. In the same way dir_ outlives store_, whose
    // ini file lies inside it.
    std::unique_ptr<AppState> state_;
    QWidget home_;
};

TEST_F(ExitDialogTest, ShowsTheCountTheTitleAndTheActionsInTheirColours) {
    const struct {
        int count;
        const char* message;
    } cases[] = {
        {1, "1 file has unsaved changes across open tabs.\nDo you want to save before closing?"},
        {4, "4 files have unsaved changes across open tabs.\nDo you want to save before closing?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        UnsavedChangesDialog dialog(c.count, true, english());
        // Shown without blocking, so no driver is needed, and the layout is in place before
        // positions are read.
        dialog.show();
        EXPECT_EQ(dialog.titleLabel()->text(), s("Unsaved changes"));
        EXPECT_EQ(dialog.message(), s(c.message));
        // message() is plain text with a newline, while the label holds rich text, where the same
        // break appears as a br tag.
        EXPECT_TRUE(dialog.contentLabel()->text().contains(s("line-height:150%")));
        EXPECT_TRUE(dialog.contentLabel()->text().contains(s("<br>Do you want to save")));

        const AppPalette& palette = paletteOf(nullptr);
        AppTextButton* buttons[] = {dialog.cancelButton(), dialog.discardButton(),
                                    dialog.saveButton()};
        const char* labels[] = {"Cancel", "Discard all", "Save all"};
        const QColor colours[] = {palette.textMuted, palette.removedText, AppColours::accent};
        for (int i = 0; i < 3; ++i) {
            // Fatal on purpose, since the following lines dereference the button.
            ASSERT_NE(buttons[i], nullptr);
            EXPECT_EQ(buttons[i]->label(), s(labels[i]));
            EXPECT_EQ(buttons[i]->effectiveColour(), colours[i]) << labels[i];
            if (i > 0) {
                // right() is the last pixel inside the rectangle, so neighbours that touch still
                // pass: a button ending at 99 and the next starting at 100 give 99 < 100.
                EXPECT_LT(buttons[i - 1]->geometry().right(), buttons[i]->geometry().left());
            }
        }
        // Right-aligned: the last action ends 16 px from the dialog's right edge.
        EXPECT_EQ(dialog.width() - 1 - dialog.saveButton()->geometry().right(), 16);
    }
}

TEST_F(ExitDialogTest, EachActionClosesWithItsResult) {
    const struct {
        const char* name;
        DialogDriver::Press press;
        // Three outcomes in one value: empty for cancel, false for discard, true for save.
        std::optional<bool> choice;
    } cases[] = {
        {"Cancel", DialogDriver::Press::cancel, std::nullopt},
        {"Escape counts as Cancel", DialogDriver::Press::escape, std::nullopt},
        {"Discard all", DialogDriver::Press::discard, false},
        {"Save all", DialogDriver::Press::save, true},
    };
    home_.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDriver driver(c.press);
        EXPECT_EQ(unsavedChangesDialog(&home_, 2, true, english()), c.choice);
        EXPECT_EQ(driver.shown, 1);
    }
}

TEST_F(ExitDialogTest, SaveAllSavesInTabOrderAndEndsAMergeWithZero) {
    make(true);
    home_.show();
    QStringList paths;
    for (const char* name : {"a-left.txt", "a-right.txt", "b-left.txt", "b-right.txt"}) {
        paths.append(dir_.write(s(name), "old\r\n"));
        // Lines are joined with a line feed on saving, so "new\r" and "" become "new\r\n". The
        // carriage return belongs to the line text and must survive the round trip.
        state_->setTextBuffer(paths.last(), {s("new\r"), s("")});
    }
    const QList<ExitTab> tabs{{ComparisonType::file, paths[0], paths[1], {}},
                              {ComparisonType::file, paths[2], paths[3], {}}};
    // Optional, so that a callback that did not run can be told from one that ran with code 0.
    std::optional<int> ended;

    DialogDriver driver(DialogDriver::Press::save);
    const ExitAnswer answer =
        handleExitRequest(&home_, *state_, tabs, english(), [&](int code) { ended = code; });

    EXPECT_EQ(driver.shown, 1);
    EXPECT_TRUE(driver.message.startsWith(s("4 files have unsaved changes")));
    EXPECT_EQ(answer, ExitAnswer::exit);
    EXPECT_EQ(ended, 0);
    // Compares whole lists, so this checks the order of saving as well as the set of paths: left
    // before right, first tab before second.
    EXPECT_EQ(tabs_.historyRemoved, paths);
    for (const QString& path : paths) {
        EXPECT_EQ(readAll(path), QByteArray("new\r\n")) << path.toStdString();
        EXPECT_FALSE(state_->hasTextBuffer(path));
    }
}

TEST_F(ExitDialogTest, AFailingSaveInTheMiddleKeepsTheWindowOpen) {
    make(true);
    home_.show();
    const QString first = dir_.write(s("first.txt"), "1");
    // The parent folder is not created, so writing this file fails while the files before and
    // after it are writable.
    const QString broken = dir_.filePath(s("missing-folder/second.txt"));
    const QString third = dir_.write(s("third.txt"), "3");
    for (const QString& path : {first, broken, third})
        state_->setTextBuffer(path, {s("edited")});
    const QList<ExitTab> tabs{{ComparisonType::file, first, broken, {}},
                              {ComparisonType::file, third, {}, {}}};
    setUpLogging(false); // records are kept once logging is set up
    // Drops earlier records, so a warning found below must come from this exit request.
    clearLogRecords();
    bool ended = false;

    DialogDriver driver(DialogDriver::Press::save);
    const ExitAnswer answer =
        handleExitRequest(&home_, *state_, tabs, english(), [&](int) { ended = true; });

    EXPECT_EQ(answer, ExitAnswer::cancel);
    EXPECT_FALSE(ended);
    // Saves made before the failure are not rolled back: the first file is written and its buffer
    // gone. The third is untouched because saving stops at the first error.
    EXPECT_EQ(readAll(first), QByteArray("edited"));
    EXPECT_FALSE(state_->hasTextBuffer(first));
    EXPECT_TRUE(state_->hasTextBuffer(broken));
    EXPECT_TRUE(state_->hasTextBuffer(third));
    EXPECT_EQ(readAll(third), QByteArray("3"));
    const std::vector<LogRecord> records = logRecords();
    const auto failure = std::find_if(records.begin(), records.end(), [&](const LogRecord& r) {
        return r.level == LogLevel::warning && r.error && r.error->contains(broken);
    });
    EXPECT_NE(failure, records.end());

    // Asked again, the dialog counts only what is still unsaved.
    DialogDriver again(DialogDriver::Press::cancel);
    // Three files were edited and one was saved, which leaves 2. The earlier driver is still in
    // scope but has used its one press, so it does not interfere.
    EXPECT_EQ(handleExitRequest(&home_, *state_, tabs, english(), [&](int) { ended = true; }),
              ExitAnswer::cancel);
    EXPECT_TRUE(again.message.startsWith(s("2 files have unsaved changes")));
    EXPECT_FALSE(ended);
}

TEST_F(ExitDialogTest, DiscardAllLeavesTheFilesAndEndsAMergeWithOne) {
    const struct {
        const char* name;
        bool mergeMode;
        // Discarding ends a merge with code 1, against 0 after saving. In an ordinary window the
        // callback must not run, so the value stays empty.
        std::optional<int> code;
    } cases[] = {{"merge mode", true, 1}, {"ordinary window", false, std::nullopt}};
    home_.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.mergeMode);
        const QString output = dir_.write(s("merged.txt"), "on disk");
        state_->setTextBuffer(output, {s("merged")});
        // Neither input path has a buffer, so the output is the one unsaved file and the message
        // must say "1 file".
        const QList<ExitTab> tabs{{ComparisonType::threeWay, s("/l.txt"), s("/r.txt"), output}};
        std::optional<int> ended;

        DialogDriver driver(DialogDriver::Press::discard);
        EXPECT_EQ(
            handleExitRequest(&home_, *state_, tabs, english(), [&](int code) { ended = code; }),
            ExitAnswer::exit);
        EXPECT_TRUE(driver.message.startsWith(s("1 file has unsaved changes")));
        EXPECT_EQ(ended, c.code);
        EXPECT_FALSE(state_->hasTextBuffer(output));
        EXPECT_EQ(readAll(output), QByteArray("on disk"));
    }
}

TEST_F(ExitDialogTest, TheClipboardAloneCanOnlyBeDiscarded) {
    make(false);
    home_.show();
    // The clipboard side is identified by a key in place of a path. There is no file to write back
    // to, hence no save button.
    const QString clip = QString::fromLatin1(kClipboardSideKey);
    state_->setTextBuffer(clip, {s("pasted")});
    const QList<ExitTab> tabs{{ComparisonType::file, clip, s("/w/clean.txt"), {}}};

    DialogDriver driver(DialogDriver::Press::discard);
    EXPECT_EQ(handleExitRequest(&home_, *state_, tabs, english()), ExitAnswer::exit);
    EXPECT_EQ(driver.shown, 1);
    EXPECT_FALSE(driver.saveOffered);
    EXPECT_FALSE(state_->hasTextBuffer(clip));
}

TEST_F(ExitDialogTest, AHiddenHomeScreenExitsWithoutAsking) {
    make(true);
    const QString path = dir_.write(s("a.txt"), "old");
    state_->setTextBuffer(path, {s("new")});
    int asked = 0;
    bool ended = false;
    // The last argument replaces the dialog. It would answer "save", so a wrongly asked question
    // would show up both in the counter and in the file.
    const ExitAnswer answer = handleExitRequest(
        &home_, *state_, {{ComparisonType::file, path, {}, {}}}, english(),
        [&](int) { ended = true; },
        [&](const UnsavedPaths&) -> std::optional<bool> {
            ++asked;
            return true;
        });
    EXPECT_EQ(answer, ExitAnswer::exit);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(ended);
    EXPECT_EQ(readAll(path), QByteArray("old"));
}

// Closing one tab asks that tab's question, not the window's exit question.
TEST_F(ExitDialogTest, ClosingATabAsksItsOwnQuestionAndActsOnTheAnswer) {
    const struct {
        const char* name;
        DialogDriver::Press press;
        bool closed;
        QByteArray fileAfter;
        bool bufferKept;
    } cases[] = {
        {"Cancel keeps the tab and its edits", DialogDriver::Press::cancel, false, "old", true},
        {"Discard closes without writing", DialogDriver::Press::discard, true, "old", false},
        {"Save writes and closes", DialogDriver::Press::save, true, "new", false},
    };
    home_.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses the real tab list instead of the recording one, because the test checks which tab
        // is gone. It is declared before the state that points to it, so it is destroyed later.
        ComparisonTabs tabs(nullptr, AutosaveConfig{dir_.filePath(s("autosave.kestrany"))});
        AppState state(&tabs, &store_, AppLaunch{});
        // Written again in each round, as the save case leaves "new" behind.
        const QString left = dir_.write(s("left.txt"), "old");
        const QString right = dir_.write(s("right.txt"), "right");
        // An unedited tab at index 0, so that closing index 1 can be seen to leave its neighbour
        // alone.
        tabs.addTab(s("/w/other-left.txt"), s("/w/other-right.txt"), std::nullopt,
                    ComparisonType::file);
        tabs.addTab(left, right, std::nullopt, ComparisonType::file);
        state.setTextBuffer(left, {s("new")});

        DialogDriver driver(c.press);
        EXPECT_EQ(closeTabAskingFirst(tabs, state, 1, english(), &home_), c.closed);
        EXPECT_EQ(driver.shown, 1);
        // Unlike the exit question, this text gives no count, and the labels below drop the word
        // "all".
        EXPECT_EQ(
            driver.message,
            s("One or more files have unsaved changes.\nDo you want to save before closing?"));
        EXPECT_EQ(driver.labels, QStringList({s("Cancel"), s("Discard"), s("Save")}));
        EXPECT_EQ(tabs.count(), c.closed ? 1 : 2);
        EXPECT_EQ(tabs.tabs().first().leftPath, s("/w/other-left.txt"));
        EXPECT_EQ(readAll(left), c.fileAfter);
        EXPECT_EQ(state.hasTextBuffer(left), c.bufferKept);
    }
}

TEST_F(ExitDialogTest, ATabWithoutEditsClosesWithoutAsking) {
    ComparisonTabs tabs(nullptr, AutosaveConfig{dir_.filePath(s("autosave.kestrany"))});
    AppState state(&tabs, &store_, AppLaunch{});
    tabs.addTab(dir_.write(s("a.txt"), "a"), dir_.write(s("b.txt"), "b"), std::nullopt,
                ComparisonType::file);
    int asked = 0;
    EXPECT_TRUE(closeTabAskingFirst(tabs, state, 0, english(), &home_, [&] {
        ++asked;
        // An empty answer means cancel, so if the question were asked, the close would also return
        // false.
        return std::optional<bool>();
    }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(tabs.count(), 0);
}

} // namespace
