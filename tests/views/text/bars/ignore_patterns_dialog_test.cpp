// The ignore-patterns dialog: the check as the user types, the switches, and
// what apply and cancel hand to the page.

#include "views/text/bars/ignore_patterns_dialog.h"

#include "ui/views/buttons.h"
#include "views/text/bars/bar_texts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

// The point is in the widget's own coordinates, so the widget needs its final size before the
// click.
void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

TEST(ValidateIgnorePatterns, NamesTheFirstTrimmedLineThatDoesNotCompile) {
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> error;
    };
    // An error of nullopt means that every line compiles. Lines are trimmed and blank ones skipped
    // before the check: in "ok\n   [a-   \n" the first line passes and the second is reported as
    // "[a-", without its blanks.
    const Case cases[] = {
        {"empty text", QString(), std::nullopt},
        {"valid lines and blank ones", u"^#.*$\n\n   \n(?i)todo"_s, std::nullopt},
        {"surrounding blanks are not part of the pattern", u"  ^a$  \n\t\\d+\t"_s, std::nullopt},
        {"a bad line after good ones", u"foo\n\n("_s, u"Invalid pattern: ("_s},
        {"the bad line is named trimmed", u"ok\n   [a-   \n"_s, u"Invalid pattern: [a-"_s},
        {"two bad lines: only the first", u"(\n[\n"_s, u"Invalid pattern: ("_s},
        {"CR of a pasted CRLF text is trimmed", u"^a$\r\n(\r\n"_s, u"Invalid pattern: ("_s},
    };
    // With no widget to take a language from, this gives the English texts that the cases expect.
    const AppLocalizations& english = barTexts(nullptr);
    for (const Case& c : cases)
        EXPECT_EQ(validateIgnorePatterns(c.text, english), c.error) << c.name;
}

// Opens the dialog on a page and records what its two callbacks hand over. Both also write to one
// shared list, because the separate vectors could not show which callback ran first.
class DialogTest : public ::testing::Test {
  protected:
    void open(const QString& patterns, const IgnorePatternFlags& flags = {}) {
        page = std::make_unique<QWidget>();
        page->show();
        start.ignorePatterns = patterns;
        // Differs from the default in a field these tests never edit, so a dialog that built fresh
        // options instead of changing a copy would fail the comparisons.
        start.detectMoves = false;
        dialog = new IgnorePatternsDialog(
            start, flags,
            [this](const DiffOptions& o) {
                handed.push_back(o);
                calls.push_back("options");
            },
            [this](const IgnorePatternFlags& f) {
                handedFlags.push_back(f);
                calls.push_back("flags");
            },
            page.get());
        dialog->open();
    }

    QLabel* errorLabel() const { return dialog->findChild<QLabel*>(u"ignorePatternsError"_s); }

    std::unique_ptr<QWidget> page;
    DiffOptions start;
    // Null until open() has run. It is not deleted by the fixture itself.
    IgnorePatternsDialog* dialog = nullptr;
    std::vector<DiffOptions> handed;
    std::vector<IgnorePatternFlags> handedFlags;
    std::vector<std::string> calls;
};

TEST_F(DialogTest, OpensWithTheCurrentPatternsAndSwitches) {
    open(u"^#\n^//"_s, {true, false});
    EXPECT_EQ(dialog->editor()->toPlainText(), u"^#\n^//"_s);
    EXPECT_TRUE(dialog->wrapToggle()->isOn());
    EXPECT_FALSE(dialog->whitespaceToggle()->isOn());
    EXPECT_EQ(dialog->wrapToggle()->label(), u"↵  Wrap long lines"_s);
    EXPECT_TRUE(dialog->applyButton()->isEnabled());
    // isVisibleTo asks whether the label would show with the dialog, so a hidden label is told
    // apart from a dialog that is not on screen.
    EXPECT_FALSE(errorLabel()->isVisibleTo(dialog));
}

TEST_F(DialogTest, ABadLineDisablesApplyUntilItIsRemoved) {
    open(u"foo"_s);
    dialog->editor()->setPlainText(u"foo\n\n("_s);
    EXPECT_EQ(dialog->errorText(), u"Invalid pattern: ("_s);
    EXPECT_TRUE(errorLabel()->isVisibleTo(dialog));
    EXPECT_EQ(errorLabel()->text(), u"Invalid pattern: ("_s);
    EXPECT_FALSE(dialog->applyButton()->isEnabled());
    dialog->apply(); // refused while the error shows
    EXPECT_TRUE(calls.empty());

    // setPlainText leaves the cursor at the start, where Backspace would remove nothing.
    dialog->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(dialog->editor(), Qt::Key_Backspace); // the "(" goes
    // What remains is "foo" and two blank lines, and blank lines are no error.
    EXPECT_EQ(dialog->errorText(), std::nullopt);
    EXPECT_FALSE(errorLabel()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->applyButton()->isEnabled());
}

TEST_F(DialogTest, ApplyHandsFlagsThenTheTextExactlyAsTypedAndCloses) {
    open(QString());
    click(dialog->whitespaceToggle());
    // The check trims lines and skips blank ones, but the text handed on has to keep every space
    // and empty line.
    dialog->editor()->setPlainText(u"  ^#.*$  \n   \n\n^//"_s);
    click(dialog->applyButton());
    // The page gets the flags before the options, and this order is part of what apply promises.
    EXPECT_EQ(calls, (std::vector<std::string>{"flags", "options"}));
    ASSERT_EQ(handedFlags.size(), 1u);
    EXPECT_EQ(handedFlags[0], (IgnorePatternFlags{false, true}));
    ASSERT_EQ(handed.size(), 1u);
    // Everything but the patterns must come back as it went in.
    DiffOptions expected = start;
    expected.ignorePatterns = u"  ^#.*$  \n   \n\n^//"_s;
    EXPECT_EQ(handed[0], expected);
    // The dialog is read after it has closed, so closing may hide it but not delete it at once.
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(DialogTest, ApplyWithOnlyASwitchStillHandsTheUnchangedOptions) {
    open(u"^x"_s);
    click(dialog->wrapToggle());
    click(dialog->applyButton());
    ASSERT_EQ(handedFlags.size(), 1u);
    EXPECT_EQ(handedFlags[0], (IgnorePatternFlags{true, false}));
    // The options are handed over even when equal to the ones the dialog began with; apply does
    // not skip them.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], start);
}

TEST_F(DialogTest, CancelAfterEditsHandsNothing) {
    open(u"^a"_s);
    click(dialog->wrapToggle());
    click(dialog->whitespaceToggle());
    dialog->editor()->setPlainText(u"^b"_s);
    click(dialog->cancelButton());
    // This list covers both callbacks, so neither the switches nor the text got out.
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(DialogTest, TogglesInvertOnEveryClick) {
    open(QString());
    click(dialog->whitespaceToggle());
    click(dialog->whitespaceToggle());
    click(dialog->wrapToggle());
    // Two clicks on the whitespace switch cancel out and one on the wrap switch stays, which gives
    // {true, false}. The working flags change with each click, before anything is applied.
    EXPECT_EQ(dialog->workingFlags(), (IgnorePatternFlags{true, false}));
    EXPECT_FALSE(dialog->whitespaceToggle()->isOn());
}

TEST_F(DialogTest, PastingIntoThePatternsBoxReadsOnlyTheClipboardsText) {
    open(u"^a"_s);
    QPlainTextEdit* editor = dialog->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    // Nothing on the clipboard (no owner): the paste keys change nothing.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), u"^a"_s);
    // Pasted text is checked like typed text.
    QGuiApplication::clipboard()->setText(u"\n("_s);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    // The paste lands after "^a" and starts with a line break, so "(" becomes a line of its own
    // and fails the check.
    EXPECT_EQ(editor->toPlainText(), u"^a\n("_s);
    EXPECT_FALSE(dialog->applyButton()->isEnabled());
    // The clipboard is shared beyond this test, so the text is not left behind for the next one.
    QGuiApplication::clipboard()->clear();
}

} // namespace
} // namespace kestrany
