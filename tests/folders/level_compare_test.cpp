/*
 * Checks how one folder level is listed, paired and given statuses, from sorting names up to the
 * batched background comparison. Most tests write small trees below a temporary folder, scan both
 * sides into entry lists and hand those lists to a comparison. The comparison returns nothing: it
 * writes status, error and flags into the entries the lists point to, so the checks read the same
 * lists that went in. Listing failures and overlapping byte checks are produced by injected
 * sources. The remote, roll-up, pairing and counting tests build their entries in memory and read
 * no disk.
 */
#include "folders/level_compare.h"
#include "folders/level_plan.h"

#include "folder_test_support.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrany {
namespace {

using kestrany::testing::FailingListSource;
using kestrany::testing::TempDir;
using kestrany::testing::waitUntil;

// Keeps the list's own order, so a check against it covers sorting as well as content.
QStringList names(const DirEntryList& list) {
    QStringList out;
    for (const DirEntryPtr& e : list)
        out.append(e->name);
    return out;
}

// Gives a null pointer when no entry has the name, so test for that before dereferencing if the
// name may be absent.
DirEntryPtr byName(const DirEntryList& list, const QString& name) {
    for (const DirEntryPtr& e : list)
        if (e->name == name)
            return e;
    return {};
}

// Folders and files are created in an order that differs from the expected one, so creation order
// cannot pass by luck. A case-sensitive sort would fail too: 'B' (0x42) comes before 'a' (0x61),
// which would put B.txt ahead of a.txt.
TEST(ListDirectorySorted, DirectoriesFirstThenNamesIgnoringCase) {
    TempDir t;
    t.mkdir(u"d/c"_qs);
    t.mkdir(u"d/b"_qs);
    t.write(u"d/B.txt"_qs, "x");
    t.write(u"d/a.txt"_qs, "y");
    const FolderListing listing = listDirectorySorted(t.filePath(u"d"_qs));
    QStringList order;
    for (const ListedEntity& e : listing.entities)
        order.append(e.name);
    EXPECT_EQ(order, (QStringList{u"b"_qs, u"c"_qs, u"a.txt"_qs, u"B.txt"_qs}));
    EXPECT_TRUE(listing.error.isEmpty());
}

// The ASCII fast path orders every pair as the lower-cased texts do.
TEST(CompareLowerCased, AgreesWithComparingTheLowerCasedTexts) {
    // The names sit where a shortcut could go wrong. '_' and '[' lie between 'Z' and 'a', so
    // folding to upper case instead of lower would reverse "_a" and "Aa". U+212A lower-cases to a
    // plain k and must tie with "ka", and U+0130 grows to two code units. A lone low surrogate and
    // a surrogate pair cover text outside the basic plane.
    const QStringList names = {u""_qs,
                               u"a"_qs,
                               u"A"_qs,
                               u"ab"_qs,
                               u"aB"_qs,
                               u"abc"_qs,
                               u"_a"_qs,
                               u"Aa"_qs,
                               u"Zebra"_qs,
                               u"apple"_qs,
                               u"[x"_qs,
                               u"Z1"_qs,
                               u"z"_qs,
                               u"\u00C9cole"_qs,
                               u"ecole"_qs,
                               u"\u00E9cole"_qs,
                               u"\u0130x"_qs,
                               u"ix"_qs,
                               u"i\u0307x"_qs,
                               u"\u212Aa"_qs,
                               u"ka"_qs,
                               u"stra\u00DFe"_qs,
                               u"strasse"_qs,
                               u"a"_qs + QChar(char16_t(0xDCFF)),
                               u"a\U0001F600"_qs,
                               u"A~"_qs};
    // A comparison promises a sign, not a size, so both results are cut down to -1, 0 or 1 before
    // they are matched.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    // Pairs each name with all 26, itself included, giving 676 checks. That covers ties and both
    // argument orders.
    for (const QString& a : names)
        for (const QString& b : names)
            EXPECT_EQ(sign(compareLowerCased(a, b)),
                      sign(QString::compare(a.toLower(), b.toLower())))
                << a.toStdString() << " vs " << b.toStdString();
}

// Also fixes the state a fresh scan leaves behind: a folder carries no size, and a file reads same
// until some comparison says otherwise.
TEST(ScanEntries, GivesKindSizeTimeAndNothingForAMissingFolder) {
    TempDir t;
    t.write(u"d/f"_qs, "12345");
    t.mkdir(u"d/sub"_qs);
    // Starts out non-empty so that the later check proves a successful scan clears the text,
    // rather than leaving it alone.
    QString error = u"untouched"_qs;
    const DirEntryList entries = scanEntries(t.filePath(u"d"_qs), &error);
    // Has to stop the test on a mismatch, because the lines below index both entries.
    ASSERT_EQ(names(entries), (QStringList{u"sub"_qs, u"f"_qs}));
    EXPECT_TRUE(entries[0]->isDirectory);
    EXPECT_FALSE(entries[0]->size.has_value());
    EXPECT_EQ(entries[1]->size, 5);
    EXPECT_EQ(entries[1]->path, t.filePath(u"d/f"_qs));
    EXPECT_TRUE(entries[1]->modified.isValid());
    EXPECT_EQ(entries[1]->status, DiffStatus::same);
    EXPECT_TRUE(error.isEmpty());

    EXPECT_TRUE(scanEntries(t.filePath(u"missing"_qs), &error).empty());
    EXPECT_TRUE(error.isEmpty()) << "a missing folder is empty, not a failure";
}

TEST(ScanEntries, AFolderThatCannotBeListedSaysWhy) {
    TempDir t;
    t.write(u"d/f"_qs, "1");
    // The folder is real and readable; the injected source is what refuses this one path, so the
    // failure does not depend on the user running the test.
    const FailingListSource source({t.filePath(u"d"_qs)});
    QString error;
    EXPECT_TRUE(scanEntries(t.filePath(u"d"_qs), &error, source).empty());
    EXPECT_EQ(error, u"Permission denied"_qs);
}

// Uses real permission bits instead of an injected source, so the system's own error has to travel
// through the default listing. The wording is left open here because it comes from the platform.
TEST(ScanEntries, AFolderWithoutReadPermissionSaysWhy) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder; the injected source covers this";
    TempDir t;
    t.write(u"d/f"_qs, "1");
    QFile::setPermissions(t.filePath(u"d"_qs), QFileDevice::Permissions());
    QString error;
    const DirEntryList entries = scanEntries(t.filePath(u"d"_qs), &error);
    // Restored before the checks, since deleting the file inside needs write and search permission
    // on the folder.
    QFile::setPermissions(t.filePath(u"d"_qs),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(error.isEmpty());
}

// One level of both sides: every kind of pair the comparison tells apart.
TEST(CompareLevelSync, SetsEveryStatusOfOneLevel) {
    TempDir t;
    t.write(u"L/same"_qs, "abcd");
    t.write(u"R/same"_qs, "abcd");
    // Equal lengths with a different fourth byte: the sizes agree, so reading the contents is the
    // one way to see the change.
    t.write(u"L/lastByte"_qs, "abcd");
    t.write(u"R/lastByte"_qs, "abce");
    t.write(u"L/length"_qs, "abc");
    t.write(u"R/length"_qs, "abcd");
    // The same name is a file on the left and, through the child written on the next line, a
    // folder on the right.
    t.write(u"L/kind"_qs, "file");
    t.write(u"R/kind/child"_qs, "dir");
    t.write(u"L/gone"_qs, "x");
    t.write(u"R/new"_qs, "x");
    t.write(u"L/dir/f"_qs, "1");
    t.write(u"R/dir/f"_qs, "1");
    t.write(u"L/empty"_qs, "");
    t.write(u"R/empty"_qs, "");
    const DirEntryList left = scanEntries(t.filePath(u"L"_qs));
    const DirEntryList right = scanEntries(t.filePath(u"R"_qs));
    compareLevelSync(left, right);
    // Rows are led by left names. An empty right status means the name has no partner there, so no
    // right lookup is made.
    const struct {
        const char16_t* name;
        DiffStatus left;
        std::optional<DiffStatus> right;
    } expected[] = {
        {u"same", DiffStatus::same, DiffStatus::same},
        {u"lastByte", DiffStatus::modified, DiffStatus::modified},
        {u"length", DiffStatus::modified, DiffStatus::modified},
        {u"kind", DiffStatus::modified, DiffStatus::modified},
        {u"gone", DiffStatus::removed, std::nullopt},
        {u"dir", DiffStatus::same, DiffStatus::same},
        {u"empty", DiffStatus::same, DiffStatus::same},
    };
    for (const auto& row : expected) {
        const QString name = QString::fromUtf16(row.name);
        // Guards the dereference on the next line; a missing entry ends the test instead of
        // crashing it.
        ASSERT_TRUE(byName(left, name)) << name.toStdString();
        EXPECT_EQ(byName(left, name)->status, row.left) << name.toStdString();
        if (row.right) {
            EXPECT_EQ(byName(right, name)->status, *row.right) << name.toStdString();
        }
    }
    // Exists on the right alone, so it has no place in a table of left names and is checked by
    // itself.
    EXPECT_EQ(byName(right, u"new"_qs)->status, DiffStatus::added);
}

TEST(CompareLevelSync, AnUnreadableDirectoryPairIsModifiedWithItsReason) {
    TempDir t;
    t.write(u"L/locked/f"_qs, "1");
    t.write(u"R/locked/f"_qs, "1");
    // Only the inner right folder is refused. Both roots still list normally, so the pair is found
    // and the failure appears when the comparison looks inside it.
    const FailingListSource source({t.filePath(u"R/locked"_qs)});
    const DirEntryList left = scanEntries(t.filePath(u"L"_qs), nullptr, source);
    const DirEntryList right = scanEntries(t.filePath(u"R"_qs), nullptr, source);
    compareLevelSync(left, right, source);
    EXPECT_EQ(left[0]->status, DiffStatus::modified);
    EXPECT_EQ(right[0]->status, DiffStatus::modified);
    // The reason belongs to the side that failed; the left folder could be listed and keeps an
    // empty error, although both sides read modified.
    EXPECT_TRUE(left[0]->error.isEmpty());
    EXPECT_EQ(right[0]->error, u"Permission denied"_qs);
}

TEST(ShallowDirStatus, FromDirectContentsOnly) {
    TempDir t;
    // Builds the left and right path of one case, so that each case needs only its folder name.
    const auto pair = [&](const QString& name) {
        return std::pair{t.filePath(u"L/"_qs + name), t.filePath(u"R/"_qs + name)};
    };
    // Equal lengths, different bytes: only lengths are looked at here.
    t.write(u"L/bytes/f"_qs, "ab");
    t.write(u"R/bytes/f"_qs, "ac");
    // The right holds one extra entry.
    t.write(u"L/extra/f"_qs, "1");
    t.write(u"R/extra/f"_qs, "1");
    t.write(u"R/extra/g"_qs, "1");
    // A length differs and the right holds an extra entry: lengths win.
    t.write(u"L/both/f"_qs, "1");
    t.write(u"R/both/f"_qs, "12");
    t.write(u"R/both/g"_qs, "1");
    // Same names, one a file and one a folder.
    t.write(u"L/kinds/x"_qs, "1");
    // Writing x/y makes x a folder on this side.
    t.write(u"R/kinds/x/y"_qs, "1");
    t.mkdir(u"L/empty"_qs);
    t.mkdir(u"R/empty"_qs);
    // For a folder pair, removed means that some entry has no partner, whichever side holds it: in
    // "extra" the surplus file g is on the right and the answer is still removed. A file facing a
    // folder of the same name counts as unpaired in the same way, so "kinds" is removed and not
    // modified.
    const struct {
        const char16_t* name;
        DiffStatus status;
    } cases[] = {
        {u"bytes", DiffStatus::same},    {u"extra", DiffStatus::removed},
        {u"both", DiffStatus::modified}, {u"kinds", DiffStatus::removed},
        {u"empty", DiffStatus::same},
    };
    for (const auto& c : cases) {
        const auto [l, r] = pair(QString::fromUtf16(c.name));
        EXPECT_EQ(shallowDirStatus(l, r), c.status) << QString::fromUtf16(c.name).toStdString();
    }
}

TEST(ShallowDirStatus, TwoUnreadableFoldersAreNeverSame) {
    TempDir t;
    t.write(u"L/d/f"_qs, "1");
    t.write(u"R/d/f"_qs, "1");
    // Both listings fail, so both sides look equally empty. Comparing just the contents would find
    // no difference and answer same.
    const FailingListSource source({t.filePath(u"L/d"_qs), t.filePath(u"R/d"_qs)});
    QString error;
    EXPECT_EQ(shallowDirStatus(t.filePath(u"L/d"_qs), t.filePath(u"R/d"_qs), &error, source),
              DiffStatus::modified);
    EXPECT_EQ(error, u"Permission denied"_qs);
    // The near miss: the same pair readable is same.
    EXPECT_EQ(shallowDirStatus(t.filePath(u"L/d"_qs), t.filePath(u"R/d"_qs)), DiffStatus::same);
}

TEST(IdenticalBytes, ComparesInChunksOfEqualLengthFiles) {
    TempDir t;
    // Three full chunks and 7 bytes more, so the comparison has to carry on past the first chunk
    // and end on a short one.
    const QByteArray big(3 * kByteCheckChunkBytes + 7, 'x');
    QByteArray late = big;
    // The second byte of the third chunk, so two equal chunks pass before the difference shows.
    late[2 * kByteCheckChunkBytes + 1] = 'y';
    QByteArray last = big;
    last[last.size() - 1] = 'z';
    // Ends exactly on a chunk boundary, the case where the end of the file does not show as a
    // short read.
    const QByteArray exact(2 * kByteCheckChunkBytes, 'q');
    QByteArray exactLast = exact;
    exactLast[exactLast.size() - 1] = 'r';
    const struct {
        const char* name;
        QByteArray left, right;
        bool identical;
    } cases[] = {
        {"equal", "abc", "abc", true},
        {"one byte", "abc", "abd", false},
        {"empty", "", "", true},
        {"big equal", big, big, true},
        {"a later chunk differs", big, late, false},
        {"the last byte differs", big, last, false},
        {"whole chunks equal", exact, exact, true},
        {"whole chunks, last byte differs", exact, exactLast, false},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same two files. After the loop r still holds the last case's
        // bytes, which the missing-file checks below rely on.
        const QString l = t.write(u"l"_qs, c.left);
        const QString r = t.write(u"r"_qs, c.right);
        const PairCheck check = identicalBytes(l, r);
        EXPECT_EQ(check.identical, c.identical) << c.name;
        // Differing contents are an answer and not a failure, so neither error may be set even
        // where identical is false.
        EXPECT_TRUE(check.leftError.isEmpty() && check.rightError.isEmpty()) << c.name;
    }
    const PairCheck missing = identicalBytes(t.filePath(u"gone"_qs), t.filePath(u"r"_qs));
    EXPECT_FALSE(missing.identical);
    EXPECT_FALSE(missing.leftError.isEmpty());
    EXPECT_TRUE(missing.rightError.isEmpty()) << "the right side is not tried";
    // With the sides swapped the left file opens, so the right one is tried and reports its own
    // error.
    EXPECT_FALSE(identicalBytes(t.filePath(u"r"_qs), t.filePath(u"gone"_qs)).rightError.isEmpty());
}

TEST(IdenticalBytesBatch, AnswersEachPairInOrder) {
    TempDir t;
    const QString a = t.write(u"a"_qs, "1");
    const QString b = t.write(u"b"_qs, "1");
    const QString c = t.write(u"c"_qs, "2");
    IdenticalBytesJob job;
    // The files are shared between pairs, and the differing pair sits in the middle, so answers
    // that are dropped or shifted by one place show up.
    job.pairs = {{a, b}, {a, c}, {b, a}};
    const std::vector<PairCheck> answers = identicalBytesBatch(job);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[0].identical);
    EXPECT_FALSE(answers[1].identical);
    EXPECT_TRUE(answers[2].identical);
}

// Forty-one equal-length pairs make three batches (20, 20, 1), all under way
// at once: each check waits until three are open, which only happens when no
// batch waits for another.
TEST(CompareLevel, StartsEveryBatchAtOnceAndAppliesEachAnswer) {
    TempDir t;
    for (int i = 0; i < 41; ++i) {
        const QString name = u"f"_qs + QString::number(i);
        t.write(u"L/"_qs + name, "ab");
        // Only f40 differs, and by content alone: "ac" against "ab" has the same length, so no
        // pair can be settled without a byte check.
        t.write(u"R/"_qs + name, i == 40 ? "ac" : "ab");
    }
    const DirEntryList left = scanEntries(t.filePath(u"L"_qs));
    const DirEntryList right = scanEntries(t.filePath(u"R"_qs));
    QThreadPool pool;
    // Three batches have to overlap, so the pool needs at least three threads; with fewer, the
    // checks would wait for a partner that cannot start.
    pool.setMaxThreadCount(4);
    QObject context;
    auto source = std::make_shared<kestrany::testing::CountingSource>(3);
    // A counter instead of a flag, so that one call per batch would not pass for a single
    // completion.
    int done = 0;
    LevelCompareOptions options;
    options.pool = &pool;
    options.source = source;
    // Must also be at least three, or the bound on open pairs would hold back the batches that the
    // source waits for.
    options.maxOpenFilePairs = 4;
    compareLevel(
        left, right, &context, [&] { ++done; }, options);
    ASSERT_TRUE(waitUntil([&] { return done > 0; }));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(source->barrierMissed());
    EXPECT_EQ(source->checks(), 41);
    // Looked up by name, because the scanned lists are sorted and need not follow the numbering of
    // the loop. Finding f40 modified while f0 and f39 stay same shows that the answers reached the
    // right entries.
    EXPECT_EQ(byName(left, u"f40"_qs)->status, DiffStatus::modified);
    EXPECT_EQ(byName(right, u"f40"_qs)->status, DiffStatus::modified);
    EXPECT_EQ(byName(left, u"f0"_qs)->status, DiffStatus::same);
    EXPECT_EQ(byName(left, u"f39"_qs)->status, DiffStatus::same);
}

TEST(CompareLevel, KeepsTheOpenFilesWithinTheBound) {
    TempDir t;
    for (int i = 0; i < 100; ++i) {
        const QString name = u"f"_qs + QString::number(i);
        t.write(u"L/"_qs + name, "ab");
        t.write(u"R/"_qs + name, "ab");
    }
    const DirEntryList left = scanEntries(t.filePath(u"L"_qs));
    const DirEntryList right = scanEntries(t.filePath(u"R"_qs));
    QThreadPool pool;
    // Far more threads than the two pairs allowed below, so it is the bound and not the pool size
    // that has to keep the count down.
    pool.setMaxThreadCount(8);
    QObject context;
    // Made without a number to wait for: waiting for three open checks could not succeed under a
    // bound of two.
    auto source = std::make_shared<kestrany::testing::CountingSource>();
    bool done = false;
    LevelCompareOptions options;
    options.pool = &pool;
    options.source = source;
    options.maxOpenFilePairs = 2;
    compareLevel(
        left, right, &context, [&] { done = true; }, options);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(source->checks(), 100);
    // An upper limit and not an exact count, because thread timing may let fewer checks overlap.
    // The count of 100 above shows that the bound delays pairs without skipping them.
    EXPECT_LE(source->maxOpen(), 2);
}

TEST(CompareLevel, AppliesNothingOnceTheContextIsGone) {
    TempDir t;
    t.write(u"L/f"_qs, "ab");
    t.write(u"R/f"_qs, "ac");
    const DirEntryList left = scanEntries(t.filePath(u"L"_qs));
    const DirEntryList right = scanEntries(t.filePath(u"R"_qs));
    QThreadPool pool;
    bool done = false;
    {
        // Destroyed at the end of this block, just after the comparison has started. The lists,
        // the pool and the done flag are declared outside because work may still be running then.
        QObject context;
        LevelCompareOptions options;
        options.pool = &pool;
        compareLevel(
            left, right, &context, [&] { done = true; }, options);
    }
    // Lets the background work finish first, and then delivers whatever it posted. Without both
    // steps the checks could pass merely because the answer had not arrived yet.
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    // The bytes differ, so an applied answer would have read modified; same is the value left by
    // the scan.
    EXPECT_EQ(left[0]->status, DiffStatus::same) << "the answer came too late to apply";
}

TEST(CompareRemoteLevel, BySizeOnly) {
    // The path is left empty: names, kinds and sizes are all this comparison has to go on.
    const auto file = [](const char16_t* name, std::optional<qint64> size) {
        return makeDirEntry(DirEntry(QString::fromUtf16(name), QString(), false, size, {}));
    };
    const auto dir = [](const char16_t* name) {
        return makeDirEntry(DirEntry(QString::fromUtf16(name), QString(), true, {}, {}));
    };
    // Two files without a size, as in "absent", read modified, since nothing shows them to be
    // equal. "gone" and "new" share the last position under different names, so matching by
    // position instead of by name would be caught.
    const DirEntryList left = {file(u"equal", 3), file(u"sizes", 3), file(u"absent", {}),
                               dir(u"d"),         file(u"clash", 1), file(u"gone", 1)};
    const DirEntryList right = {file(u"equal", 3), file(u"sizes", 4), file(u"absent", {}),
                                dir(u"d"),         dir(u"clash"),     file(u"new", 1)};
    compareRemoteLevel(left, right);
    const DiffStatus expected[] = {DiffStatus::same, DiffStatus::modified, DiffStatus::modified,
                                   DiffStatus::same, DiffStatus::modified, DiffStatus::removed};
    for (std::size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ(left[i]->status, expected[i]) << left[i]->name.toStdString();
    EXPECT_EQ(right[4]->status, DiffStatus::modified);
    EXPECT_EQ(right[5]->status, DiffStatus::added);
}

TEST(RollUpDirStatus, RaisesFromTheChildrenButNeverLowers) {
    // The flag argument stands for something one-sided deeper down, which lets a single child
    // represent a whole subtree.
    const auto child = [](DiffStatus status, bool isDir = false, bool flag = false) {
        auto e = makeDirEntry(DirEntry(u"c"_qs, u"c"_qs, isDir, {}, {}));
        e->status = status;
        e->hasOneSidedDescendant = flag;
        return e;
    };
    // A one-sided child turns a same folder into removed and sets the flag; a modified child turns
    // it into modified and leaves the flag alone. Modified outranks removed, and a folder already
    // marked removed is not reset when its children are all same. A deeper one-sided entry passes
    // on the flag without changing the status.
    const struct {
        const char* name;
        DiffStatus before;
        DirEntryList children;
        DiffStatus after;
        bool flag;
    } cases[] = {
        {"same with an added child",
         DiffStatus::same,
         {child(DiffStatus::added)},
         DiffStatus::removed,
         true},
        {"modified with an added child",
         DiffStatus::modified,
         {child(DiffStatus::added)},
         DiffStatus::modified,
         true},
        {"a modified child",
         DiffStatus::same,
         {child(DiffStatus::same), child(DiffStatus::modified)},
         DiffStatus::modified,
         false},
        {"removed stays when all are same",
         DiffStatus::removed,
         {child(DiffStatus::same)},
         DiffStatus::removed,
         false},
        {"a deeper one-sided entry",
         DiffStatus::same,
         {child(DiffStatus::same, true, true)},
         DiffStatus::same,
         true},
        {"a file's flag is not looked at",
         DiffStatus::same,
         {child(DiffStatus::same, false, true)},
         DiffStatus::same,
         false},
    };
    for (const auto& c : cases) {
        // A new folder for each case, because the roll-up writes its result into the entry it is
        // given.
        auto dir = makeDirEntry(DirEntry(u"d"_qs, u"d"_qs, true, {}, {}));
        dir->status = c.before;
        dir->children = c.children;
        rollUpDirStatus(dir);
        EXPECT_EQ(dir->status, c.after) << c.name;
        EXPECT_EQ(dir->hasOneSidedDescendant, c.flag) << c.name;
    }
    auto empty = makeDirEntry(DirEntry(u"d"_qs, u"d"_qs, true, {}, {}));
    // Without children there is nothing to raise the status, so it stays same. The null call that
    // follows passes by returning.
    rollUpDirStatus(empty);
    rollUpDirStatus(nullptr);
    EXPECT_EQ(empty->status, DiffStatus::same);
}

TEST(PairSubdirectories, MarksOnlyDirectoryPairsPending) {
    const auto entry = [](const char16_t* name, bool isDir) {
        return makeDirEntry(DirEntry(QString::fromUtf16(name), QString(), isDir, {}, {}));
    };
    // "clash" faces a file and "only" has no partner, so neither folder has a counterpart to
    // descend into and both stay out of the pending set.
    const DirEntryList left = {entry(u"both", true), entry(u"clash", true), entry(u"only", true),
                               entry(u"file", false)};
    const DirEntryList right = {entry(u"both", true), entry(u"clash", false),
                                entry(u"file", false)};
    pairSubdirectories(left, right);
    EXPECT_TRUE(left[0]->pending);
    EXPECT_TRUE(right[0]->pending);
    EXPECT_FALSE(left[1]->pending);
    EXPECT_FALSE(left[2]->pending);
    EXPECT_FALSE(left[3]->pending);
}

TEST(CountFolderStatuses, CountsTheTopLevelOnly) {
    const auto entry = [](DiffStatus status, DirEntryList children = {}) {
        // The kind is derived from the children, so they have to be examined before the move below
        // empties the argument.
        auto e = makeDirEntry(DirEntry(u"e"_qs, u"e"_qs, !children.empty(), {}, {}));
        e->status = status;
        e->children = std::move(children);
        return e;
    };
    const DirEntryList left = {entry(DiffStatus::same, {entry(DiffStatus::removed)}),
                               entry(DiffStatus::removed), entry(DiffStatus::modified),
                               entry(DiffStatus::added)};
    const DirEntryList right = {entry(DiffStatus::added), entry(DiffStatus::same),
                                entry(DiffStatus::modified, {entry(DiffStatus::added)})};
    // Adding up both lists would give 2 for added, modified and same. One of each shows that a
    // pair counts once, and that an added entry in the left list does not add to the one in the
    // right. The nested removed and added children are left out as well.
    EXPECT_EQ(countFolderStatuses(left, right), (FolderStatusCounts{1, 1, 1, 1}));
}

} // namespace
} // namespace kestrany
