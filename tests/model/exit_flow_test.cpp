/*
 * Checks what becomes of edited text buffers when the program is about to exit: which of them
 * count as unsaved, how one is written back to its file, how saving them all stops at a failure,
 * and which answer and process exit code come out. The tests go from the pieces to the whole:
 * collectUnsavedPaths supplies the lists that saveAllUnsaved works through, and runExitFlow adds
 * the user's choice. Real files in a temporary folder show what was written, and RecordingTabs
 * notes the paths whose history was removed. A direct call of saveTextBuffer has to run inside
 * WriteGuard::run, whereas saveAllUnsaved enters the guard itself.
 */
#include "base/file_io.h"
#include "base/write_guard.h"
#include "model/app_state.h"
#include "model/exit_flow.h"
#include "model/recording_tabs.h"
#include "settings_fixture.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;
using kestrany::testing::readAll;
using kestrany::testing::TempDir;
using kestrany::testing::TempSettings;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

using kestrany::testing::RecordingTabs;

// The empty fourth field is the output path, which a two-way tab does not have.
ExitTab fileTab(const QString& left, const QString& right) {
    return {ComparisonType::file, left, right, {}};
}

// AppState is given pointers to tabs_ and to the store of prefs_, so state_ is declared after
// both: members are destroyed in reverse order, and the state goes first.
class ExitFlowTest : public ::testing::Test {
  protected:
    // Must be called before state(), which dereferences state_. Another call replaces the whole
    // state, while tabs_, prefs_, dir_ and notifications_ carry over, so a test that loops over
    // cases has to reset what it reads from those.
    AppState& make(bool mergeMode = false) {
        AppLaunch launch;
        launch.mergeMode = mergeMode;
        state_ = std::make_unique<AppState>(&tabs_, &prefs_.store(), std::move(launch));
        // The connection has no context object, but its sender is the state itself, so it ends
        // when state_ is replaced.
        QObject::connect(state_.get(), &AppState::changed, [this] { ++notifications_; });
        return *state_;
    }
    AppState& state() { return *state_; }

    RecordingTabs tabs_;
    TempSettings prefs_;
    TempDir dir_;
    std::unique_ptr<AppState> state_;
    int notifications_ = 0;
};

// ---- which buffers count ----

TEST_F(ExitFlowTest, CollectsEditedSidesInTabOrderAndSetsAsideBuffersWithoutAFile) {
    make();
    const QString a = s("/w/a.txt"), b = s("/w/b.txt"), c = s("/w/c.txt"), d = s("/w/d.txt");
    const QString remote = s("scp://me@host/etc/x.conf");
    const QString clip = QString::fromLatin1(kClipboardSideKey);
    const QString gitBase = s("/repo/__git_base__/src/x.c");
    // Nearly every key used by the tabs below gets a buffer, three-way inputs and folders
    // included. A key missing from a result was therefore left out because of its role or its tab
    // type, not for want of a buffer. Only clean.txt and other.txt have none.
    for (const QString& key : {a, b, c, d, remote, clip, gitBase, s("/w/base.txt"),
                               s("/w/left.txt"), s("/w/out.txt"), s("/w/dir"), s("/w/x.xlsx")})
        state().setTextBuffer(key, {s("line")});

    // What counts depends on the tab as well as on the key: a.txt is listed when it is a side of a
    // file tab, but not when it is an input of the three-way tab, where only out.txt is offered.
    const struct {
        const char* name;
        QList<ExitTab> tabs;
        QStringList files;
        QStringList discardOnly;
    } cases[] = {
        {"right side edited only", {fileTab(s("/w/clean.txt"), a)}, {a}, {}},
        {"two tabs, both sides: tab order, left before right",
         {fileTab(c, d), fileTab(a, b)},
         {c, d, a, b},
         {}},
        {"the same file in two tabs counts once", {fileTab(a, b), fileTab(b, a)}, {a, b}, {}},
        {"a remote side's buffer is fetched content, not an edit", {fileTab(remote, a)}, {a}, {}},
        {"the clipboard has no file: discard only", {fileTab(clip, a)}, {a}, {clip}},
        {"a three-way tab offers its output, not its inputs",
         {{ComparisonType::threeWay, s("/w/left.txt"), a, s("/w/out.txt")}},
         {s("/w/out.txt")},
         {}},
        {"a git stage key names no file",
         {{ComparisonType::threeWay, {}, {}, gitBase}},
         {},
         {gitBase}},
        {"folder, archive, Excel and git tabs are not examined",
         {{ComparisonType::directory, s("/w/dir"), a, {}},
          {ComparisonType::archive, a, b, c},
          {ComparisonType::excel, s("/w/x.xlsx"), b, {}},
          {ComparisonType::git, a, {}, {}}},
         {},
         {}},
        {"sides without a buffer", {fileTab(s("/w/clean.txt"), s("/w/other.txt"))}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UnsavedPaths unsaved = collectUnsavedPaths(c.tabs, state());
        EXPECT_EQ(unsaved.files, c.files);
        EXPECT_EQ(unsaved.discardOnly, c.discardOnly);
        EXPECT_EQ(unsaved.count(), c.files.size() + c.discardOnly.size());
    }
}

TEST(ExitFlowPaths, OnlyKeysOfLocalFilesAreFiles) {
    const struct {
        const char* key;
        bool local;
    } cases[] = {
        {"/home/me/a.txt", true},
        {"relative/a.txt", true},
        {"C:\\work\\a.txt", true},
        {"ssh://host/a.txt", true}, // not a remote scheme of this program
        {"", false},
        {"__clipboard__", false},
        {"https://127.0.0.1:8443/a.txt", false},
        {"me@host:/etc/a.conf", false},
        {"S3://bucket/key", false},
        {"/repo/__git_base__/a.c", false},
        {"/repo/__git_theirs__/a.c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLocalFilePath(s(c.key)), c.local) << c.key;
}

// ---- the line terminator and the joined text ----

TEST(ExitFlowTerminator, JudgedFromTheFirst8192BytesOfTheFileOnDisk) {
    TempDir dir;
    // After 8190 bytes of filler the letter a is byte 8191 and the CR is byte 8192, the last one
    // inside the window. Whether an LF follows is decided by byte 8193, so that byte has to be
    // looked at too. The last two rows first differ there.
    const QByteArray filler(8190, 'x');
    // The first terminator met does not simply win: a\nb\rc\n gives CR although an LF comes
    // earlier. When the window holds no terminator the result is LF, even if a CR LF follows after
    // 9000 bytes.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* terminator;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", "\r\n"},
        {"CR LF first, LF later", "a\r\n" + QByteArray(20000, 'y') + "\nb\nc\n", "\r\n"},
        {"LF", "a\nb\n", "\n"},
        {"CR", "a\rb\r", "\r"},
        {"lone CR among LFs", "a\nb\rc\n", "\r"},
        {"no terminator", "abc", "\n"},
        {"empty file", "", "\n"},
        {"CR LF only beyond the window", QByteArray(9000, 'x') + "\r\n", "\n"},
        {"LF first, CR LF only beyond the window", "a\n" + QByteArray(9000, 'x') + "\r\n", "\n"},
        {"CR LF cut by the window's edge", filler + "a\r\nb", "\r\n"},
        {"lone CR at the window's edge", filler + "a\rb", "\r"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.write(QStringLiteral("f%1.txt").arg(++n), c.bytes);
        EXPECT_EQ(lineTerminatorOfFile(path), QString::fromLatin1(c.terminator));
    }
    // A missing file and a folder fall back to LF instead of failing. A buffer saved to a path
    // that does not exist yet is written with LF as well.
    EXPECT_EQ(lineTerminatorOfFile(dir.filePath(s("missing.txt"))), s("\n"));
    EXPECT_EQ(lineTerminatorOfFile(dir.mkdir(s("folder"))), s("\n"));
}

// A line that kept its CR loses that one CR when the terminator begins with a CR, so a\r joined by
// CR LF gives a\r\n and not a\r\r\n. Under LF the CR stays, and that line comes out as CR LF.
// Nothing is joined after the last line, so its CR is left alone.
TEST(ExitFlowJoin, NeverWritesASecondCrAndNothingAfterTheLastLine) {
    const struct {
        const char* name;
        QStringList lines;
        const char* terminator;
        const char* text;
    } cases[] = {
        {"plain lines, CR LF", {s("a"), s("b"), s("c")}, "\r\n", "a\r\nb\r\nc"},
        {"lines that kept their CR, CR LF", {s("a\r"), s("b\r"), s("")}, "\r\n", "a\r\nb\r\n"},
        {"mixed lines, CR LF", {s("a\r"), s("b"), s("c")}, "\r\n", "a\r\nb\r\nc"},
        {"lines that kept their CR, CR", {s("a\r"), s("b")}, "\r", "a\rb"},
        {"a CR line under LF stays CR LF", {s("a\r"), s("b")}, "\n", "a\r\nb"},
        {"only one CR is dropped", {s("a\r\r"), s("b")}, "\r\n", "a\r\r\nb"},
        {"the last line is written as it is", {s("a"), s("b\r")}, "\r\n", "a\r\nb\r"},
        {"one empty line", {s("")}, "\n", ""},
        {"trailing empty line keeps the final terminator", {s("a"), s("")}, "\n", "a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joinBufferLines(c.lines, QString::fromLatin1(c.terminator)),
                  QString::fromLatin1(c.text));
    }
}

// ---- saveTextBuffer ----

TEST_F(ExitFlowTest, SavingWritesTheBufferWithTheFilesTerminatorAndDropsIt) {
    make();
    // A CR LF file read without normalising: every line but the last kept its CR.
    const QString path = dir_.write(s("crlf.txt"), "old\r\ntext\r\n");
    // The empty last line stands for the end of the file after a terminator: the join puts CR LF
    // between zwei and it, and so the file ends in CR LF again.
    state().setTextBuffer(path, {s("gr\u00fc\u00dfe\r"), s("zwei\r"), s("")});
    // Set back after setTextBuffer, so that what is counted below comes from the save alone.
    notifications_ = 0;

    WriteGuard::run([&] { saveTextBuffer(state(), path); });

    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows. Written in one piece, \x9fe would be read as a single number and not as the byte 9f
    // and a letter.
    EXPECT_EQ(readAll(path), QByteArray("gr\xc3\xbc\xc3\x9f"
                                        "e\r\nzwei\r\n"));
    EXPECT_FALSE(state().hasTextBuffer(path));
    EXPECT_EQ(tabs_.historyRemoved, QStringList{path});
    EXPECT_GE(notifications_, 1);
}

TEST_F(ExitFlowTest, SavingANewFileUsesLf) {
    make();
    const QString path = dir_.filePath(s("new.txt"));
    state().setTextBuffer(path, {s("a"), s("b")});
    WriteGuard::run([&] { saveTextBuffer(state(), path); });
    EXPECT_EQ(readAll(path), QByteArray("a\nb"));
}

TEST_F(ExitFlowTest, SavingWithoutABufferTouchesNothing) {
    make();
    // The CR LF ending would also expose a rewrite that keeps the words but changes the
    // terminator.
    const QString path = dir_.write(s("clean.txt"), "as it was\r\n");
    WriteGuard::run([&] { saveTextBuffer(state(), path); });
    EXPECT_EQ(readAll(path), QByteArray("as it was\r\n"));
    EXPECT_TRUE(tabs_.historyRemoved.isEmpty());
}

TEST_F(ExitFlowTest, SavingOutsideASaveFlowIsRefusedAndKeepsTheBuffer) {
    make();
    const QString path = dir_.write(s("a.txt"), "old");
    state().setTextBuffer(path, {s("new")});
    // Without the guard the call throws before it touches the file or the buffer, so the edit can
    // still be saved afterwards.
    EXPECT_THROW(saveTextBuffer(state(), path), StateError);
    EXPECT_EQ(readAll(path), QByteArray("old"));
    EXPECT_TRUE(state().hasTextBuffer(path));
}

// ---- save all, discard all ----

TEST_F(ExitFlowTest, AFailingSaveInTheMiddleKeepsItAndTheRestInMemory) {
    make();
    const QString first = dir_.write(s("first.txt"), "1\n");
    // This folder is never created, so the write fails. The path stands second of three, which
    // leaves one file before the failure and one after it to look at.
    const QString broken = dir_.filePath(s("no-such-folder/broken.txt"));
    const QString last = dir_.write(s("last.txt"), "3\n");
    const QString clip = QString::fromLatin1(kClipboardSideKey);
    for (const QString& key : {first, broken, last, clip})
        state().setTextBuffer(key, {s("edited")});
    const UnsavedPaths unsaved =
        collectUnsavedPaths({fileTab(first, broken), fileTab(clip, last)}, state());
    // The clipboard tab comes before last.txt, yet its key is not in this list: it goes to
    // discardOnly, and the files keep their tab order around it.
    ASSERT_EQ(unsaved.files, (QStringList{first, broken, last}));

    const SaveAllResult result = saveAllUnsaved(state(), unsaved);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.savedCount, 1);
    EXPECT_EQ(result.failedPath, broken);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_TRUE(result.error->contains(broken)) << result.error->toStdString();
    EXPECT_EQ(readAll(first), QByteArray("edited"));
    EXPECT_FALSE(state().hasTextBuffer(first));
    EXPECT_TRUE(state().hasTextBuffer(broken));
    EXPECT_TRUE(state().hasTextBuffer(last));
    EXPECT_EQ(readAll(last), QByteArray("3\n"));
    EXPECT_TRUE(state().hasTextBuffer(clip)); // nothing is discarded after a failure
    EXPECT_EQ(tabs_.historyRemoved, QStringList{first});
    // The failure has to leave the guard released. At a depth above 0 the next save flow would be
    // refused as reentrant.
    EXPECT_EQ(WriteGuard::depth(), 0);
}

TEST_F(ExitFlowTest, SaveAllWhileAnotherSaveFlowRunsWritesNothing) {
    make();
    const QString path = dir_.write(s("a.txt"), "old");
    state().setTextBuffer(path, {s("new")});
    const UnsavedPaths unsaved = collectUnsavedPaths({fileTab(path, {})}, state());

    SaveAllResult result;
    // saveAllUnsaved enters the guard on its own, so the call nested here meets the reentrancy
    // check. The refusal comes back as text in result.error, not as an exception passing through
    // this lambda.
    WriteGuard::run([&] { result = saveAllUnsaved(state(), unsaved); });

    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(*result.error,
              s("WriteGuard.run is not reentrant. A save flow is already in progress."));
    EXPECT_EQ(result.savedCount, 0);
    EXPECT_EQ(readAll(path), QByteArray("old"));
    EXPECT_TRUE(state().hasTextBuffer(path));
}

TEST_F(ExitFlowTest, TheClipboardIsNeverWrittenAsAFile) {
    make();
    const QString previous = QDir::currentPath();
    // Inside the temporary folder, a clipboard key taken for a relative path would create its file
    // exactly where the check below looks for it.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    const QString clip = QString::fromLatin1(kClipboardSideKey);
    const QString file = dir_.write(s("a.txt"), "old");
    state().setTextBuffer(clip, {s("pasted")});
    state().setTextBuffer(file, {s("new")});

    const SaveAllResult result =
        saveAllUnsaved(state(), collectUnsavedPaths({fileTab(clip, file)}, state()));
    WriteGuard::run([&] { saveTextBuffer(state(), clip); });

    // The working folder belongs to the whole process, so it is set back ahead of the checks and
    // later tests do not start in this one's folder.
    QDir::setCurrent(previous);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.savedCount, 1);
    EXPECT_EQ(readAll(file), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(dir_.filePath(clip)));
    EXPECT_FALSE(state().hasTextBuffer(clip)); // dropped once the files were saved
}

// ---- the whole decision ----

TEST_F(ExitFlowTest, EveryAnswerOfTheUserInAndOutOfMergeMode) {
    enum class Choice { cancel, discard, save };
    // The file starts with old and the buffer holds new, so fileAfter tells a write from a
    // discard. A process exit code is given only in merge mode, and there only when the answer is
    // to exit: 0 after saving, 1 after discarding, none after a cancel.
    const struct {
        const char* name;
        bool mergeMode;
        Choice choice;
        ExitAnswer answer;
        std::optional<int> code;
        bool buffersKept;
        QByteArray fileAfter;
    } cases[] = {
        {"cancel", false, Choice::cancel, ExitAnswer::cancel, std::nullopt, true, "old\r\n"},
        {"discard all", false, Choice::discard, ExitAnswer::exit, std::nullopt, false, "old\r\n"},
        {"save all", false, Choice::save, ExitAnswer::exit, std::nullopt, false, "new\r\n"},
        {"merge: cancel", true, Choice::cancel, ExitAnswer::cancel, std::nullopt, true, "old\r\n"},
        {"merge: discard all ends with 1", true, Choice::discard, ExitAnswer::exit, 1, false,
         "old\r\n"},
        {"merge: save all ends with 0", true, Choice::save, ExitAnswer::exit, 0, false, "new\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // tabs_ outlives the state that make() replaces, so the paths recorded by the row before
        // would still be in the list.
        tabs_.historyRemoved.clear();
        make(c.mergeMode);
        const QString output = dir_.write(s("merged.txt"), "old\r\n");
        state().setTextBuffer(output, {s("new\r"), s("")});
        const QList<ExitTab> tabs{
            {ComparisonType::threeWay, s("/w/left.txt"), s("/w/right.txt"), output}};
        int asked = 0;
        const ExitOutcome outcome =
            runExitFlow(state(), tabs, true, [&](const UnsavedPaths& unsaved) {
                ++asked;
                EXPECT_EQ(unsaved.count(), 1);
                // The chooser answers in three ways: an empty optional cancels, true saves all and
                // false discards all.
                return c.choice == Choice::cancel ? std::nullopt
                                                  : std::optional<bool>(c.choice == Choice::save);
            });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(outcome.answer, c.answer);
        EXPECT_EQ(outcome.processExitCode, c.code);
        EXPECT_FALSE(outcome.error.has_value());
        EXPECT_EQ(state().hasTextBuffer(output), c.buffersKept);
        // History is removed whenever the buffer is dropped, by a discard as well as by a save, so
        // one expected value serves both checks.
        EXPECT_EQ(tabs_.historyRemoved.isEmpty(), c.buffersKept);
        EXPECT_EQ(readAll(output), c.fileAfter);
    }
}

// "Save all" of a merge output that still holds conflict markers must not tell
// the calling tool that the merge succeeded.
TEST_F(ExitFlowTest, SavingAMergeOutputWithAnOpenConflictEndsWith1) {
    // A conflict counts as open when a start marker, a separator and an end marker follow in this
    // order, each at the beginning of its line. One leading space before <<<<<<< is enough to end
    // with 0, and so is a missing end marker. The CR kept by CR LF lines does not hide a marker.
    const struct {
        const char* name;
        QStringList output;
        int code;
    } cases[] = {
        {"open conflict",
         {s("a"), s("<<<<<<< LEFT"), s("x"), s("======="), s("y"), s(">>>>>>> RIGHT"), s("")},
         1},
        {"open conflict, CR LF lines",
         {s("<<<<<<< LEFT\r"), s("=======\r"), s(">>>>>>> RIGHT\r"), s("")},
         1},
        {"resolved", {s("a"), s("x"), s("")}, 0},
        {"markers out of order", {s(">>>>>>> RIGHT"), s("======="), s("<<<<<<< LEFT"), s("")}, 0},
        {"no end marker", {s("<<<<<<< LEFT"), s("x"), s("======="), s("y"), s("")}, 0},
        {"markers inside a line", {s(" <<<<<<< LEFT"), s("======="), s(">>>>>>> RIGHT"), s("")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(true);
        const QString output = dir_.filePath(s("merged.txt"));
        state().setTextBuffer(output, c.output);
        const QList<ExitTab> tabs{
            {ComparisonType::threeWay, s("/w/left.txt"), s("/w/right.txt"), output}};
        const ExitOutcome outcome =
            runExitFlow(state(), tabs, true, [](const UnsavedPaths&) { return true; });
        EXPECT_EQ(outcome.processExitCode, std::optional<int>(c.code));
        EXPECT_FALSE(state().hasTextBuffer(output)); // written either way
    }
}

TEST_F(ExitFlowTest, ExitsWithoutAskingWhenNothingIsUnsavedOrTheHomeScreenIsGone) {
    make(true);
    const QString path = dir_.write(s("a.txt"), "old");
    int asked = 0;
    const auto chooser = [&](const UnsavedPaths&) -> std::optional<bool> {
        ++asked;
        return true;
    };
    const ExitOutcome clean = runExitFlow(state(), {fileTab(path, {})}, true, chooser);
    state().setTextBuffer(path, {s("new")});
    // With false as the third argument the flow exits although a buffer is now unsaved. The
    // chooser is not called, and the file keeps old because nobody chose to save.
    const ExitOutcome gone = runExitFlow(state(), {fileTab(path, {})}, false, chooser);

    EXPECT_EQ(asked, 0);
    for (const ExitOutcome& outcome : {clean, gone}) {
        EXPECT_EQ(outcome.answer, ExitAnswer::exit);
        // Merge mode alone gives no exit code. Without a choice by the user the optional stays
        // empty in both runs.
        EXPECT_FALSE(outcome.processExitCode.has_value());
    }
    EXPECT_EQ(readAll(path), QByteArray("old"));
}

TEST_F(ExitFlowTest, AFailedSaveGivesNoExitEvenInMergeMode) {
    make(true);
    const QString saved = dir_.write(s("a.txt"), "old");
    // The folder gone does not exist, so this second save fails after a.txt has been written.
    const QString broken = dir_.filePath(s("gone/b.txt"));
    state().setTextBuffer(saved, {s("new")});
    state().setTextBuffer(broken, {s("new")});

    const ExitOutcome outcome = runExitFlow(state(), {fileTab(saved, broken)}, true,
                                            [](const UnsavedPaths&) { return true; });

    // The save that succeeded is not undone: a.txt holds the new text and its buffer is gone. The
    // answer is still cancel, which keeps the program open while b.txt exists only in memory.
    EXPECT_EQ(outcome.answer, ExitAnswer::cancel);
    EXPECT_FALSE(outcome.processExitCode.has_value());
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(readAll(saved), QByteArray("new"));
    EXPECT_FALSE(state().hasTextBuffer(saved));
    EXPECT_TRUE(state().hasTextBuffer(broken));
}

TEST_F(ExitFlowTest, OnlyDiscardingIsPossibleWhenNoBufferHasAFile) {
    make(true);
    const QString clip = QString::fromLatin1(kClipboardSideKey);
    state().setTextBuffer(clip, {s("pasted")});
    const QList<ExitTab> tabs{fileTab(clip, s("/w/clean.txt"))};
    bool couldSave = true;

    const ExitOutcome save = runExitFlow(state(), tabs, true, [&](const UnsavedPaths& unsaved) {
        couldSave = unsaved.canSave();
        // Answers save although canSave() is false. The flow must not take this for a finished
        // save, or the pasted text would be lost. It returns cancel and keeps the buffer, which
        // the second run below needs.
        return true;
    });
    EXPECT_FALSE(couldSave);
    EXPECT_EQ(save.answer, ExitAnswer::cancel);
    EXPECT_TRUE(state().hasTextBuffer(clip));

    const ExitOutcome discard =
        runExitFlow(state(), tabs, true, [](const UnsavedPaths&) { return false; });
    EXPECT_EQ(discard.answer, ExitAnswer::exit);
    // Discarding in merge mode ends with 1 here too, even though no file was ever at stake.
    EXPECT_EQ(discard.processExitCode, 1);
    EXPECT_FALSE(state().hasTextBuffer(clip));
}

} // namespace
