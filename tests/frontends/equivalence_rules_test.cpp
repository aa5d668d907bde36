// The equivalence rules of every front end, through the built kestrany's
// semantic path. Each rule has the rewrite it must call equal and the near
// misses it must call different: one token changed, an else where none may
// stand, an extra statement, brackets that change the grouping of a "?", a
// returned value where the rule allows none, a changed loop header. Rows that
// only a sound parser gets right (dropped headers, patterns, labels and
// neighbours on one line) stand beside them: everything that is not a listed
// rewrite must show as a change.

#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstring>
#include <span>

namespace {

using kestrany::testing::TempDir;
using namespace Qt::StringLiterals;

// Pairs of small programs are written to a temporary directory, compared by the built kestrany
// binary in a child process, and judged by its exit code and JSON rows. A language's table goes
// through runRows, which has fileText wrap the two sides, hands the file names to compareFiles and
// checks the returned Outcome. The file suffix is the only thing in the command that tells the
// languages apart. The last test builds its inputs with nestedBody instead and checks the exit
// code alone. The tests share no state, since each run makes its own temporary directory.
constexpr int kEqual = 0;
// The two constants are compared directly with the exit code of a run that was given --exit-code,
// so their values belong to the command line's contract and can't be renumbered here. A run that
// failed reports -1, which matches neither of them.
constexpr int kDifferent = 1;

// Body rows hold the statements of one function; the language's table puts
// them inside its function. File rows are whole files.
enum class Scope { Body, File };

// Rows are filled by position, so the order of the members is part of the tables. A new member
// belongs at the end and needs a default, or the existing rows change meaning or stop compiling. A
// plain row ends at expected; a row that sets onlyIn has to spell out scope first, as in
// kDifferent, Scope::Body, ".cpp".
struct Row {
    // Printed after the suffix when a check fails, and used for nothing else. The tables put the
    // rule before the colon and the point of the row after it; nothing enforces that the names are
    // unique, so two rows with one name could not be told apart in the output.
    const char* name;
    // Written to the first file of the compare. The code only has to parse: names such as done or
    // step are never declared, and a row may return a value from a void function.
    const char* left;
    // Written to the second file. A pair is compared in this direction only; runRows does not swap
    // the sides, so a rule whose reverse direction matters needs a second row with left and right
    // exchanged.
    const char* right;
    // Either kEqual or kDifferent. Equal here means equal under the listed rules, not equal in
    // behaviour: some pairs that would run alike are expected to differ because no rule covers
    // them.
    int expected;
    // With the default, a table may hold bare statements. A row about top-level code, such as two
    // functions on one line, has to set Scope::File, or its declarations would be placed inside
    // the language's wrapping function.
    Scope scope = Scope::Body;
    // Compared as a whole with the language's suffix, dot included, so ".c" does not select
    // ".cpp". Null means that the row runs for every language its table is used with.
    const char* onlyIn = nullptr; // a suffix, for rows of one language of a family
};

// Holds only pointers to string literals, so copying a Language is cheap and the copies stay valid
// for the whole run. The before and after texts have to fit together: joined around a row's
// statements they must give a file that parses, or the row's semantic check fails.
struct Language {
    // Includes the dot, because it is appended directly to a bare name: "l0" and ".rs" give
    // "l0.rs".
    const char* suffix;
    // Ends in a line feed so that the first statement keeps a line and an indent of its own. In
    // Python the indent carries the meaning: "def f():\n" followed by a row indented by four
    // spaces gives a function body.
    const char* bodyBefore; // the text before a body row's statements
    // Closes whatever bodyBefore opened. Java opens a class and a method and so closes two braces,
    // while Python ends a body by indentation and has an empty text here.
    const char* bodyAfter;
};

// The defaults describe a run that failed. A result returned before the process has ended normally
// therefore matches no expected exit code and counts as not semantic, so a failed launch can't
// pass for a difference.
struct Outcome {
    // Set only after a normal exit. The start value -1 lies outside the two expected codes, which
    // makes a timeout or a crash fail the check whichever result the row wants.
    int exitCode = -1;
    // One header row anywhere in the output is enough to set it, and nothing resets it. It tells
    // which path produced the rows and says nothing about whether they hold changes.
    bool semantic = false; // the rows came from the declaration matcher
};

// Raw strings open with a line feed so that their code can start on a line of
// its own; it is not part of the code.
QByteArray code(const char* text) {
    // Copies the text, so that removing a character below changes the copy and leaves the string
    // literal alone.
    QByteArray bytes(text);
    // At most one line feed goes: "\n    step();\n" becomes "    step();\n". A second blank line
    // at the start would stay in the code. The indent is kept because Python needs it, and the
    // last line feed is kept so that the closing text of the wrapper starts on a new line.
    if (bytes.startsWith('\n'))
        bytes.remove(0, 1);
    // The result still ends in the line feed that stands before the closing bracket of the raw
    // string.
    return bytes;
}

// The part is passed separately from the row so that one function serves both sides. Both get the
// same wrapper, which means that any difference the compare finds comes from the row's own text.
QByteArray fileText(const Language& language, const Row& row, const char* part) {
    // A whole file brings its own surroundings. A Go row has to contain its own package line, for
    // example, since the one in kGo's bodyBefore is not added here.
    if (row.scope == Scope::File)
        return code(part);
    return QByteArray(language.bodyBefore) + code(part) + QByteArray(language.bodyAfter);
}

// Runs the compare once with JSON rows and the exit code. A declaration block
// opens with a header row that has no line on either side; the line diff that
// runs when a side does not parse has none, so a near miss that passes only
// because its text broke the parser is caught.
Outcome compareFiles(const TempDir& t, const QString& left, const QString& right) {
    // Lives only for this call. If one of the early returns below leaves while the child is still
    // running, the destructor of QProcess kills it and waits for its end, so a hung compare does
    // not outlive its row.
    QProcess process;
    // The two file names are relative, so the child has to start in the directory that holds them.
    // It must be set before start, since a running process does not pick it up.
    process.setWorkingDirectory(t.path());
    // The path of the binary comes from a macro and has to be a string literal for QStringLiteral.
    // The arguments go over as a list without a shell, so no quoting is needed. The semantic
    // algorithm is asked for by name, JSON makes the rows readable for the check below, and
    // --exit-code turns the verdict into the process result.
    process.start(QStringLiteral(KESTRANY_BINARY_PATH),
                  {u"--headless"_s, u"compare"_s, left, right, u"--algo"_s, u"semantic"_s,
                   u"--format"_s, u"json"_s, u"--exit-code"_s});
    // Created in its failed state and filled step by step, so that each early return below can
    // hand it back as it is.
    Outcome outcome;
    // The limits are in milliseconds: 10 seconds to start and 60 to finish. The order matters,
    // because the second wait is only reached once the process has started. Either failure returns
    // -1 and false, which fails both checks in runRows instead of stopping the test.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return outcome;
    // The exit code has no meaning after a crash, so it is not read then. A parser that runs out
    // of stack is reported as -1 here and not mistaken for a found difference.
    if (process.exitStatus() != QProcess::NormalExit)
        return outcome;
    // Stored before the output is parsed. If the JSON turns out to be unreadable, the exit code
    // may still match, and it is the semantic flag that fails the row.
    outcome.exitCode = process.exitCode();
    // Only standard output is read, so messages on the error stream don't disturb the JSON. Text
    // that is not valid JSON, or whose top level is not an array, gives an empty array and so
    // leaves semantic false.
    const QJsonArray rows = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // Walks the whole array without stopping at the first hit; the order of the rows and their
    // number play no part in the result.
    for (const QJsonValue& value : rows) {
        // An element that is not an object becomes an empty one. It has neither key and is
        // therefore not taken for a header.
        const QJsonObject row = value.toObject();
        // Both keys must be present with an explicit null. A missing key gives an undefined value,
        // for which isNull is false, so leaving the line numbers out of the JSON instead of
        // writing null would make every row look like a line diff. A row with a number on one
        // side, such as an added line, is no header either.
        if (row.value(u"leftLine"_s).isNull() && row.value(u"rightLine"_s).isNull())
            outcome.semantic = true;
    }
    // By now the exit code is a real one, and semantic is true only if a header was seen.
    return outcome;
}

// A table of any length converts to the span without a count being passed. The checks are the
// non-fatal EXPECT kind, so one failing row does not hide the results of the rows after it. A
// child process runs for every pair that is not skipped, which makes the length of the tables the
// main cost of the test.
void runRows(const Language& language, std::span<const Row> rows) {
    // One directory serves the whole table, which is why the file names below carry an index.
    const TempDir t;
    // Counts the rows that really run, not the positions in the table. The file names of a run can
    // therefore differ from the table's order once a row has been skipped.
    int index = 0;
    for (const Row& row : rows) {
        // strcmp is needed because the members are plain pointers; comparing them with != would
        // compare addresses. For ".cpp" against ".c" the result is not zero and the row is skipped
        // without a message. A misspelt suffix would therefore drop its row from every run in
        // silence.
        if (row.onlyIn != nullptr && std::strcmp(row.onlyIn, language.suffix) != 0)
            continue;
        // The command names no language, so this ending is all the binary gets to tell a C file
        // from a C++ file with the same text.
        const QString suffix = QLatin1String(language.suffix);
        // The first pair of a Rust run is l0.rs and r0.rs, the next l1.rs and r1.rs. The different
        // first letters keep the two sides apart within one index.
        const QString left = u"l%1"_s.arg(index) + suffix;
        const QString right = u"r%1"_s.arg(index) + suffix;
        // Advanced only after both names have been built, so that left and right share a number.
        ++index;
        // Both files must be written before the compare starts, because the child process reads
        // them by name from the same directory.
        t.write(left, fileText(language, row, row.left));
        t.write(right, fileText(language, row, row.right));
        // Kept in a variable so that both checks below judge the same run.
        const Outcome outcome = compareFiles(t, left, right);
        // The message is put together only on failure and gives the suffix, the row's name and the
        // expected verdict. The suffix matters because the C and C++ tests share one table, as do
        // TypeScript and JavaScript, so a name alone would not tell which run failed.
        EXPECT_EQ(outcome.exitCode, row.expected)
            << language.suffix << ": " << row.name
            << (row.expected == kEqual ? " (must be equal)" : " (must differ)");
        // Applied to equal rows as well, so the semantic path has to print a header row even when
        // it finds no change. A row whose text does not parse fails here even if its exit code
        // happens to be right; the thing to mend is then usually the row or its wrapper.
        EXPECT_TRUE(outcome.semantic)
            << language.suffix << ": " << row.name << " fell back to the line diff";
    }
}

// ---------------------------------------------------------------- Rust

constexpr Language kRust{".rs", "fn f() {\n", "}\n"};

// A leading break gives the loop its negated condition: done becomes while !done, and !more
// becomes while more without a double negation. Only loop is rewritten this way; the same body
// under while true must stay different. A bare return as guard vanishes when the rest moves into
// the if, but return 1 has to reappear in the else branch. The guard rule holds for the function
// body only, since a return inside a loop leaves the whole function while a skipped if goes on
// with the next item.
const Row kRustRows[] = {
    // loop→while
    {"loop is a while on true", R"(
    loop {
        step();
    }
)",
     R"(
    while true {
        step();
    }
)",
     kEqual},
    {"loop is no while on a condition", R"(
    loop {
        step();
    }
)",
     R"(
    while ready {
        step();
    }
)",
     kDifferent},

    // loop-break→while
    {"loop-break: a leading breaking if becomes the condition", R"(
    loop {
        if done {
            break;
        }
        step();
    }
)",
     R"(
    while !done {
        step();
    }
)",
     kEqual},
    {"loop-break: a negated break condition", R"(
    loop {
        if !more {
            break;
        }
        step();
    }
)",
     R"(
    while more {
        step();
    }
)",
     kEqual},
    {"loop-break: a call whose name begins with break", R"(
    loop {
        if done {
            breakpoint();
        }
        step();
    }
)",
     R"(
    while !done {
        step();
    }
)",
     kDifferent},
    {"loop-break: a labelled break leaves another loop", R"(
    loop {
        if done {
            break 'outer;
        }
        step();
    }
)",
     R"(
    while !done {
        step();
    }
)",
     kDifferent},
    {"loop-break: a break with a value", R"(
    loop {
        if done {
            break 5;
        }
        step();
    }
)",
     R"(
    while !done {
        step();
    }
)",
     kDifferent},
    {"loop-break: an else branch", R"(
    loop {
        if done {
            break;
        } else {
            tick();
        }
        step();
    }
)",
     R"(
    while !done {
        step();
    }
)",
     kDifferent},
    {"loop-break: a statement beside the break", R"(
    loop {
        if done {
            log();
            break;
        }
        step();
    }
)",
     R"(
    while !done {
        step();
    }
)",
     kDifferent},
    {"loop-break: the break condition", R"(
    loop {
        if done {
            break;
        }
        step();
    }
)",
     R"(
    while !dome {
        step();
    }
)",
     kDifferent},
    {"loop-break: the break must come first", R"(
    loop {
        step();
        if done {
            break;
        }
    }
)",
     R"(
    while !done {
        step();
    }
)",
     kDifferent},
    {"loop-break: a while loop is not rewritten", R"(
    while true {
        if done {
            break;
        }
        step();
    }
)",
     R"(
    while !done {
        step();
    }
)",
     kDifferent},

    // for-in→while
    {"for-in: the loop body is normalised", R"(
    for x in items {
        if !x.ok() {
            skip(x);
        } else {
            use_it(x);
        }
    }
)",
     R"(
    for x in items {
        if x.ok() {
            use_it(x);
        } else {
            skip(x);
        }
    }
)",
     kEqual},
    {"for-in: the iterated expression", R"(
    for x in xs {
        use_it(x);
    }
)",
     R"(
    for x in ys {
        use_it(x);
    }
)",
     kDifferent},
    {"for-in: the pattern", R"(
    for (i, x) in v.iter().enumerate() {
        use_it(i, x);
    }
)",
     R"(
    for (x, i) in v.iter().enumerate() {
        use_it(i, x);
    }
)",
     kDifferent},
    {"for-in: a for loop is no while on its iterator", R"(
    for x in xs {
        use_it(x);
    }
)",
     R"(
    while xs {
        use_it(x);
    }
)",
     kDifferent},

    // while-let
    {"while-let: the loop body is normalised", R"(
    while let Some(x) = it.next() {
        if !ready {
            wait(x);
        }
    }
)",
     R"(
    while let Some(x) = it.next() {
        if ready {
        } else {
            wait(x);
        }
    }
)",
     kEqual},
    {"while-let: the pattern", R"(
    while let Some(x) = it.next() {
        use_it(x);
    }
)",
     R"(
    while let Ok(x) = it.next() {
        use_it(x);
    }
)",
     kDifferent},
    {"while-let: the scrutinee", R"(
    while let Some(x) = it.next() {
        use_it(x);
    }
)",
     R"(
    while let Some(x) = it.prev() {
        use_it(x);
    }
)",
     kDifferent},
    {"while-let: a while let is no plain while", R"(
    while let Some(x) = it.next() {
        use_it(x);
    }
)",
     R"(
    while it.next() {
        use_it(x);
    }
)",
     kDifferent},

    // if-let
    {"if-let: the branch is normalised", R"(
    if let Some(x) = o {
        if !x.ok() {
            skip(x);
        } else {
            use_it(x);
        }
    }
)",
     R"(
    if let Some(x) = o {
        if x.ok() {
            use_it(x);
        } else {
            skip(x);
        }
    }
)",
     kEqual},
    {"if-let: the pattern", R"(
    if let Some(x) = o {
        a(x);
    }
)",
     R"(
    if let Ok(x) = o {
        a(x);
    }
)",
     kDifferent},
    {"if-let: an else branch", R"(
    if let Some(x) = o {
        a(x);
    }
)",
     R"(
    if let Some(x) = o {
        a(x);
    } else {
        b();
    }
)",
     kDifferent},
    {"if-let: an if let is no plain if", R"(
    if let Some(x) = o {
        a(x);
    }
)",
     R"(
    if o {
        a(x);
    }
)",
     kDifferent},

    // guard-clause
    {"guard-clause: the rest of the body moves into the if", R"(
    if !ok {
        return;
    }
    a();
    b();
)",
     R"(
    if ok {
        a();
        b();
    }
)",
     kEqual},
    {"guard-clause: the returned value", R"(
    if !ok {
        return 1;
    }
    a();
    b();
)",
     R"(
    if !ok {
        return 2;
    }
    a();
    b();
)",
     kDifferent},
    {"guard-clause: a return inside a loop body leaves the function", R"(
    for x in items {
        if !x.ok() {
            return;
        }
        use_it(x);
    }
)",
     R"(
    for x in items {
        if x.ok() {
            use_it(x);
        }
    }
)",
     kDifferent},
    {"guard-clause: a returned value stays in the else branch", R"(
    if !ok {
        return 1;
    }
    a();
    b();
)",
     R"(
    if ok {
        a();
        b();
    } else {
        return 1;
    }
)",
     kEqual},
    {"guard-clause: an else branch", R"(
    if !ok {
        return;
    } else {
        c();
    }
    a();
    b();
)",
     R"(
    if ok {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: a statement beside the return", R"(
    if !ok {
        log();
        return;
    }
    a();
    b();
)",
     R"(
    if ok {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: the condition", R"(
    if !ok {
        return;
    }
    a();
    b();
)",
     R"(
    if ko {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: nothing follows the guard", R"(
    if !ok {
        return;
    }
)",
     R"(
    if ok {
    }
)",
     kDifferent},
    {"guard-clause: the condition must be negated", R"(
    if ok {
        return;
    }
    a();
    b();
)",
     R"(
    if !ok {
        a();
        b();
    }
)",
     kDifferent},

    // if-neg-swap
    {"if-neg-swap: the branches swap", R"(
    if !done {
        wait();
    } else {
        go();
    }
)",
     R"(
    if done {
        go();
    } else {
        wait();
    }
)",
     kEqual},
    {"if-neg-swap: an if without else", R"(
    if !done {
        wait();
    }
)",
     R"(
    if done {
    } else {
        wait();
    }
)",
     kEqual},
    {"if-neg-swap: branches left in place", R"(
    if !done {
        wait();
    } else {
        go();
    }
)",
     R"(
    if done {
        wait();
    } else {
        go();
    }
)",
     kDifferent},
    {"if-neg-swap: != is no negation", R"(
    if a != b {
        x();
    }
)",
     R"(
    if a == b {
    } else {
        x();
    }
)",
     kDifferent},
    {"if-neg-swap: a bracketed negation covers the whole condition", R"(
    if !(a && b) {
        x();
    }
)",
     R"(
    if (a && b) {
    } else {
        x();
    }
)",
     kEqual},
    {"if-neg-swap: the negation covers its first operand only", R"(
    if !a && b {
        x();
    }
)",
     R"(
    if a && b {
    } else {
        x();
    }
)",
     kDifferent},

    // Tokens that must reach the tree.
    {"a loop label", R"(
    loop {
        break 'a;
    }
)",
     R"(
    loop {
        break 'b;
    }
)",
     kDifferent},
    {"an attribute on a statement", R"(
    #[cfg(test)]
    check();
    run();
)",
     R"(
    check();
    run();
)",
     kDifferent},
    {"statements moved into a condition in a loop", R"(
    while n {
        if p {
            x();
            y();
        }
    }
)",
     R"(
    while n {
        x();
        if p {
            y();
        }
    }
)",
     kDifferent},
    {"the second of two functions on one line", R"(
fn f() -> u8 { 1 } fn g() -> u8 { 2 }
)",
     R"(
fn f() -> u8 { 1 } fn g() -> u8 { 3 }
)",
     kDifferent, Scope::File},
};

// Some rows guard against matching by prefix or by position. breakpoint() must not count as a
// break, break 'outer and break 5 are not plain breaks, and a break after step() is not a leading
// one. In each of them a loose test of the text would turn the loop into while !done.
TEST(EquivalenceRules, Rust) {
    // The rows about != and about an unnegated guard run alike in both forms and are still
    // expected to differ. The swap asks for a leading ! over the whole condition, and a == b is
    // not what remains of a != b when a ! is taken away.
    runRows(kRust, kRustRows);
}

// ------------------------------------------------ TypeScript and JavaScript

constexpr Language kTypeScript{".ts", "function f() {\n", "}\n"};
// Has the same wrapper as kTypeScript, so a row gives byte for byte the same text in both
// languages and only the file name changes.
constexpr Language kJavaScript{".js", "function f() {\n", "}\n"};

// The rows run as TypeScript and as JavaScript, so they have to keep to syntax both accept: no
// type annotations. The breaking if is lifted out of while (true), for (;;) and do ... while
// (true), but not out of while (x) or a counting for. A guard that returns false must not equal a
// plain if, because the value would be lost. The conditional groups to the right: with a true, a ?
// 1 : b ? 2 : 3 gives 1, while (a ? 1 : b) ? 2 : 3 gives 2.
const Row kScriptRows[] = {
    // for→while
    {"for: an empty header is a while on true", R"(
    for (;;) {
        step();
    }
)",
     R"(
    while (true) {
        step();
    }
)",
     kEqual},
    {"for: a header of a condition only is a while on it", R"(
    for (; more; ) {
        step();
    }
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"for: the loop bound", R"(
    for (let i = 0; i < 3; i++) {
        g(i);
    }
)",
     R"(
    for (let i = 0; i < 4; i++) {
        g(i);
    }
)",
     kDifferent},
    {"for: a counting loop is no endless loop", R"(
    for (let i = 0; i < 3; i++) {
        g(i);
    }
)",
     R"(
    while (true) {
        g(i);
    }
)",
     kDifferent},

    // for-of→while and for-in→while
    {"for-of: a body without braces", R"(
    for (const x of xs) use(x);
)",
     R"(
    for (const x of xs) {
        use(x);
    }
)",
     kEqual},
    {"for-of: the iterated expression", R"(
    for (const x of xs) {
        use(x);
    }
)",
     R"(
    for (const x of ys) {
        use(x);
    }
)",
     kDifferent},
    {"for-of: of and in", R"(
    for (const k of o) {
        use(k);
    }
)",
     R"(
    for (const k in o) {
        use(k);
    }
)",
     kDifferent},
    {"for-of: an awaited loop", R"(
    for await (const x of xs) {
        use(x);
    }
)",
     R"(
    for (const x of xs) {
        use(x);
    }
)",
     kDifferent},
    {"for-in: a body without braces", R"(
    for (const k in o) use(k);
)",
     R"(
    for (const k in o) {
        use(k);
    }
)",
     kEqual},
    {"for-in: the iterated object", R"(
    for (const k in xs) {
        use(k);
    }
)",
     R"(
    for (const k in ys) {
        use(k);
    }
)",
     kDifferent},

    // do-while→while
    {"do-while: a do loop is a while on its condition", R"(
    do {
        step();
    } while (more);
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"do-while: a body without braces", R"(
    do step(); while (more);
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"do-while: the condition", R"(
    do {
        step();
    } while (more);
)",
     R"(
    while (less) {
        step();
    }
)",
     kDifferent},

    // if-noblock, and the braceless while body
    {"if-noblock: a branch without braces", R"(
    if (a) f();
)",
     R"(
    if (a) {
        f();
    }
)",
     kEqual},
    {"if-noblock: both branches without braces", R"(
    if (a) f(); else g();
)",
     R"(
    if (a) {
        f();
    } else {
        g();
    }
)",
     kEqual},
    {"if-noblock: only the next statement is the branch", R"(
    if (a) f();
    g();
)",
     R"(
    if (a) {
        f();
        g();
    }
)",
     kDifferent},
    {"while: a body without braces", R"(
    while (busy) wait();
)",
     R"(
    while (busy) {
        wait();
    }
)",
     kEqual},

    // guard-clause
    {"guard-clause: the rest of the body moves into the if", R"(
    if (!ok) return;
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kEqual},
    {"guard-clause: a braced guard", R"(
    if (!ok) {
        return;
    }
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kEqual},
    {"guard-clause: the guard must return no value", R"(
    if (!ok) return false;
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: the returned value", R"(
    if (!ok) return 1;
    a();
    b();
)",
     R"(
    if (!ok) return 2;
    a();
    b();
)",
     kDifferent},
    {"guard-clause: a return inside a loop body leaves the function", R"(
    for (const x of xs) {
        if (!x.ok) return;
        use(x);
    }
)",
     R"(
    for (const x of xs) {
        if (x.ok) {
            use(x);
        }
    }
)",
     kDifferent},
    {"guard-clause: an else branch", R"(
    if (!ok) return; else c();
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: a statement beside the return", R"(
    if (!ok) {
        log();
        return;
    }
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: the condition", R"(
    if (!ok) return;
    a();
    b();
)",
     R"(
    if (ko) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: nothing follows the guard", R"(
    if (!ok) return;
)",
     R"(
    if (ok) {
    }
)",
     kDifferent},

    // if-neg-swap
    {"if-neg-swap: the branches swap", R"(
    if (!done) {
        wait();
    } else {
        go();
    }
)",
     R"(
    if (done) {
        go();
    } else {
        wait();
    }
)",
     kEqual},
    {"if-neg-swap: an if without else", R"(
    if (!done) {
        wait();
    }
)",
     R"(
    if (done) {
    } else {
        wait();
    }
)",
     kEqual},
    {"if-neg-swap: branches left in place", R"(
    if (!done) {
        wait();
    } else {
        go();
    }
)",
     R"(
    if (done) {
        wait();
    } else {
        go();
    }
)",
     kDifferent},
    {"if-neg-swap: !== is no negation", R"(
    if (a !== b) {
        x();
    }
)",
     R"(
    if (a === b) {
    } else {
        x();
    }
)",
     kDifferent},
    {"if-neg-swap: a bracketed negation covers the whole condition", R"(
    if (!(a && b)) {
        x();
    }
)",
     R"(
    if ((a && b)) {
    } else {
        x();
    }
)",
     kEqual},
    {"if-neg-swap: the negation covers its first operand only", R"(
    if (!a && b) {
        x();
    }
)",
     R"(
    if (a && b) {
    } else {
        x();
    }
)",
     kDifferent},

    // return-if-fold
    {"return-if-fold: two returning branches are one conditional return", R"(
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 1 : 2;
)",
     kEqual},
    {"return-if-fold: a negated condition swaps first", R"(
    if (!c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 2 : 1;
)",
     kEqual},
    {"return-if-fold: branches without braces", R"(
    if (c) return 1; else return 2;
)",
     R"(
    return c ? 1 : 2;
)",
     kEqual},
    {"return-if-fold: inside a loop body", R"(
    while (n) {
        if (c) {
            return 1;
        } else {
            return 2;
        }
    }
)",
     R"(
    while (n) {
        return c ? 1 : 2;
    }
)",
     kEqual},
    {"return-if-fold: the values keep their branches", R"(
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 2 : 1;
)",
     kDifferent},
    {"return-if-fold: the if must be alone in its list", R"(
    log();
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    log();
    return c ? 1 : 2;
)",
     kDifferent},

    // ternary→if
    {"ternary: a nested conditional in the else part", R"(
    return a ? 1 : b ? 2 : 3;
)",
     R"(
    if (a) {
        return 1;
    } else {
        return b ? 2 : 3;
    }
)",
     kEqual},
    {"ternary: brackets group the first conditional", R"(
    return (a ? 1 : b) ? 2 : 3;
)",
     R"(
    return a ? 1 : b ? 2 : 3;
)",
     kDifferent},
    {"ternary: an assignment is not split", R"(
    x = c ? 1 : 2;
)",
     R"(
    if (c) {
        x = 1;
    } else {
        x = 2;
    }
)",
     kDifferent},

    // while-true-break
    {"while-true-break: a leading breaking if becomes the condition", R"(
    while (true) {
        if (done) break;
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kEqual},
    {"while-true-break: a negated break condition", R"(
    while (true) {
        if (!more) break;
        step();
    }
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"while-true-break: an endless for", R"(
    for (;;) {
        if (done) break;
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kEqual},
    {"while-true-break: a do loop on true", R"(
    do {
        if (done) break;
        step();
    } while (true);
)",
     R"(
    while (!done) {
        step();
    }
)",
     kEqual},
    {"while-true-break: a call whose name begins with break", R"(
    while (true) {
        if (done) breakpoint();
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kDifferent},
    {"while-true-break: a labelled break", R"(
    while (true) {
        if (done) break outer;
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kDifferent},
    {"while-true-break: an else branch", R"(
    while (true) {
        if (done) {
            break;
        } else {
            tick();
        }
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kDifferent},
    {"while-true-break: a statement beside the break", R"(
    while (true) {
        if (done) {
            log();
            break;
        }
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kDifferent},
    {"while-true-break: the break condition", R"(
    while (true) {
        if (done) break;
        step();
    }
)",
     R"(
    while (!dome) {
        step();
    }
)",
     kDifferent},
    {"while-true-break: a loop on a condition is not rewritten", R"(
    while (x) {
        if (done) break;
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kDifferent},
    {"while-true-break: a counting for is not endless", R"(
    for (let i = 0; i < 9; i++) {
        if (done) break;
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kDifferent},

    // Tokens that must reach the tree.
    {"statements moved into a condition in a loop", R"(
    while (n) {
        if (p) {
            x();
            y();
        }
    }
)",
     R"(
    while (n) {
        x();
        if (p) {
            y();
        }
    }
)",
     kDifferent},
    {"the second of two functions on one line", R"(
function f() { return 1; } function g() { return 2; }
)",
     R"(
function f() { return 1; } function g() { return 3; }
)",
     kDifferent, Scope::File},
    {"a top-level statement on the line of a declaration", R"(
foo(1); function g() {}
)",
     R"(
foo(2); function g() {}
)",
     kDifferent, Scope::File},
};

// The condition in if (!a && b) shows why the reach of the negation matters. With a and b both
// false, !a && b is false and x() is not called; in the right-hand form a && b is false too, but
// there the else branch calls x(). Treating the leading ! as covering everything would call these
// two equal.
TEST(EquivalenceRules, TypeScript) {
    // None of the rows sets onlyIn, so this run and the JavaScript run cover the same list.
    runRows(kTypeScript, kScriptRows);
}

// A separate test and not a second call in the one above, so that a failure names its language and
// each can be run by itself. It also gets a temporary directory of its own.
TEST(EquivalenceRules, JavaScript) {
    // Where both script tests fail on one row, the cause is likely in something the two share,
    // such as the rule or the row itself; a failure in one of them points to what is done for that
    // suffix.
    runRows(kJavaScript, kScriptRows);
}

// ---------------------------------------------------------------- Java

constexpr Language kJava{".java", "class A {\n    void f() {\n", "    }\n}\n"};

// A do loop counts as equal to a while on the same condition although its body runs before the
// first test, so equality here is about form. Without braces just the next statement belongs to
// the branch or body: if (a) f(); g(); must not equal a block holding both calls. Folding two
// returns works inside a loop body, yet not behind log(), because the if has to be alone in its
// list. The break rewrite is expected to be absent, so a while (true) with a leading break stays
// different from while (!done).
const Row kJavaRows[] = {
    // for-c→while and for-each→while
    {"for: an empty header is a while on true", R"(
    for (;;) {
        step();
    }
)",
     R"(
    while (true) {
        step();
    }
)",
     kEqual},
    {"for: a header of a condition only is a while on it", R"(
    for (; more; ) {
        step();
    }
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"for: the loop bound", R"(
    for (int i = 0; i < 3; i++) {
        g(i);
    }
)",
     R"(
    for (int i = 0; i < 4; i++) {
        g(i);
    }
)",
     kDifferent},
    {"for: a counting loop is no endless loop", R"(
    for (int i = 0; i < 3; i++) {
        g(i);
    }
)",
     R"(
    while (true) {
        g(i);
    }
)",
     kDifferent},
    {"for-each: a body without braces", R"(
    for (String s : xs) use(s);
)",
     R"(
    for (String s : xs) {
        use(s);
    }
)",
     kEqual},
    {"for-each: the iterated expression", R"(
    for (String s : xs) {
        use(s);
    }
)",
     R"(
    for (String s : ys) {
        use(s);
    }
)",
     kDifferent},
    {"for-each: the element type", R"(
    for (String s : xs) {
        use(s);
    }
)",
     R"(
    for (Object s : xs) {
        use(s);
    }
)",
     kDifferent},

    // do-while→while
    {"do-while: a do loop is a while on its condition", R"(
    do {
        step();
    } while (more);
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"do-while: a body without braces", R"(
    do step(); while (more);
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"do-while: the condition", R"(
    do {
        step();
    } while (more);
)",
     R"(
    while (less) {
        step();
    }
)",
     kDifferent},

    // if-noblock and while-noblock
    {"if-noblock: a branch without braces", R"(
    if (a) f();
)",
     R"(
    if (a) {
        f();
    }
)",
     kEqual},
    {"if-noblock: both branches without braces", R"(
    if (a) f(); else g();
)",
     R"(
    if (a) {
        f();
    } else {
        g();
    }
)",
     kEqual},
    {"if-noblock: an else if is a braced else", R"(
    if (a) {
        x();
    } else if (b) {
        y();
    }
)",
     R"(
    if (a) {
        x();
    } else {
        if (b) {
            y();
        }
    }
)",
     kEqual},
    {"if-noblock: only the next statement is the branch", R"(
    if (a) f();
    g();
)",
     R"(
    if (a) {
        f();
        g();
    }
)",
     kDifferent},
    {"while-noblock: a body without braces", R"(
    while (busy) wait();
)",
     R"(
    while (busy) {
        wait();
    }
)",
     kEqual},
    {"while-noblock: only the next statement is the body", R"(
    while (busy) wait();
    done();
)",
     R"(
    while (busy) {
        wait();
        done();
    }
)",
     kDifferent},

    // guard-clause
    {"guard-clause: the rest of the body moves into the if", R"(
    if (!ok) {
        return;
    }
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kEqual},
    {"guard-clause: a guard without braces", R"(
    if (!ok) return;
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kEqual},
    {"guard-clause: the returned value", R"(
    if (!ok) {
        return 1;
    }
    a();
    b();
)",
     R"(
    if (!ok) {
        return 2;
    }
    a();
    b();
)",
     kDifferent},
    {"guard-clause: a return inside a loop body leaves the function", R"(
    for (Item x : xs) {
        if (!x.ok()) {
            return;
        }
        use(x);
    }
)",
     R"(
    for (Item x : xs) {
        if (x.ok()) {
            use(x);
        }
    }
)",
     kDifferent},
    {"guard-clause: a returned value stays in the else branch", R"(
    if (!ok) {
        return 1;
    }
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    } else {
        return 1;
    }
)",
     kEqual},
    {"guard-clause: an else branch", R"(
    if (!ok) {
        return;
    } else {
        c();
    }
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: a statement beside the return", R"(
    if (!ok) {
        log();
        return;
    }
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: the condition", R"(
    if (!ok) {
        return;
    }
    a();
    b();
)",
     R"(
    if (ko) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: nothing follows the guard", R"(
    if (!ok) {
        return;
    }
)",
     R"(
    if (ok) {
    }
)",
     kDifferent},

    // if-neg-swap
    {"if-neg-swap: the branches swap", R"(
    if (!done) {
        waitFor();
    } else {
        go();
    }
)",
     R"(
    if (done) {
        go();
    } else {
        waitFor();
    }
)",
     kEqual},
    {"if-neg-swap: an if without else", R"(
    if (!done) {
        waitFor();
    }
)",
     R"(
    if (done) {
    } else {
        waitFor();
    }
)",
     kEqual},
    {"if-neg-swap: branches left in place", R"(
    if (!done) {
        waitFor();
    } else {
        go();
    }
)",
     R"(
    if (done) {
        waitFor();
    } else {
        go();
    }
)",
     kDifferent},
    {"if-neg-swap: != is no negation", R"(
    if (a != b) {
        x();
    }
)",
     R"(
    if (a == b) {
    } else {
        x();
    }
)",
     kDifferent},
    {"if-neg-swap: a bracketed negation covers the whole condition", R"(
    if (!(a && b)) {
        x();
    }
)",
     R"(
    if ((a && b)) {
    } else {
        x();
    }
)",
     kEqual},
    {"if-neg-swap: the negation covers its first operand only", R"(
    if (!a && b) {
        x();
    }
)",
     R"(
    if (a && b) {
    } else {
        x();
    }
)",
     kDifferent},

    // return-if-fold
    {"return-if-fold: two returning branches are one conditional return", R"(
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 1 : 2;
)",
     kEqual},
    {"return-if-fold: a negated condition swaps first", R"(
    if (!c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 2 : 1;
)",
     kEqual},
    {"return-if-fold: branches without braces", R"(
    if (c) return 1; else return 2;
)",
     R"(
    return c ? 1 : 2;
)",
     kEqual},
    {"return-if-fold: inside a loop body", R"(
    while (n) {
        if (c) {
            return 1;
        } else {
            return 2;
        }
    }
)",
     R"(
    while (n) {
        return c ? 1 : 2;
    }
)",
     kEqual},
    {"return-if-fold: the values keep their branches", R"(
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 2 : 1;
)",
     kDifferent},
    {"return-if-fold: the if must be alone in its list", R"(
    log();
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    log();
    return c ? 1 : 2;
)",
     kDifferent},

    // ternary→if
    {"ternary: a nested conditional in the else part", R"(
    return a ? 1 : b ? 2 : 3;
)",
     R"(
    if (a) {
        return 1;
    } else {
        return b ? 2 : 3;
    }
)",
     kEqual},
    {"ternary: brackets group the first conditional", R"(
    return (a ? 1 : b) ? 2 : 3;
)",
     R"(
    return a ? 1 : b ? 2 : 3;
)",
     kDifferent},
    {"ternary: an assignment is not split", R"(
    x = c ? 1 : 2;
)",
     R"(
    if (c) {
        x = 1;
    } else {
        x = 2;
    }
)",
     kDifferent},

    // Rules Java does not have.
    {"no while-true-break", R"(
    while (true) {
        if (done) break;
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kDifferent},

    // Tokens that must reach the tree.
    {"statements moved into a condition in a loop", R"(
    while (n) {
        if (p) {
            x();
            y();
        }
    }
)",
     R"(
    while (n) {
        x();
        if (p) {
            y();
        }
    }
)",
     kDifferent},
    {"the second of two classes on one line", R"(
class A { int f() { return 1; } } class B { int g() { return 2; } }
)",
     R"(
class A { int f() { return 1; } } class B { int g() { return 3; } }
)",
     kDifferent, Scope::File},
};

// The rows on bracketed conditions write if ((a && b)) on the right. The outer pair belongs to the
// if, and the inner pair is what remains of !(a && b) once the ! is gone. This pair checks the
// reach of the negation and makes no claim about redundant brackets in general.
TEST(EquivalenceRules, Java) {
    // The wrapper puts the statements into method f of class A. The one file row holds two whole
    // classes on a line instead and changes 2 to 3 in the second, which shows that reading goes on
    // after the first class has been closed.
    runRows(kJava, kJavaRows);
}

// ---------------------------------------------------------------- Go

constexpr Language kGo{".go", "package p\n\nfunc f() {\n", "}\n"};

// Go has one loop keyword, so an endless loop is for without a header and must equal for true,
// while for ; more; is the loop on more. It has no conditional operator, hence no rows for folding
// returns. A guard with return 1 keeps its value in the else branch, as in the Rust and Java
// tables. The lifting of a leading break is expected not to happen. The row with x := a(); x
// checks that the statement before the condition is compared too, since everything after it is the
// same on both sides.
const Row kGoRows[] = {
    // for→while
    {"for: an empty header is a loop on true", R"(
    for {
        work()
    }
)",
     R"(
    for true {
        work()
    }
)",
     kEqual},
    {"for: a condition is no endless loop", R"(
    for more {
        work()
    }
)",
     R"(
    for {
        work()
    }
)",
     kDifferent},
    {"for: a header of a condition only is a loop on it", R"(
    for ; more; {
        work()
    }
)",
     R"(
    for more {
        work()
    }
)",
     kEqual},
    {"for: the loop bound", R"(
    for i := 0; i < 3; i++ {
        g(i)
    }
)",
     R"(
    for i := 0; i < 4; i++ {
        g(i)
    }
)",
     kDifferent},
    {"for: the ranged expression", R"(
    for _, v := range xs {
        use(v)
    }
)",
     R"(
    for _, v := range ys {
        use(v)
    }
)",
     kDifferent},
    {"for: the range variables", R"(
    for _, v := range xs {
        use(v)
    }
)",
     R"(
    for v := range xs {
        use(v)
    }
)",
     kDifferent},

    // guard-clause
    {"guard-clause: the rest of the body moves into the if", R"(
    if !ok {
        return
    }
    a()
    b()
)",
     R"(
    if ok {
        a()
        b()
    }
)",
     kEqual},
    {"guard-clause: the returned value", R"(
    if !ok {
        return 1
    }
    a()
    b()
)",
     R"(
    if !ok {
        return 2
    }
    a()
    b()
)",
     kDifferent},
    {"guard-clause: a return inside a loop body leaves the function", R"(
    for _, x := range xs {
        if !x.ok {
            return
        }
        use(x)
    }
)",
     R"(
    for _, x := range xs {
        if x.ok {
            use(x)
        }
    }
)",
     kDifferent},
    {"guard-clause: a returned value stays in the else branch", R"(
    if !ok {
        return 1
    }
    a()
    b()
)",
     R"(
    if ok {
        a()
        b()
    } else {
        return 1
    }
)",
     kEqual},
    {"guard-clause: an else branch", R"(
    if !ok {
        return
    } else {
        c()
    }
    a()
    b()
)",
     R"(
    if ok {
        a()
        b()
    }
)",
     kDifferent},
    {"guard-clause: a statement beside the return", R"(
    if !ok {
        log()
        return
    }
    a()
    b()
)",
     R"(
    if ok {
        a()
        b()
    }
)",
     kDifferent},
    {"guard-clause: the condition", R"(
    if !ok {
        return
    }
    a()
    b()
)",
     R"(
    if ko {
        a()
        b()
    }
)",
     kDifferent},
    {"guard-clause: nothing follows the guard", R"(
    if !ok {
        return
    }
)",
     R"(
    if ok {
    }
)",
     kDifferent},

    // if-neg-swap
    {"if-neg-swap: the branches swap", R"(
    if !done {
        wait()
    } else {
        run()
    }
)",
     R"(
    if done {
        run()
    } else {
        wait()
    }
)",
     kEqual},
    {"if-neg-swap: an if without else", R"(
    if !done {
        wait()
    }
)",
     R"(
    if done {
    } else {
        wait()
    }
)",
     kEqual},
    {"if-neg-swap: branches left in place", R"(
    if !done {
        wait()
    } else {
        run()
    }
)",
     R"(
    if done {
        wait()
    } else {
        run()
    }
)",
     kDifferent},
    {"if-neg-swap: != is no negation", R"(
    if a != b {
        x()
    }
)",
     R"(
    if a == b {
    } else {
        x()
    }
)",
     kDifferent},
    {"if-neg-swap: a bracketed negation covers the whole condition", R"(
    if !(a && b) {
        x()
    }
)",
     R"(
    if (a && b) {
    } else {
        x()
    }
)",
     kEqual},
    {"if-neg-swap: the negation covers its first operand only", R"(
    if !a && b {
        x()
    }
)",
     R"(
    if a && b {
    } else {
        x()
    }
)",
     kDifferent},

    // Rules Go does not have.
    {"no loop-break rewrite", R"(
    for {
        if done {
            break
        }
        step()
    }
)",
     R"(
    for !done {
        step()
    }
)",
     kDifferent},

    // Tokens that must reach the tree.
    {"the init statement of an if", R"(
    if x := a(); x {
        use()
    }
)",
     R"(
    if x := b(); x {
        use()
    }
)",
     kDifferent},
    {"statements moved into a condition in a loop", R"(
    for n {
        if p {
            x()
            y()
        }
    }
)",
     R"(
    for n {
        x()
        if p {
            y()
        }
    }
)",
     kDifferent},
    {"the second of two functions on one line", R"(
package p

func f() int { return 1 }; func g() int { return 2 }
)",
     R"(
package p

func f() int { return 1 }; func g() int { return 3 }
)",
     kDifferent, Scope::File},
};

// The rows on range loops change one part of the header at a time: xs becomes ys, or the variables
// _, v become v alone. The second form binds the index instead of the element, so a compare that
// looked only at the ranged expression would miss a real change.
TEST(EquivalenceRules, Go) {
    // The file row starts with its own package clause, and a semicolon separates its two
    // functions. Body rows get the package clause from kGo.
    runRows(kGo, kGoRows);
}

// ---------------------------------------------------------------- Python

constexpr Language kPython{".py", "def f():\n", ""};

// Only while True with a leading break is rewritten; while 1 must stay as it is. The condition
// stands between the values, so if c: return 1 else: return 2 folds to return 1 if c else 2, and
// if not c swaps first and gives return 2 if c else 1. Nesting groups to the right: with a true
// and b false, 1 if a else 2 if b else 3 gives 1, but (1 if a else 2) if b else 3 gives 3. Changed
// indentation is a changed structure here and has to show.
const Row kPythonRows[] = {
    // for-in→while
    {"for-in: the loop body is normalised", R"(
    for x in xs:
        if not x:
            skip(x)
        else:
            use(x)
)",
     R"(
    for x in xs:
        if x:
            use(x)
        else:
            skip(x)
)",
     kEqual},
    {"for-in: the iterated expression", R"(
    for x in xs:
        use(x)
)",
     R"(
    for x in ys:
        use(x)
)",
     kDifferent},
    {"for-in: the target", R"(
    for k, v in pairs:
        use(k, v)
)",
     R"(
    for v, k in pairs:
        use(k, v)
)",
     kDifferent},

    // while-true-break
    {"while-true-break: a leading breaking if becomes the condition", R"(
    while True:
        if done:
            break
        step()
)",
     R"(
    while not done:
        step()
)",
     kEqual},
    {"while-true-break: the break on the line of its if", R"(
    while True:
        if done: break
        step()
)",
     R"(
    while not done:
        step()
)",
     kEqual},
    {"while-true-break: a negated break condition", R"(
    while True:
        if not more:
            break
        step()
)",
     R"(
    while more:
        step()
)",
     kEqual},
    {"while-true-break: a call whose name begins with break", R"(
    while True:
        if done:
            breakpoint()
        step()
)",
     R"(
    while not done:
        step()
)",
     kDifferent},
    {"while-true-break: an else branch", R"(
    while True:
        if done:
            break
        else:
            tick()
        step()
)",
     R"(
    while not done:
        step()
)",
     kDifferent},
    {"while-true-break: a statement beside the break", R"(
    while True:
        if done:
            log()
            break
        step()
)",
     R"(
    while not done:
        step()
)",
     kDifferent},
    {"while-true-break: the break condition", R"(
    while True:
        if done:
            break
        step()
)",
     R"(
    while not dome:
        step()
)",
     kDifferent},
    {"while-true-break: while 1 is not rewritten", R"(
    while 1:
        if done:
            break
        step()
)",
     R"(
    while not done:
        step()
)",
     kDifferent},
    {"while-true-break: the break must come first", R"(
    while True:
        step()
        if done:
            break
)",
     R"(
    while not done:
        step()
)",
     kDifferent},

    // guard-clause
    {"guard-clause: the rest of the body moves into the if", R"(
    if not ok:
        return
    a()
    b()
)",
     R"(
    if ok:
        a()
        b()
)",
     kEqual},
    {"guard-clause: the returned value", R"(
    if not ok:
        return 1
    a()
    b()
)",
     R"(
    if not ok:
        return 2
    a()
    b()
)",
     kDifferent},
    {"guard-clause: a return inside a loop body leaves the function", R"(
    for x in xs:
        if not x:
            return
        use(x)
)",
     R"(
    for x in xs:
        if x:
            use(x)
)",
     kDifferent},
    {"guard-clause: a returned value stays in the else branch", R"(
    if not ok:
        return 1
    a()
    b()
)",
     R"(
    if ok:
        a()
        b()
    else:
        return 1
)",
     kEqual},
    {"guard-clause: an else branch", R"(
    if not ok:
        return
    else:
        c()
    a()
    b()
)",
     R"(
    if ok:
        a()
        b()
)",
     kDifferent},
    {"guard-clause: a statement beside the return", R"(
    if not ok:
        log()
        return
    a()
    b()
)",
     R"(
    if ok:
        a()
        b()
)",
     kDifferent},
    {"guard-clause: the condition", R"(
    if not ok:
        return
    a()
    b()
)",
     R"(
    if ko:
        a()
        b()
)",
     kDifferent},
    {"guard-clause: the condition must be negated", R"(
    if ok:
        return
    a()
    b()
)",
     R"(
    if not ok:
        a()
        b()
)",
     kDifferent},

    // if-neg-swap
    {"if-neg-swap: the branches swap", R"(
    if not done:
        wait()
    else:
        go()
)",
     R"(
    if done:
        go()
    else:
        wait()
)",
     kEqual},
    {"if-neg-swap: branches left in place", R"(
    if not done:
        wait()
    else:
        go()
)",
     R"(
    if done:
        wait()
    else:
        go()
)",
     kDifferent},
    {"if-neg-swap: != is no negation", R"(
    if a != b:
        x()
    else:
        y()
)",
     R"(
    if a == b:
        y()
    else:
        x()
)",
     kDifferent},
    {"if-neg-swap: a bracketed negation covers the whole condition", R"(
    if not (a and b):
        x()
    else:
        y()
)",
     R"(
    if (a and b):
        y()
    else:
        x()
)",
     kEqual},
    {"if-neg-swap: the negation covers its first operand only", R"(
    if not a and b:
        x()
    else:
        y()
)",
     R"(
    if a and b:
        y()
    else:
        x()
)",
     kDifferent},

    // return-if-fold
    {"return-if-fold: two returning branches are one conditional return", R"(
    if c:
        return 1
    else:
        return 2
)",
     R"(
    return 1 if c else 2
)",
     kEqual},
    {"return-if-fold: a negated condition swaps first", R"(
    if not c:
        return 1
    else:
        return 2
)",
     R"(
    return 2 if c else 1
)",
     kEqual},
    {"return-if-fold: the values keep their branches", R"(
    if c:
        return 1
    else:
        return 2
)",
     R"(
    return 2 if c else 1
)",
     kDifferent},
    {"return-if-fold: the if must be alone in its list", R"(
    log()
    if c:
        return 1
    else:
        return 2
)",
     R"(
    log()
    return 1 if c else 2
)",
     kDifferent},

    // ternary→if
    {"ternary: a nested conditional in the else part", R"(
    return 1 if a else 2 if b else 3
)",
     R"(
    if a:
        return 1
    else:
        return 2 if b else 3
)",
     kEqual},
    {"ternary: brackets group the first conditional", R"(
    return (1 if a else 2) if b else 3
)",
     R"(
    return 1 if a else 2 if b else 3
)",
     kDifferent},
    {"ternary: an assignment is not split", R"(
    x = 1 if c else 2
)",
     R"(
    if c:
        x = 1
    else:
        x = 2
)",
     kDifferent},

    // Tokens that must reach the tree.
    {"a line inside a try block", R"(
    try:
        a()
    except E:
        b()
)",
     R"(
    try:
        c()
    except E:
        b()
)",
     kDifferent},
    {"statements moved into a condition in a loop", R"(
    while n:
        if p:
            x()
            y()
)",
     R"(
    while n:
        x()
        if p:
            y()
)",
     kDifferent},
    {"the second of two bindings on one line", R"(
x = 1; y = 2
)",
     R"(
x = 1; y = 3
)",
     kDifferent, Scope::File},
};

// An if with an empty body can't be written in Python without a placeholder statement. The swap
// rows therefore have an else branch on both sides, and the tables of the brace languages hold two
// forms that are missing here: the negated if without else, and the guard that nothing follows.
TEST(EquivalenceRules, Python) {
    // The break may stand on the line of its if, as in if done: break, and is still a leading
    // break. The file row puts two bindings on one line and changes the second from 2 to 3, so
    // stopping at the semicolon would call the files equal.
    runRows(kPython, kPythonRows);
}

// ---------------------------------------------------------------- Dart

constexpr Language kDart{".dart", "void f() {\n", "}\n"};

// An else if must equal an else whose block holds just that if, which keeps chains comparable with
// their nested form. Two rows fix what is not done for Dart: a guard with a bare return stays
// different from the wrapped body, and a leading break is not lifted into the condition. Adding
// either rule means turning its row to kEqual and adding near misses for it, as the other tables
// have for else branches, extra statements and returned values. A bodiless header maps as usual:
// for (;;) to while (true).
const Row kDartRows[] = {
    // if-noblock and while-noblock
    {"if-noblock: a branch without braces", R"(
    if (a) f();
)",
     R"(
    if (a) {
        f();
    }
)",
     kEqual},
    {"if-noblock: both branches without braces", R"(
    if (a) f(); else g();
)",
     R"(
    if (a) {
        f();
    } else {
        g();
    }
)",
     kEqual},
    {"if-noblock: an else if is a braced else", R"(
    if (a) {
        x();
    } else if (b) {
        y();
    }
)",
     R"(
    if (a) {
        x();
    } else {
        if (b) {
            y();
        }
    }
)",
     kEqual},
    {"if-noblock: only the next statement is the branch", R"(
    if (a) f();
    g();
)",
     R"(
    if (a) {
        f();
        g();
    }
)",
     kDifferent},
    {"while-noblock: a body without braces", R"(
    while (busy) wait();
)",
     R"(
    while (busy) {
        wait();
    }
)",
     kEqual},
    {"while-noblock: only the next statement is the body", R"(
    while (busy) wait();
    done();
)",
     R"(
    while (busy) {
        wait();
        done();
    }
)",
     kDifferent},

    // if-neg-swap, done by the parser
    {"if-neg-swap: the branches swap", R"(
    if (!done) {
        wait();
    } else {
        go();
    }
)",
     R"(
    if (done) {
        go();
    } else {
        wait();
    }
)",
     kEqual},
    {"if-neg-swap: an if without else", R"(
    if (!done) wait();
)",
     R"(
    if (done) {
    } else {
        wait();
    }
)",
     kEqual},
    {"if-neg-swap: branches left in place", R"(
    if (!done) {
        wait();
    } else {
        go();
    }
)",
     R"(
    if (done) {
        wait();
    } else {
        go();
    }
)",
     kDifferent},
    {"if-neg-swap: != is no negation", R"(
    if (a != b) {
        x();
    }
)",
     R"(
    if (a == b) {
    } else {
        x();
    }
)",
     kDifferent},
    {"if-neg-swap: a bracketed negation covers the whole condition", R"(
    if (!(a && b)) {
        x();
    }
)",
     R"(
    if ((a && b)) {
    } else {
        x();
    }
)",
     kEqual},
    {"if-neg-swap: the negation covers its first operand only", R"(
    if (!a && b) {
        x();
    }
)",
     R"(
    if (a && b) {
    } else {
        x();
    }
)",
     kDifferent},

    // do-while→while
    {"do-while: a do loop is a while on its condition", R"(
    do {
        step();
    } while (more);
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"do-while: a body without braces", R"(
    do step(); while (more);
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"do-while: the condition", R"(
    do {
        step();
    } while (more);
)",
     R"(
    while (less) {
        step();
    }
)",
     kDifferent},

    // for-in→while and for-c→while
    {"for-in: a body without braces", R"(
    for (final x in xs) use(x);
)",
     R"(
    for (final x in xs) {
        use(x);
    }
)",
     kEqual},
    {"for-in: the iterated expression", R"(
    for (final x in xs) {
        use(x);
    }
)",
     R"(
    for (final x in ys) {
        use(x);
    }
)",
     kDifferent},
    {"for: an empty header is a while on true", R"(
    for (;;) {
        step();
    }
)",
     R"(
    while (true) {
        step();
    }
)",
     kEqual},
    {"for: a header of a condition only is a while on it", R"(
    for (; more; ) {
        step();
    }
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"for: the loop bound", R"(
    for (var i = 0; i < 3; i++) {
        g(i);
    }
)",
     R"(
    for (var i = 0; i < 4; i++) {
        g(i);
    }
)",
     kDifferent},
    {"for: a counting loop is no endless loop", R"(
    for (var i = 0; i < 3; i++) {
        g(i);
    }
)",
     R"(
    while (true) {
        g(i);
    }
)",
     kDifferent},

    // return-if-fold
    {"return-if-fold: two returning branches are one conditional return", R"(
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 1 : 2;
)",
     kEqual},
    {"return-if-fold: a negated condition swaps first", R"(
    if (!c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 2 : 1;
)",
     kEqual},
    {"return-if-fold: inside a loop body", R"(
    while (n) {
        if (c) {
            return 1;
        } else {
            return 2;
        }
    }
)",
     R"(
    while (n) {
        return c ? 1 : 2;
    }
)",
     kEqual},
    {"return-if-fold: the values keep their branches", R"(
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 2 : 1;
)",
     kDifferent},
    {"return-if-fold: the if must be alone in its list", R"(
    log();
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    log();
    return c ? 1 : 2;
)",
     kDifferent},

    // ternary→if
    {"ternary: a nested conditional in the else part", R"(
    return a ? 1 : b ? 2 : 3;
)",
     R"(
    if (a) {
        return 1;
    } else {
        return b ? 2 : 3;
    }
)",
     kEqual},
    {"ternary: brackets group the first conditional", R"(
    return (a ? 1 : b) ? 2 : 3;
)",
     R"(
    return a ? 1 : b ? 2 : 3;
)",
     kDifferent},

    // Rules Dart does not have.
    {"no guard-clause", R"(
    if (!ok) {
        return;
    }
    a();
    b();
)",
     R"(
    if (ok) {
        a();
        b();
    }
)",
     kDifferent},
    {"no while-true-break", R"(
    while (true) {
        if (done) break;
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kDifferent},

    // Tokens that must reach the tree.
    {"the second of two functions on one line", R"(
int f() { return 1; } int g() { return 2; }
)",
     R"(
int f() { return 1; } int g() { return 3; }
)",
     kDifferent, Scope::File},
};

// The fold keeps each value with its branch: c ? 1 : 2 for the plain condition, and c ? 2 : 1 once
// !c has been swapped. The near miss pairs the unswapped if with c ? 2 : 1, which catches a swap
// that moves the values without changing the condition.
TEST(EquivalenceRules, Dart) {
    // No row sets onlyIn, so the whole table runs under the one suffix.
    runRows(kDart, kDartRows);
}

// ---------------------------------------------------------------- C and C++

constexpr Language kC{".c", "void f(void) {\n", "}\n"};
// Shares its wrapper with kC, so the suffix alone decides which language the text is read as. The
// void in the parameter list is valid in both.
constexpr Language kCpp{".cpp", "void f(void) {\n", "}\n"};

// The statements have to parse under both suffixes; the two range-for rows do not parse as C and
// are limited to ".cpp". The second of them changes auto& to auto, a single token that turns a
// reference into a copy. A guard with return -1 keeps its value in the else branch, and -1 against
// -2 must show although both start with a minus sign. A guard on an unnegated p is not turned
// round, even though if (!p) around the rest would run alike. The leading break in while (1) stays
// where it is.
const Row kCFamilyRows[] = {
    // for-c→while
    {"for: an empty header is a while on true", R"(
    for (;;) {
        step();
    }
)",
     R"(
    while (true) {
        step();
    }
)",
     kEqual},
    {"for: a header of a condition only is a while on it", R"(
    for (; more; ) {
        step();
    }
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"for: the loop bound", R"(
    for (i = 0; i < 3; i++) {
        g(i);
    }
)",
     R"(
    for (i = 0; i < 4; i++) {
        g(i);
    }
)",
     kDifferent},
    {"for: a counting loop is no endless loop", R"(
    for (i = 0; i < 3; i++) {
        g(i);
    }
)",
     R"(
    while (true) {
        g(i);
    }
)",
     kDifferent},
    {"for: the range of a range-for", R"(
    for (auto& x : xs) {
        use(x);
    }
)",
     R"(
    for (auto& x : ys) {
        use(x);
    }
)",
     kDifferent, Scope::Body, ".cpp"},
    {"for: the variable of a range-for", R"(
    for (auto& x : xs) {
        use(x);
    }
)",
     R"(
    for (auto x : xs) {
        use(x);
    }
)",
     kDifferent, Scope::Body, ".cpp"},

    // do-while→while
    {"do-while: a do loop is a while on its condition", R"(
    do {
        step();
    } while (more);
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"do-while: a body without braces", R"(
    do step(); while (more);
)",
     R"(
    while (more) {
        step();
    }
)",
     kEqual},
    {"do-while: the condition", R"(
    do {
        step();
    } while (more);
)",
     R"(
    while (less) {
        step();
    }
)",
     kDifferent},

    // if-noblock and while-noblock
    {"if-noblock: a branch without braces", R"(
    if (a) f();
)",
     R"(
    if (a) {
        f();
    }
)",
     kEqual},
    {"if-noblock: both branches without braces", R"(
    if (a) f(); else g();
)",
     R"(
    if (a) {
        f();
    } else {
        g();
    }
)",
     kEqual},
    {"if-noblock: an else if is a braced else", R"(
    if (a) {
        x();
    } else if (b) {
        y();
    }
)",
     R"(
    if (a) {
        x();
    } else {
        if (b) {
            y();
        }
    }
)",
     kEqual},
    {"if-noblock: only the next statement is the branch", R"(
    if (a) f();
    g();
)",
     R"(
    if (a) {
        f();
        g();
    }
)",
     kDifferent},
    {"while-noblock: a body without braces", R"(
    while (busy) wait();
)",
     R"(
    while (busy) {
        wait();
    }
)",
     kEqual},
    {"while-noblock: only the next statement is the body", R"(
    while (busy) wait();
    done();
)",
     R"(
    while (busy) {
        wait();
        done();
    }
)",
     kDifferent},

    // guard-clause
    {"guard-clause: the rest of the body moves into the if", R"(
    if (!p) return;
    a();
    b();
)",
     R"(
    if (p) {
        a();
        b();
    }
)",
     kEqual},
    {"guard-clause: a braced guard", R"(
    if (!p) {
        return;
    }
    a();
    b();
)",
     R"(
    if (p) {
        a();
        b();
    }
)",
     kEqual},
    {"guard-clause: the returned value", R"(
    if (!p) return -1;
    a();
    b();
)",
     R"(
    if (!p) return -2;
    a();
    b();
)",
     kDifferent},
    {"guard-clause: a return inside a loop body leaves the function", R"(
    while (n) {
        if (!p) return;
        use(p);
    }
)",
     R"(
    while (n) {
        if (p) {
            use(p);
        }
    }
)",
     kDifferent},
    {"guard-clause: a returned value stays in the else branch", R"(
    if (!p) return -1;
    a();
    b();
)",
     R"(
    if (p) {
        a();
        b();
    } else {
        return -1;
    }
)",
     kEqual},
    {"guard-clause: an else branch", R"(
    if (!p) return; else c();
    a();
    b();
)",
     R"(
    if (p) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: a statement beside the return", R"(
    if (!p) {
        log();
        return;
    }
    a();
    b();
)",
     R"(
    if (p) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: the condition", R"(
    if (!p) return;
    a();
    b();
)",
     R"(
    if (q) {
        a();
        b();
    }
)",
     kDifferent},
    {"guard-clause: nothing follows the guard", R"(
    if (!p) return;
)",
     R"(
    if (p) {
    }
)",
     kDifferent},
    {"guard-clause: the condition must be negated", R"(
    if (p) return;
    a();
    b();
)",
     R"(
    if (!p) {
        a();
        b();
    }
)",
     kDifferent},

    // if-neg-swap
    {"if-neg-swap: the branches swap", R"(
    if (!done) {
        wait();
    } else {
        go();
    }
)",
     R"(
    if (done) {
        go();
    } else {
        wait();
    }
)",
     kEqual},
    {"if-neg-swap: an if without else", R"(
    if (!done) {
        wait();
    }
)",
     R"(
    if (done) {
    } else {
        wait();
    }
)",
     kEqual},
    {"if-neg-swap: branches left in place", R"(
    if (!done) {
        wait();
    } else {
        go();
    }
)",
     R"(
    if (done) {
        wait();
    } else {
        go();
    }
)",
     kDifferent},
    {"if-neg-swap: != is no negation", R"(
    if (a != b) {
        x();
    }
)",
     R"(
    if (a == b) {
    } else {
        x();
    }
)",
     kDifferent},
    {"if-neg-swap: a bracketed negation covers the whole condition", R"(
    if (!(a && b)) {
        x();
    }
)",
     R"(
    if ((a && b)) {
    } else {
        x();
    }
)",
     kEqual},
    {"if-neg-swap: the negation covers its first operand only", R"(
    if (!a && b) {
        x();
    }
)",
     R"(
    if (a && b) {
    } else {
        x();
    }
)",
     kDifferent},

    // return-if-fold
    {"return-if-fold: two returning branches are one conditional return", R"(
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 1 : 2;
)",
     kEqual},
    {"return-if-fold: a negated condition swaps first", R"(
    if (!c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 2 : 1;
)",
     kEqual},
    {"return-if-fold: branches without braces", R"(
    if (c) return 1; else return 2;
)",
     R"(
    return c ? 1 : 2;
)",
     kEqual},
    {"return-if-fold: inside a loop body", R"(
    while (n) {
        if (c) {
            return 1;
        } else {
            return 2;
        }
    }
)",
     R"(
    while (n) {
        return c ? 1 : 2;
    }
)",
     kEqual},
    {"return-if-fold: the values keep their branches", R"(
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    return c ? 2 : 1;
)",
     kDifferent},
    {"return-if-fold: the if must be alone in its list", R"(
    log();
    if (c) {
        return 1;
    } else {
        return 2;
    }
)",
     R"(
    log();
    return c ? 1 : 2;
)",
     kDifferent},

    // ternary→if
    {"ternary: a nested conditional in the else part", R"(
    return a ? 1 : b ? 2 : 3;
)",
     R"(
    if (a) {
        return 1;
    } else {
        return b ? 2 : 3;
    }
)",
     kEqual},
    {"ternary: brackets group the first conditional", R"(
    return (a ? 1 : b) ? 2 : 3;
)",
     R"(
    return a ? 1 : b ? 2 : 3;
)",
     kDifferent},
    {"ternary: an assignment is not split", R"(
    x = c ? 1 : 2;
)",
     R"(
    if (c) {
        x = 1;
    } else {
        x = 2;
    }
)",
     kDifferent},

    // Rules C and C++ do not have.
    {"no while-true-break", R"(
    while (1) {
        if (done) break;
        step();
    }
)",
     R"(
    while (!done) {
        step();
    }
)",
     kDifferent},

    // Tokens that must reach the tree.
    {"statements moved into a condition in a loop", R"(
    while (n) {
        if (p) {
            x();
            y();
        }
    }
)",
     R"(
    while (n) {
        x();
        if (p) {
            y();
        }
    }
)",
     kDifferent},
    {"the second of two functions on one line", R"(
int f(void) { return 1; } int g(void) { return 2; }
)",
     R"(
int f(void) { return 1; } int g(void) { return 3; }
)",
     kDifferent, Scope::File},
};

// Skips two rows of the table, those marked ".cpp". Their absence is not reported, so a C run that
// passes says nothing about range-for loops.
TEST(EquivalenceRules, C) {
    // The rows use while (true) and undeclared names without any include. This works because the
    // files are only read by the compare and not compiled.
    runRows(kC, kCFamilyRows);
}

// Runs the full table, the rows shared with C included. A shared row that fails only here or only
// in the C test points to what is done for one suffix, since the texts are identical.
TEST(EquivalenceRules, Cpp) {
    // onlyIn is matched against the suffix of kCpp, ".cpp", so the two rows skipped for C are
    // active here.
    runRows(kCpp, kCFamilyRows);
}

// ------------------------------------------------ nesting past the parser's bound

// A body nested deeper than the parsers recurse must still show a change in
// its innermost statement: it may be kept as text or left to the line diff,
// but never compared as an empty body.
QByteArray nestedBody(const Language& language, int depth, const char* statement) {
    // Starts as a copy of the opening text and grows in place. The indent is added in this
    // function, so a statement is passed bare, without leading spaces or a line feed but with its
    // semicolon where the language wants one.
    QByteArray body = language.bodyBefore;
    // Python has no free-standing block, so its nesting comes from if lines and growing indents.
    // The other languages used here accept nested braces inside a function body.
    if (std::strcmp(language.suffix, ".py") == 0) {
        // Each level is indented by one space more than the last, the least that Python takes as a
        // deeper block. The first if gets 4 spaces, the last of 1000 gets 1003. One space per
        // level also keeps the size down: the if lines come to about half a megabyte at that
        // depth, and four spaces per level would nearly quadruple it.
        for (int i = 0; i < depth; ++i)
            body += QByteArray(4 + i, ' ') + "if a:\n";
        // One space deeper than the last if, so 1004 spaces at a depth of 1000. With less the
        // statement would leave the innermost block, and the last if would be without a body.
        body += QByteArray(4 + depth, ' ') + statement + "\n";
        // Returns without bodyAfter, which is empty for Python; the body ends with the text.
        return body;
    }
    // All braces stand on one line together with the statement, so for a line-based compare the
    // whole nest is a single line that differs.
    body += QByteArray(depth, '{');
    body += statement;
    // The count must equal that of the opening braces, or the closing text of the wrapper would
    // end one of the inner blocks instead of the function.
    body += QByteArray(depth, '}');
    // Puts the wrapper's closing text on a line of its own. For Java that text begins with an
    // indented brace.
    body += "\n";
    // Closes the function, and for Java the class as well, so the file is complete and a failure
    // to parse it can come only from its depth.
    body += language.bodyAfter;
    return body;
}

// Only the exit code is checked. Unlike in runRows, the semantic flag is left out, since falling
// back to the line diff is an accepted answer at this depth. A crash or a timeout still fails,
// because it gives -1 and not kDifferent.
TEST(EquivalenceRules, DeeplyNestedBodyKeepsItsInnerChange) {
    // The test has a point only while this is deeper than the parsers follow. If their bound were
    // raised past it, the rows would still pass but would check ordinary parsing, so the two have
    // to be raised together.
    constexpr int kDepth = 1000;
    // Local to the test, as no other one needs a language and a statement pair together. The
    // language is held by value, which copies three pointers.
    struct Case {
        Language language;
        // The innermost statement of each side. The two differ in one digit, so a parser that
        // drops what lies beyond its bound sees two equal files and gives itself away by reporting
        // kEqual.
        const char* left;
        const char* right;
    };
    // Go and Python statements are written without a semicolon and the others with one. A language
    // added to the tables above is not picked up here by itself; it needs an entry of its own.
    const Case cases[] = {
        {kRust, "x = 1;", "x = 2;"},       {kTypeScript, "x = 1;", "x = 2;"},
        {kJavaScript, "x = 1;", "x = 2;"}, {kJava, "x = 1;", "x = 2;"},
        {kGo, "x = 1", "x = 2"},           {kPython, "x = 1", "x = 2"},
        {kDart, "x = 1;", "x = 2;"},       {kC, "x = 1;", "x = 2;"},
        {kCpp, "x = 1;", "x = 2;"},
    };
    // The suffixes in the list are all different, so names like left.rs and left.go can't collide
    // and no index is needed.
    const TempDir t;
    // A language that fails does not stop the loop, so one run shows every front end that loses
    // the inner change.
    for (const Case& c : cases) {
        // Serves both file names, so the two sides are read as the same language.
        const QString suffix = QLatin1String(c.language.suffix);
        // Both sides are built with the same depth and wrapper. The digit in the innermost
        // statement is then the only difference, and an exit code of kDifferent can't come from
        // the surroundings.
        t.write(u"left"_s + suffix, nestedBody(c.language, kDepth, c.left));
        t.write(u"right"_s + suffix, nestedBody(c.language, kDepth, c.right));
        // The failure message holds just the suffix, because the depth and the kind of change are
        // the same throughout. Only the exit code is taken from the returned outcome; the rest is
        // dropped on purpose.
        EXPECT_EQ(compareFiles(t, u"left"_s + suffix, u"right"_s + suffix).exitCode, kDifferent)
            << c.language.suffix;
    }
}

} // namespace
