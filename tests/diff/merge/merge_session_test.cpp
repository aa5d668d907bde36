/*
 * Checks the state that outlives a single merge: the session with its undo and redo stacks, the
 * numbering of runs, the cache key of the inputs and the pinned input lines. A session first takes
 * computed rows and resolves what it can, then records a snapshot for each resolution that changes
 * something. Taking equal rows again keeps that state, while different rows start afresh. Keys and
 * pins deal with one recurring situation: the output path may also be one of the inputs, so
 * storing a result must not look like new input.
 */
#include "diff/merge/merge_session.h"

#include "diff/merge/merge_test_support.h"
#include <QHash>

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::lines;

// Returns the rows without autoResolve, because the session does that itself when it takes them.
MergeRows computed(const QStringList& base, const QStringList& left, const QStringList& right) {
    return computeThreeWayMerge(MergeRequest{base, left, right, DiffOptions::defaults()}).rows;
}

// Two conflict groups: A/x/y and C/u/v.
class Session : public ::testing::Test {
  protected:
    // Members are constructed before SetUp runs, so the rows are ready when the session takes
    // them.
    void SetUp() override { session.takeComputedRows(rows); }
    MergeRows rows =
        computed(lines({"A", "B", "C"}), lines({"x", "B", "u"}), lines({"y", "B", "v"}));
    MergeSession session;
};

// Walks the history to both ends: two changes allow two undos and two redos, and the third undo
// and redo return false.
TEST_F(Session, UndoRestoresResolutionsAndTheirText) {
    const QStringList open = session.mergedText();
    session.applyResolution(0, AcceptMode::left);
    session.applyResolution(1, AcceptMode::right);
    EXPECT_EQ(session.mergedText(), lines({"x", "B", "v"}));

    ASSERT_TRUE(session.undo());
    // The rows themselves are back, so every save from them writes the same text
    // as the snapshot's output.
    EXPECT_EQ(session.unresolvedCount(), 1);
    // One undo takes back only the last choice: group 0 keeps x, while group 1 is open again and
    // shows its markers.
    EXPECT_EQ(session.mergedText(),
              lines({"x", "B", "<<<<<<< LEFT", "u", "=======", "v", ">>>>>>> RIGHT"}));
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.mergedText(), open);
    EXPECT_FALSE(session.undo());

    ASSERT_TRUE(session.redo());
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(session.mergedText(), lines({"x", "B", "v"}));
    EXPECT_EQ(session.unresolvedCount(), 0);
    EXPECT_FALSE(session.redo());
}

// The snapshot is taken before the change, so its text is that of the automatically resolved rows.
// It holds one resolution per row, and the entry of the conflict in row 0 is still the default
// one.
TEST_F(Session, SnapshotsHoldTextAndResolutions) {
    session.applyResolution(0, AcceptMode::bothRightFirst);
    ASSERT_EQ(session.undoStack().size(), 1);
    const MergeSnapshot& before = session.undoStack().first();
    EXPECT_EQ(before.outputLines, assembleMergedText(autoResolve(rows)));
    ASSERT_EQ(before.resolutions.size(), rows.size());
    EXPECT_EQ(before.resolutions[0], RowResolution{});
}

TEST_F(Session, ANewChangeEmptiesRedoAndANoOpRecordsNothing) {
    session.applyResolution(0, AcceptMode::left);
    session.undo();
    session.applyResolution(0, AcceptMode::left);
    // Repeats the choice already in place. The stack stays at one entry, so an undo never steps
    // through a state that looks the same.
    session.applyResolution(0, AcceptMode::left);
    EXPECT_EQ(session.undoStack().size(), 1);
    EXPECT_TRUE(session.redoStack().isEmpty());
}

TEST_F(Session, HistoryIsBounded) {
    // The modes alternate, since repeating one would record nothing. Each of the
    // kMergeHistoryLimit + 5 calls is a real change, which is five more than the stack may hold.
    for (int i = 0; i < kMergeHistoryLimit + 5; ++i)
        session.applyResolution(0, i % 2 ? AcceptMode::left : AcceptMode::right);
    EXPECT_EQ(session.undoStack().size(), kMergeHistoryLimit);
}

TEST_F(Session, RerunOfTheSameInputsKeepsResolutionsOtherInputsReplaceThem) {
    session.applyResolution(0, AcceptMode::right);
    // True reports that the rows equal those the session already had; the choice of y and its undo
    // entry survive.
    EXPECT_TRUE(session.takeComputedRows(rows));
    EXPECT_EQ(session.mergedText().first(), QStringLiteral("y"));
    EXPECT_EQ(session.undoStack().size(), 1);

    // Different rows give false and discard the history. Only the left changed A here, so the text
    // is x without any decision by the user.
    EXPECT_FALSE(session.takeComputedRows(computed(lines({"A"}), lines({"x"}), lines({"A"}))));
    EXPECT_EQ(session.mergedText(), lines({"x"}));
    EXPECT_TRUE(session.undoStack().isEmpty());
}

// A run keeps its number and asks later whether it is still current, which lets a late result be
// told from the newest one.
TEST(RunGenerations, OnlyTheNewestRunIsCurrent) {
    MergeSession session;
    const int first = session.beginRun();
    const int second = session.beginRun();
    EXPECT_FALSE(session.isCurrentRun(first));
    EXPECT_TRUE(session.isCurrentRun(second));
    // Makes the newest run stale as well, without a new one having begun.
    session.invalidateRuns();
    EXPECT_FALSE(session.isCurrentRun(second));
}

TEST(MergeCacheKey, BuffersChangeTheKeyExceptTheOutputs) {
    // Left input and output are the same path, /r/f.
    const MergeInputPaths gitConflict{QStringLiteral("/r/__git_base__/f"), QStringLiteral("/r/f"),
                                      QStringLiteral("/r/__git_theirs__/f"),
                                      QStringLiteral("/r/f")};
    int serial = 0;
    // Captures serial by reference, so assigning to it later acts like a changed buffer behind the
    // same path. nullopt stands for a path without a buffer.
    auto identity = [&serial](const QString& key) -> std::optional<QString> {
        if (key == QStringLiteral("/r/__git_theirs__/f"))
            return QStringLiteral("t");
        if (key == QStringLiteral("/r/f"))
            return QString::number(serial); // the output buffer
        return std::nullopt;
    };
    const QString key = mergeCacheKey(gitConflict, identity);
    // Base, left and right in this order. Base has no buffer and is marked local, right carries
    // its identity t, and left is marked as output in place of its serial 0, which keeps the key
    // stable when the result is stored.
    EXPECT_EQ(key, QStringLiteral("/r/__git_base__/f#local|/r/f#output|/r/__git_theirs__/f#t"));
    serial = 7; // a resolution stored a new output buffer
    EXPECT_EQ(mergeCacheKey(gitConflict, identity), key);

    MergeInputPaths separate = gitConflict;
    // Now /r/f is an ordinary input, so its buffer identity enters the key and the step from 7 to
    // 8 must change it.
    separate.output = QStringLiteral("/r/merged");
    const QString before = mergeCacheKey(separate, identity);
    serial = 8;
    EXPECT_NE(mergeCacheKey(separate, identity), before);
}

TEST(MergeInputPins, AnInputThatIsTheOutputKeepsItsFirstLines) {
    MergeInputPaths paths{QStringLiteral("base"), QStringLiteral("out"), QStringLiteral("right"),
                          QStringLiteral("out")};
    QHash<QString, QStringList> buffers{{QStringLiteral("out"), lines({"ours"})}};
    QHash<QString, QStringList> files{{QStringLiteral("base"), lines({"base"})},
                                      {QStringLiteral("right"), lines({"theirs"})},
                                      {QStringLiteral("out"), lines({"on disk"})}};
    // The returned lookup refers to the map itself, so the changes made to buffers and files below
    // are seen by lookups created later. A missing key gives nullopt, which differs from an entry
    // with no lines.
    auto from = [](const QHash<QString, QStringList>& map) {
        return [&map](const QString& key) -> std::optional<QStringList> {
            if (!map.contains(key))
                return std::nullopt;
            return map.value(key);
        };
    };
    MergeInputPins pins;
    // The buffer is asked before the file: "ours" wins over "on disk".
    EXPECT_EQ(pins.linesFor(MergeSide::left, paths, from(buffers), from(files)), lines({"ours"}));
    // Left is pinned because its path is also the output path; right has a path of its own.
    EXPECT_TRUE(pins.isPinned(MergeSide::left));
    EXPECT_FALSE(pins.isPinned(MergeSide::right));

    // The merge stored its output under the same key, then a save wrote the file.
    buffers[QStringLiteral("out")] =
        lines({"<<<<<<< LEFT", "ours", "=======", "theirs", ">>>>>>> RIGHT"});
    files[QStringLiteral("out")] = lines({"merged"});
    // Without the pin the left input would now be the stored result with its markers, and the next
    // run would merge its own output.
    EXPECT_EQ(pins.linesFor(MergeSide::left, paths, from(buffers), from(files)), lines({"ours"}));

    // Another path for the side forgets the pin.
    paths.left = QStringLiteral("right");
    // The new path has no buffer, so its lines come from the file. It is not the output either,
    // and so no new pin replaces the old one.
    EXPECT_EQ(pins.linesFor(MergeSide::left, paths, from(buffers), from(files)), lines({"theirs"}));
    EXPECT_FALSE(pins.isPinned(MergeSide::left));
}

} // namespace
} // namespace kestrany
