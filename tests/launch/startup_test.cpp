/*
 * Covers what happens around program start: reading merge options and bare paths, choosing the
 * window's size and position, recording the executable's path and setting up the private runtime
 * folder. The argument and window tests compare plain values, while the others work on real files
 * in temporary folders. The runtime folder tests also change XDG_RUNTIME_DIR for the whole
 * process, so they put the old value back before their first assertion on the result.
 */
#include "base/runtime_dir.h"
#include "launch/startup.h"
#include "support/temp_dir.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

QStringList args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list)
        out.append(QString::fromUtf8(a));
    return out;
}

TEST(MergeArgumentsTest, ReadsEachOptionTheFirstWayItIsGiven) {
    struct Case {
        const char* name;
        QStringList arguments;
        std::optional<MergeArguments> expected;
    };
    // An option takes the argument after it whatever that looks like. In the fourth case --base
    // therefore gets "--left", and the same argument still serves as the option that gives left
    // its "L". The last case has no --merge, so the parser does not ask for it, and it shows that
    // "--right=" counts as given with an empty value.
    const Case cases[] = {
        {"complete",
         args({"--merge", "--base", "B", "--left", "L", "--right", "R", "--output", "O"}),
         MergeArguments{u"B"_qs, u"L"_qs, u"O"_qs, u"R"_qs}},
        {"missing output", args({"--merge", "--base", "B", "--left", "L", "--right", "R"}),
         std::nullopt},
        {"output last", args({"--merge", "--base", "B", "--left", "L", "--right", "R", "--output"}),
         std::nullopt},
        {"value that looks like an option",
         args({"--merge", "--base", "--left", "L", "--right", "R", "--output", "O"}),
         MergeArguments{u"--left"_qs, u"L"_qs, u"O"_qs, u"R"_qs}},
        {"joined form wins when first",
         args({"--base=B1", "--base", "B2", "--left=L", "--right=", "--output=O"}),
         MergeArguments{u"B1"_qs, u"L"_qs, u"O"_qs, QString()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseMergeArguments(c.arguments), c.expected) << c.name;
}

TEST(LaunchPathsTest, BareArgumentsOnlyAndNoneInMergeMode) {
    // A dropped option does not take the next argument with it: "a" is followed by "-x", "-" and
    // "--identical-popup", yet "b" survives.
    EXPECT_EQ(launchPaths(args({"a", "-x", "-", "--identical-popup", "b", "c"}), false),
              args({"a", "b", "c"}));
    EXPECT_EQ(launchPaths(args({"a", "b"}), true), QStringList());
    TempDir t;
    EXPECT_EQ(launchTypeOf({}), std::nullopt);
    EXPECT_EQ(launchTypeOf({t.path()}), LaunchType::directory);
    // A path that does not exist is treated as a file, not as an error.
    EXPECT_EQ(launchTypeOf({t.filePath(u"missing"_qs)}), LaunchType::file);
}

// Built field by field: brace-initialised optionals in a table trip a false
// maybe-uninitialized warning of GCC 12.
SavedGeometry geometry(std::optional<double> width, std::optional<double> height,
                       std::optional<double> x, std::optional<double> y, const char* screens) {
    SavedGeometry g;
    g.width = width;
    g.height = height;
    g.x = x;
    g.y = y;
    // A null pointer leaves screenConfig untouched, which is how the table expresses geometry
    // saved without a display list.
    if (screens)
        g.screenConfig = QString::fromLatin1(screens);
    return g;
}

TEST(WindowPlacementTest, SizeAndPositionFromSavedGeometryAndDisplays) {
    const std::vector<DisplayInfo> retina{{2880, 1800, 2.0}};
    EXPECT_EQ(screenConfiguration(retina), u"1:2880x1800@2.0"_qs);
    EXPECT_EQ(screenConfiguration({}), u"0:"_qs);
    // Sizes are rounded to whole numbers and scales to one decimal, with 1.25 going up to 1.3. The
    // text is compared with the saved one, so a change of format would make stored positions look
    // outdated.
    EXPECT_EQ(screenConfiguration({{1920.4, 1080.6, 1.25}, {800, 600, 1}}),
              u"2:1920x1081@1.3,800x600@1.0"_qs);

    struct Case {
        const char* name;
        SavedGeometry saved;
        std::vector<DisplayInfo> displays;
        double width, height;
        bool restore;
    };
    // Without a saved size the expected values fit 90 percent of the display, at most 1200x800 and
    // at least 820 wide: 1280x800 gives 1152x720, while 800x480 gives 720x432 with the width
    // raised to 820. A saved 500x300 stays below that minimum unchanged. The position is restored
    // when both x and y are saved and the display list has not changed.
    const std::vector<Case> cases = {
        {"retina default", SavedGeometry{}, retina, 1200, 800, false},
        {"small display", {}, {{1280, 800, 1.0}}, 1152, 720, false},
        {"tiny display", {}, {{800, 480, 1.0}}, 820, 432, false},
        {"no display", {}, {}, 1200, 800, false},
        {"saved size kept unclamped", geometry(500.0, 300.0, 10.0, 20.0, "1:2880x1800@2.0"), retina,
         500, 300, true},
        {"x without y centres", geometry(900.0, 700.0, 10.0, std::nullopt, nullptr), retina, 900,
         700, false},
        {"no saved screens counts as unchanged", geometry(900.0, 700.0, 10.0, 20.0, nullptr),
         retina, 900, 700, true},
        {"a display added",
         geometry(900.0, 700.0, 10.0, 20.0, "1:2880x1800@2.0"),
         {{2880, 1800, 2.0}, {1920, 1080, 1.0}},
         900,
         700,
         false},
    };
    for (const Case& c : cases) {
        const WindowPlacement p = initialWindowPlacement(c.saved, c.displays);
        EXPECT_DOUBLE_EQ(p.width, c.width) << c.name;
        EXPECT_DOUBLE_EQ(p.height, c.height) << c.name;
        EXPECT_EQ(p.restorePosition, c.restore) << c.name;
    }
}

TEST(WriteExePathTest, WritesThePathWithoutLineEndAndSkipsWithoutHome) {
    TempDir t;
    // Nothing here creates .config/kestrany, so the call has to make the folders itself.
    writeExePath(t.path(), u"/opt/kestrany/bin/kestrany"_qs);
    EXPECT_EQ(kestrany::testing::readAll(t.filePath(u".config/kestrany/exe_path"_qs)),
              QByteArray("/opt/kestrany/bin/kestrany"));
    writeExePath(QString(), u"/x"_qs); // nothing to check but that it does not fail
}

TEST(RuntimeFolderTest, PrivateFolderAndPrivateAtomicFiles) {
    TempDir t;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(t.path()));
    const std::optional<QString> folder = runtimeFolder();
    // Restored before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would inherit the temporary folder.
    qputenv("XDG_RUNTIME_DIR", saved);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, t.path() + u"/kestrany"_qs);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*folder).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString file = *folder + u"/port"_qs;
    ASSERT_TRUE(writeRuntimeFile(file, "1234"));
    // The second write goes over an existing file, so the checks below cover both the new content
    // and the mode after a replacement.
    ASSERT_TRUE(writeRuntimeFile(file, "5678"));
    EXPECT_EQ(kestrany::testing::readAll(file), QByteArray("5678"));
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RuntimeFolderTest, RefusesAFolderThatIsALink) {
    TempDir t;
    const QString elsewhere = t.mkdir(u"elsewhere"_qs);
    // The link sits exactly where the runtime folder would be created and leads to a real folder,
    // so code that simply followed it would succeed and go unnoticed.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(t.filePath(u"kestrany"_qs)).constData()),
              0);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(t.path()));
    const std::optional<QString> folder = runtimeFolder();
    qputenv("XDG_RUNTIME_DIR", saved);
    // Falls back to the temporary folder rather than using the planted link.
    ASSERT_TRUE(folder);
    EXPECT_NE(*folder, t.filePath(u"kestrany"_qs));
}

} // namespace
} // namespace kestrany
