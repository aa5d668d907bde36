/*
 * Checks how a path is handed to a configured editor command or to the system opener, and how the
 * outcome gets back to the caller. Command splitting is checked on its own first; whole calls then
 * run against a launcher that records them and answers at once, so a result can be read right
 * after the call. One test leaves the launcher argument out and starts real programs, so it waits
 * on the event loop for each answer.
 */
#include "shell/window/external_open.h"

#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

// Answers every start with a fixed outcome, at once.
class ScriptedLauncher final : public ProcessLauncher {
  public:
    explicit ScriptedLauncher(ProcessOutcome outcome) : outcome_(std::move(outcome)) {}
    void start(const QString& program, const QStringList& arguments, Done done) override {
        // Program and arguments are joined into one list, so a test compares the whole call at
        // once: "ed" started with "-x" and "/f" is recorded as {"ed", "-x", "/f"}.
        calls.append(QStringList{program} + arguments);
        if (done)
            done(outcome_);
    }
    QList<QStringList> calls;

  private:
    ProcessOutcome outcome_;
};

TEST(EditorArguments, ThePathIsOneArgumentAfterTheSplitCommand) {
    // Spaces, a semicolon, $(x) and quotes would be acted on by a shell or a second split; the
    // path must still come out as one unchanged element.
    const QString awkward = u"/tmp/a b; rm -rf ~ $(x) 'q'.txt"_qs;
    const struct {
        QString command;
        std::optional<QStringList> expected;
    } cases[] = {
        {u"code --wait"_qs, QStringList{u"code"_qs, u"--wait"_qs, awkward}},
        {u"\"/opt/My Editor/ed\" -n"_qs, QStringList{u"/opt/My Editor/ed"_qs, u"-n"_qs, awkward}},
        {u"vim"_qs, QStringList{u"vim"_qs, awkward}},
        {u"   "_qs, std::nullopt},
        {u""_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        EXPECT_EQ(editorArguments(c.command, awkward), c.expected);
    }
}

TEST(OpenWithEditor, ReportsTheOutcomeOfTheCommand) {
    const struct {
        const char* name;
        QString command;
        // In order: whether the program started, its exit code and its text. {true, 2, ...} is a
        // run that failed, {false, 0, ...} one that never began.
        ProcessOutcome outcome;
        QStringList expectedCall;
        std::optional<QString> expectedError;
    } cases[] = {
        {"blank command uses the system opener",
         u" "_qs,
         {true, 0, {}},
         {systemOpenProgram(), u"/f"_qs},
         std::nullopt},
        {"success",
         u"ed -x"_qs,
         {true, 0, u"noise"_qs},
         {u"ed"_qs, u"-x"_qs, u"/f"_qs},
         std::nullopt},
        {"non-zero exit gives trimmed stderr",
         u"ed"_qs,
         {true, 2, u"  no such file\n"_qs},
         {u"ed"_qs, u"/f"_qs},
         u"no such file"_qs},
        {"not started gives the reason",
         u"ed"_qs,
         {false, 0, u"ed: not found"_qs},
         {u"ed"_qs, u"/f"_qs},
         u"ed: not found"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLauncher launcher(c.outcome);
        // The outer optional tells whether the callback ran, the inner one holds the error, so a
        // success is a set outer value containing nullopt.
        std::optional<std::optional<QString>> result;
        openWithEditor(
            u"/f"_qs, c.command, [&](std::optional<QString> error) { result = error; }, launcher);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expectedError);
        EXPECT_EQ(launcher.calls, QList<QStringList>{c.expectedCall});
    }
}

TEST(OpenWithEditor, RealProcessGetsThePathUnchangedAndItsErrorComesBack) {
    // The editor prints its last argument to standard error and fails, so the
    // error text shows exactly what the program received. (The setting's own
    // quoting is QProcess's: double quotes, and """ for a literal quote.)
    const QString path = u"/tmp/x y;echo injected $(id) 'z'"_qs;
    std::optional<std::optional<QString>> result;
    // Once unquoted, sh gets -c and the script printf %s "$0" >&2; exit 3, and the path appended
    // after them becomes $0. The path has no outer blanks, so trimming the error text leaves it
    // equal.
    openWithEditor(path, u"sh -c \"printf %s \"\"\"$0\"\"\" >&2; exit 3\""_qs,
                   [&](std::optional<QString> error) { result = error; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    EXPECT_EQ(*result, path);

    // Without the reset the next wait would end at once on the previous answer.
    result.reset();
    openWithEditor(path, u"true"_qs, [&](std::optional<QString> error) { result = error; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    EXPECT_EQ(*result, std::nullopt);

    result.reset();
    openWithEditor(path, u"/nonexistent/kestrany-editor"_qs,
                   [&](std::optional<QString> error) { result = error; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    ASSERT_TRUE(result->has_value());
    // The wording of a failed start depends on the system, so only its presence is checked.
    EXPECT_FALSE((*result)->isEmpty());
}

TEST(OpenExternal, HandsTheTargetAsTheSingleArgument) {
    ScriptedLauncher launcher({true, 1, u"ignored"_qs});
    openExternal(u"mailto:help@example.org"_qs, launcher);
    // The inner parentheses keep the comma between the list elements from splitting the macro's
    // arguments.
    EXPECT_EQ(launcher.calls, QList<QStringList>{(QStringList{systemOpenProgram(),
                                                              u"mailto:help@example.org"_qs})});
}

} // namespace
} // namespace kestrany
