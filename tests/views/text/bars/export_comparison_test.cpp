// The export command with a fake save-file picker: what is asked, what is
// written, and which snack bar follows.

#include "views/text/bars/export_comparison.h"

#include "base/write_guard.h"
#include "support/temp_dir.h"
#include "text/export/text_export.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using kestrany::testing::readAll;
using kestrany::testing::TempDir;
using namespace Qt::StringLiterals;

// The left text holds <, > and &, which an HTML export has to escape, and the second row is empty
// on both sides, so the writers also meet a line without text.
DiffRows someRows() {
    DiffLine changed;
    changed.status = DiffStatus::modified;
    changed.leftLine = changed.rightLine = 1;
    changed.leftContent = u"<old> & co"_s;
    changed.rightContent = u"new"_s;
    DiffLine end;
    end.leftLine = end.rightLine = 2;
    end.leftContent = end.rightContent = QString();
    return {changed, end};
}

// One question put to the fake picker. The parent widget it was given is not kept.
struct PickerCall {
    QString suggestedName;
    QString extension;
};

// The page is held by a unique_ptr so that a test can destroy it in the middle of a command, and
// each test gets its own page, call list and temporary folder.
class ExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        page = std::make_unique<QWidget>();
        page->resize(500, 300);
        page->show();
    }

    // A picker that records its question and answers with answer.
    SaveFilePicker picker(std::optional<QString> answer) {
        // The answer is copied into the function, but calls is reached through this, so the picker
        // must not be used after the fixture is gone. An answer of nullopt stands for a cancelled
        // dialog.
        return [this, answer](QWidget*, const QString& name, const QString& extension) {
            calls.push_back({name, extension});
            return answer;
        };
    }

    std::unique_ptr<QWidget> page;
    std::vector<PickerCall> calls;
    TempDir dir;
};

TEST_F(ExportTest, NoRowsMeansNoDialogAndNothingShown) {
    // The picker would answer "x" if it were asked, so the empty call list below shows that the
    // check for rows comes before the dialog.
    EXPECT_EQ(exportComparison(page.get(), {}, u"l"_s, u"r"_s, u"html"_s, picker(u"x"_s)),
              ExportOutcome::nothingToExport);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(shownSnackBarText(page.get()), QString());
}

TEST_F(ExportTest, WritesTheChosenFormatAndSaysSo) {
    struct Case {
        QString format;
        QString suggested;
        QString extension;
    };
    // Both "patch" and "unified" lead to the same name and extension. Their shared target is
    // out.patch, so the third case also exports over the file that the second one wrote.
    for (const Case& c : {Case{u"html"_s, u"comparison.html"_s, u"html"_s},
                          Case{u"patch"_s, u"comparison.patch"_s, u"patch"_s},
                          Case{u"unified"_s, u"comparison.patch"_s, u"patch"_s}}) {
        // The list lives as long as the test, so without this the second turn would count two
        // calls.
        calls.clear();
        const QString target = dir.filePath(u"out."_s + c.extension);
        EXPECT_EQ(exportComparison(page.get(), someRows(), u"left.txt"_s, u"right.txt"_s, c.format,
                                   picker(target)),
                  ExportOutcome::exported);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].suggestedName, c.suggested);
        EXPECT_EQ(calls[0].extension, c.extension);
        const QString written = QString::fromUtf8(readAll(target));
        // A patch is compared whole with what the builder gives for the same rows and names. For
        // HTML only the escaped left text is looked for: "<old> & co" has to appear as
        // "&lt;old&gt; &amp; co".
        if (c.extension == u"patch"_s)
            EXPECT_EQ(written, buildUnifiedPatch(someRows(), u"left.txt"_s, u"right.txt"_s));
        else
            EXPECT_TRUE(written.contains(u"&lt;old&gt; &amp; co"_s)) << written.toStdString();
        EXPECT_EQ(shownSnackBarText(page.get()), u"Exported successfully"_s);
    }
}

TEST(ExportExtensionTest, AddsTheChosenKindsExtensionUnlessTheNameHasIt) {
    struct Case {
        QString typed;
        QString extension;
        QString written;
    };
    // Only a dot plus the extension at the very end of the name counts, in upper or lower case. So
    // "reporthtml" and the folder "d.html" do not count, "report.html" saved as a patch gains a
    // second extension, and the lone dot of "report." is not doubled.
    for (const Case& c : {
             Case{u"/d/report"_s, u"html"_s, u"/d/report.html"_s},
             Case{u"/d/report"_s, u"patch"_s, u"/d/report.patch"_s},
             Case{u"/d/report.html"_s, u"html"_s, u"/d/report.html"_s},
             Case{u"/d/Report.HTML"_s, u"html"_s, u"/d/Report.HTML"_s},
             Case{u"/d/fix.Patch"_s, u"patch"_s, u"/d/fix.Patch"_s},
             Case{u"/d/report.html"_s, u"patch"_s, u"/d/report.html.patch"_s},
             Case{u"/d/notes.txt"_s, u"html"_s, u"/d/notes.txt.html"_s},
             Case{u"/d/reporthtml"_s, u"html"_s, u"/d/reporthtml.html"_s},
             Case{u"/d/report."_s, u"html"_s, u"/d/report.html"_s},
             Case{u"/d.html/report"_s, u"html"_s, u"/d.html/report.html"_s},
         })
        EXPECT_EQ(withExportExtension(c.typed, c.extension), c.written) << c.typed.toStdString();
}

TEST_F(ExportTest, ATypedNameWithoutTheExtensionIsWrittenWithIt) {
    // Just the formats whose name is also their extension, because the expected path below is
    // built from the format: "typed-html" becomes "typed-html.html".
    for (const QString& format : {u"html"_s, u"patch"_s}) {
        const QString typed = dir.filePath(u"typed-"_s + format);
        ASSERT_EQ(exportComparison(page.get(), someRows(), u"l"_s, u"r"_s, format, picker(typed)),
                  ExportOutcome::exported);
        EXPECT_FALSE(QFileInfo::exists(typed));
        EXPECT_TRUE(QFileInfo::exists(typed + u'.' + format)) << format.toStdString();
    }
}

TEST_F(ExportTest, CancellingTheDialogWritesAndShowsNothing) {
    EXPECT_EQ(
        exportComparison(page.get(), someRows(), u"l"_s, u"r"_s, u"patch"_s, picker(std::nullopt)),
        ExportOutcome::cancelled);
    // The picker was asked once, so the empty outcome comes from its answer and not from the
    // earlier check for rows.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(shownSnackBarText(page.get()), QString());
}

TEST_F(ExportTest, APageClosedWhileTheDialogIsOpenEndsTheCommand) {
    const QString target = dir.filePath(u"gone.patch"_s);
    // Destroys the page and still answers with a usable path. The command therefore can't tell
    // from the answer that it should stop; it has to notice that the page is gone.
    const SaveFilePicker closing = [&](QWidget*, const QString&, const QString&) {
        page.reset();
        return std::optional<QString>(target);
    };
    // Dangles as soon as the picker has run, so nothing here may use it after the call.
    QWidget* raw = page.get();
    EXPECT_EQ(exportComparison(raw, someRows(), u"l"_s, u"r"_s, u"patch"_s, closing),
              ExportOutcome::cancelled);
    EXPECT_FALSE(QFileInfo::exists(target));
}

QColor snackBarColour(QWidget* page) {
    // A replaced bar is hidden at once and deleted on the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Searches the whole window by object name. Any bar still waiting for deletion could be found
    // first, which is why the deletions are carried out above.
    QWidget* bar = page->window()->findChild<QWidget*>(u"kestranySnackBar"_s);
    if (!bar)
        return {};
    // A pixel near the corner stands for the bar's background. Without a bar the function returns
    // an invalid colour, which equals no valid palette colour.
    return bar->grab().toImage().pixelColor(2, 2);
}

TEST_F(ExportTest, AFailedWriteShowsTheErrorOnTheRemovedColour) {
    // The parent folder is never created, so the file can't be opened for writing.
    const QString target = dir.filePath(u"missing-folder/out.patch"_s);
    EXPECT_EQ(exportComparison(page.get(), someRows(), u"l"_s, u"r"_s, u"patch"_s, picker(target)),
              ExportOutcome::failed);
    const QString shown = shownSnackBarText(page.get());
    EXPECT_TRUE(shown.startsWith(u"Export failed: "_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(target)) << shown.toStdString();
    EXPECT_EQ(snackBarColour(page.get()), paletteOf(page.get()).removedStrong);
    EXPECT_FALSE(QFileInfo::exists(target));

    // A later success replaces the red bar with the plain one.
    EXPECT_EQ(exportComparison(page.get(), someRows(), u"l"_s, u"r"_s, u"patch"_s,
                               picker(dir.filePath(u"ok.patch"_s))),
              ExportOutcome::exported);
    EXPECT_EQ(shownSnackBarText(page.get()), u"Exported successfully"_s);
    EXPECT_EQ(snackBarColour(page.get()), paletteOf(page.get()).surface);
}

TEST_F(ExportTest, AnExportDuringAnotherSaveFlowFailsWithTheGuardsError) {
    const QString target = dir.filePath(u"nested.patch"_s);
    // Starts as a value the test does not expect, so a body that never ran would fail the check
    // below.
    ExportOutcome outcome = ExportOutcome::exported;
    // The export runs while this outer run still holds the guard, so its own write is refused and
    // the error reaches the snack bar.
    WriteGuard::run([&] {
        outcome =
            exportComparison(page.get(), someRows(), u"l"_s, u"r"_s, u"patch"_s, picker(target));
    });
    EXPECT_EQ(outcome, ExportOutcome::failed);
    EXPECT_TRUE(shownSnackBarText(page.get()).startsWith(u"Export failed: "_s));
    EXPECT_FALSE(QFileInfo::exists(target));
    // The refused attempt must leave the count balanced, or later saves would be taken for nested
    // ones.
    EXPECT_EQ(WriteGuard::depth(), 0);
}

} // namespace
} // namespace kestrany
