/*
 * Checks Python parsing at three depths: the declarations and statements the parser builds, the
 * lowered and normalised tree, and the exit code of the built program. In the table tests, source
 * text goes through parsePythonDeclarations or parsePythonSource and comes back as one compact
 * string, so a single row can state a whole expected result. The parser's dumps count lines from 1
 * while the tree's count from 0, which matters when an expected string is edited. Other tests
 * compare the structural hashes of two sources, to show which edits count as changes, and the last
 * one feeds in random tokens.
 */
#include "frontends/python/python_front_end.h"
#include "support/temp_dir.h"
#include "tree_dump.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <random>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;
using testing::dump;

// Parses and lowers in one go, then dumps the tree. A source that gives no tree becomes "<no
// tree>", so a failure shows up as a readable mismatch instead of a read of an empty optional.
// With withLines each node also gets its "@start-end" range, counted from 0.
std::string lowered(const char16_t* text, bool withLines = false) {
    const std::optional<UsirNode> tree = parsePythonSource(QString::fromUtf16(text));
    return (tree ? dump(*tree, withLines) : QStringLiteral("<no tree>")).toStdString();
}

// The parsed statements, as the shared dump writes them.
QString dumpStmt(const python::PyStmt& s);

// Calls dumpStmt for each entry, which calls back here for blocks, hence the declaration above.
// Statements are separated by one space with none at either end, and an empty list gives an empty
// string.
QString dumpList(const python::PyStmtList& list) {
    QString out;
    for (const python::PyStmtPtr& s : list) {
        if (!out.isEmpty())
            out += u' ';
        out += dumpStmt(*s);
    }
    return out;
}

QString dumpStmt(const python::PyStmt& s) {
    const QString lines = QStringLiteral("@%1-%2").arg(s.startLine).arg(s.endLine);
    switch (s.kind) {
    case StmtKind::simple:
        // The quotes mark where one statement ends, since the text itself has spaces between its
        // tokens: "try : a ( )" is one statement, not several.
        return u'"' + s.text + u'"' + lines;
    case StmtKind::return_:
        // A bare return has no value, so the parentheses are left out and it prints as return@2-2;
        // testing the pointer first also keeps it from being dereferenced.
        return QStringLiteral("return") + (s.value ? u'(' + s.value->text + u')' : QString()) +
               lines;
    case StmtKind::while_:
        // Every while must have a body here, as it is dereferenced without a test. A for loop
        // arrives as this kind too, with its header as the condition: while(i in range ( 10 )).
        return QStringLiteral("while(") + s.condition.text + u')' + lines + u'{' +
               dumpStmt(*s.body) + u'}';
    case StmtKind::if_:
        // Only the else branch is optional. An elif is an if standing alone in that branch, so it
        // prints as else{if(b)@4-7...}, with its own start line and the end line of the whole
        // chain.
        return QStringLiteral("if(") + s.condition.text + u')' + lines + u'{' + dumpStmt(*s.body) +
               u'}' +
               (s.elseBranch ? QStringLiteral("else{") + dumpStmt(*s.elseBranch) + u'}'
                             : QString());
    case StmtKind::block:
        // A block shows no line range, so a wrong range on a block would not be noticed through
        // this dump.
        return u'{' + dumpList(s.statements) + u'}';
    }
    // Reached only when kind holds none of the values listed above; the null string then adds
    // nothing to the output.
    return {};
}

// "name:" and the body of each top-level declaration, or its class and name.
std::string declarations(const char16_t* text) {
    const std::optional<python::PyDeclList> parsed =
        python::parsePythonDeclarations(QString::fromUtf16(text));
    // Keeps a parse that gives up apart from one that finds nothing: the latter yields an empty
    // list and so an empty string, which is what the row with only statements expects.
    if (!parsed)
        return "<gives up>";
    QString out;
    for (const python::PyDeclPtr& d : *parsed) {
        if (!out.isEmpty())
            out += QStringLiteral(" | ");
        // Imports carry no name and show as "?", with their text in angle brackets further on:
        // ?@1-1<import os>.
        out += d->name.value_or(QStringLiteral("?")) +
               QStringLiteral("@%1-%2").arg(d->startLine).arg(d->endLine);
        // Each class of declaration has its own mark. A variable's value includes its own "=" or
        // ":", so "x = 1" prints as x@2-2== 1, the first "=" being this function's. The last
        // branch prints only how many members there are, so what is inside a class has to be
        // checked through lowered().
        if (d->cls == DeclClass::function)
            out += u'{' + dumpList(d->body) + u'}';
        else if (d->cls == DeclClass::import)
            out += u'<' + d->text + u'>';
        else if (d->cls == DeclClass::variable)
            out += u'=' + d->value;
        else
            out += u'[' + QString::number(d->members.size()) + u']';
        if (!d->decorators.isEmpty())
            out += u'@' + d->decorators.join(u',');
    }
    return out.toStdString();
}

// One table row: Python source and the exact string declarations() must give for it. The name
// appears only in the failure message, to tell which row went wrong.
struct Case {
    const char* name;
    const char16_t* input;
    const char16_t* expected;
};

// Rows worth knowing before changing the parser: declarations inside a top-level if or try are
// lifted to the top level, while other statements there vanish; "c.d[0] = v" is filed under its
// first name, c; and a generic class keeps only its header line, so its method m shows up as a
// separate top-level function.
const Case kDeclarationCases[] = {
    {"imports", u"import os\nfrom a import (b,\n    c)\n",
     u"?@1-1<import os> | ?@2-3<from a import ( b , c )>"},
    {"decorators without arguments", u"@dec\n@mod.other(1)\ndef f(x) -> int:\n    return x\n",
     u"f@3-4{return(x)@4-4}@dec,mod.other"},
    {"async def", u"async def g(): ...", u"g@1-1{\"...\"@1-1}"},
    {"decorated assignment drops the decorator", u"@dec\nx = 1", u"x@2-2== 1"},
    {"declarations inside a top-level if", u"if __name__ == '__main__':\n    main()\n    x = 1\n",
     u"x@3-3== 1"},
    {"declarations inside a top-level try",
     u"try:\n    import json\nexcept ImportError:\n    json = None\n",
     u"?@2-2<import json> | json@4-4== None"},
    {"class with members", u"class A(B, C):\n    x = 1\n    def m(self):\n        pass\n",
     u"A@1-4[2]"},
    {"class on one line", u"class A: pass", u"A@1-1[0]"},
    {"a walrus in a method's loop keeps the class's later methods",
     u"class A:\n    def r(self):\n        while d := f():\n            g(d)\n"
     u"    def s(self):\n        pass\n",
     u"A@1-6[2]"},
    {"generic class has no members", u"class A[T]:\n    def m(self): ...\n",
     u"A@1-1[0] | m@2-2{\"...\"@2-2}"},
    {"annotated and tuple assignments", u"x: int = 3\ny: int\na, b = 1, 2\nc.d[0] = v\n",
     u"x@1-1=: int = 3 | y@2-2=: int | a@3-3== 1 , 2 | c@4-4== v"},
    {"statements are no declarations", u"x += 1\nprint(x)\n'''doc'''\nfor i in y:\n    pass\n",
     u""},
};

TEST(PythonDeclarations, ParsesTopLevelDeclarations) {
    for (const Case& c : kDeclarationCases)
        EXPECT_EQ(declarations(c.input), QString::fromUtf16(c.expected).toStdString()) << c.name;
}

const Case kStatementCases[] = {
    {"if and return", u"def f(a):\n    if a:\n        return 1\n    return 2\n",
     u"f@1-4{if(a)@2-3{{return(1)@3-3}} return(2)@4-4}"},
    {"body on the header's line", u"def f(a):\n    if a: return 1\n    return 2\n",
     u"f@1-3{if(a)@2-2{{return(1)@2-2}} return(2)@3-3}"},
    {"elif chain",
     u"def f():\n    if a:\n        x\n    elif b:\n        y\n    else:\n        z\n",
     u"f@1-7{if(a)@2-7{{\"x\"@3-3}}else{if(b)@4-7{{\"y\"@5-5}}else{{\"z\"@7-7}}}}"},
    {"blank and comment lines before else",
     u"def f():\n    if a:\n        x\n\n    # note\n    else:\n        z\n",
     u"f@1-7{if(a)@2-7{{\"x\"@3-3}}else{{\"z\"@7-7}}}"},
    {"for keeps its header", u"def f():\n    for i in range(10):\n        s += i\n",
     u"f@1-3{while(i in range ( 10 ))@2-3{{\"s += i\"@3-3}}}"},
    {"while True with a leading break",
     u"def f():\n    while True:\n        if done:\n            break\n        step()\n",
     u"f@1-5{while(not done)@2-5{{\"step ( )\"@5-5}}}"},
    {"the same with the break on the if's line",
     u"def f():\n    while True:\n        if done: break\n        step()\n",
     u"f@1-4{while(not done)@2-4{{\"step ( )\"@4-4}}}"},
    {"while 1 is not rewritten", u"def f():\n    while 1:\n        if done: break\n",
     u"f@1-3{while(1)@2-3{{if(done)@3-3{{\"break\"@3-3}}}}}"},
    {"try blocks keep their statements as text",
     u"def f():\n    try:\n        a()\n    except E:\n        b()\n",
     u"f@1-5{\"try : a ( )\"@2-3 \"except E : b ( )\"@4-5}"},
    {"walrus in a loop and an if header",
     u"def f():\n    while d := r():\n        g(d)\n    if (n := len(a)) > 1:\n        h(n)\n",
     u"f@1-5{while(d := r ( ))@2-3{{\"g ( d )\"@3-3}} "
     u"if(( n := len ( a ) ) > 1)@4-5{{\"h ( n )\"@5-5}}}"},
    {"bare return and a tuple", u"def f():\n    return\ndef g():\n    return a, b\n",
     u"f@1-2{return@2-2} | g@3-4{return(a , b)@4-4}"},
    {"multi-line call", u"def f():\n    f(a,\n      b)\n", u"f@1-3{\"f ( a , b )\"@2-3}"},
    {"nested def leaves the rest to the top level",
     u"def f():\n    def g():\n        return 1\n    return g\n",
     u"f@1-3{\"def g ( ) :\"@2-2 \"return 1\"@3-3}"},
};

// Goes through declarations() because statements are parsed only as part of a declaration's body;
// each row therefore also checks the line range of the function around them.
TEST(PythonStatements, ParsesBodiesByIndentation) {
    for (const Case& c : kStatementCases)
        EXPECT_EQ(declarations(c.input), QString::fromUtf16(c.expected).toStdString()) << c.name;
}

// A body that ends in a compound statement ends on that statement's last
// token: the dedent after it stands on the next line (past any blank lines),
// and a declaration that reached that line would take the next decorator or
// statement into its block.
const Case kEndLineCases[] = {
    {"try/except before a decorator",
     u"def t():\n    try:\n        pass\n    except E:\n        pass\n@dec\ndef g():\n    pass\n",
     u"t@1-5{\"try : pass\"@2-3 \"except E : pass\"@4-5} | g@7-8{\"pass\"@8-8}@dec"},
    {"with, then blank lines and an assignment", u"def f():\n    with a:\n        b()\n\n\nx = 1\n",
     u"f@1-3{\"with a : b ( )\"@2-3} | x@6-6== 1"},
    {"if/else whose else ends in try/finally",
     u"def f():\n    if a:\n        b()\n    else:\n        try:\n            c()\n"
     u"        finally:\n            d()\n\nx = 1\n",
     u"f@1-8{if(a)@2-8{{\"b ( )\"@3-3}}else{{\"try : c ( )\"@5-6 \"finally : d ( )\"@7-8}}} | "
     u"x@10-10== 1"},
    {"for/else",
     u"def f():\n    for i in v:\n        a()\n    else:\n        b()\n@dec\nclass C: pass\n",
     u"f@1-5{while(i in v)@2-3{{\"a ( )\"@3-3}} \"else : b ( )\"@4-5} | C@7-7[0]@dec"},
    {"while ending in a nested with",
     u"def f():\n    while a:\n        with b:\n            with c:\n                d()\n\ne()\n",
     u"f@1-5{while(a)@2-5{{\"with b : with c : d ( )\"@3-5}}}"},
    {"try at the end of the file, blank lines after",
     u"def f():\n    try:\n        a()\n    except:\n        b()\n\n\n",
     u"f@1-5{\"try : a ( )\"@2-3 \"except : b ( )\"@4-5}"},
    {"class whose last method ends in try/finally",
     u"class A:\n    def m(self):\n        try:\n            a()\n"
     u"        finally:\n            b()\n"
     u"\n@dec\ndef g():\n    pass\n",
     u"A@1-6[1] | g@9-10{\"pass\"@10-10}@dec"},
};

TEST(PythonDeclarations, EndOnTheLastTokenAfterACompoundStatement) {
    for (const Case& c : kEndLineCases)
        EXPECT_EQ(declarations(c.input), QString::fromUtf16(c.expected).toStdString()) << c.name;
    // The members' own lines (0-based): each method ends on its last token,
    // never on the next member's decorator.
    EXPECT_EQ(lowered(u"class A:\n    def m(self):\n        try:\n            a()\n"
                      u"        except E:\n            b()\n    @dec\n    def n(self):\n"
                      u"        with c:\n            d()\n\n\nx = 1\n",
                      true),
              "usir.file@0-13[usir.class@0-9[usir.name=A@0-0 usir.function@1-5["
              "usir.name=m@1-1 usir.signature=( self )@1-1 usir.expr=try : a ( )@2-3 "
              "usir.expr=except E : b ( )@4-5] usir.function@7-9[usir.name=n@7-7 "
              "usir.annotation=dec@7-7 usir.signature=( self )@7-7 usir.expr=with c : d ( )@8-9]] "
              "usir.variable== 1@12-12[usir.name=x@12-12]]");
}

// Runs a headless semantic comparison of two files in the temporary directory and returns the
// program's exit code. Every failure to get one, be it no start, a timeout or a crash, gives -1,
// which equals neither of the codes the test expects.
int semanticExitCode(const kestrany::testing::TempDir& t, const QString& left,
                     const QString& right) {
    QProcess process;
    // The file names are passed as relative paths, so they resolve only if the child runs in the
    // directory where they were written.
    process.setWorkingDirectory(t.path());
    process.start(
        QStringLiteral(KESTRANY_BINARY_PATH),
        {u"--headless"_s, u"compare"_s, left, right, u"--algo"_s, u"semantic"_s, u"--exit-code"_s});
    // The second wait is tried only after a successful start. On a timeout the function returns
    // and the QProcess destructor kills the child, so no process is left behind.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return -1;
    // An exit code means something only after a normal exit, so the status is looked at first.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Through the built kestrany: the line after a body that ends in a compound
// statement is no part of that body's block, so a change there is a change.
TEST(PythonProcess, AChangeRightAfterACompoundStatementIsSeen) {
    // The two files of a pair share body byte for byte and differ only in what follows it: next in
    // one, changedNext in the other. Each body has to end in a compound statement, or the row
    // would not reach the boundary it is meant to check.
    struct Pair {
        const char* name;
        QByteArray body;
        QByteArray next;
        QByteArray changedNext;
    };
    const QByteArray g = "def g():\n    pass\n";
    const Pair pairs[] = {
        {"try/except", "def t():\n    try:\n        pass\n    except E:\n        pass\n",
         "@dec\n" + g, "@dec_kq\n" + g},
        {"with", "def t():\n    with a:\n        b()\n", "@dec\n" + g, "@dec_kq\n" + g},
        {"if/else ending in with",
         "def t():\n    if a:\n        b()\n    else:\n        with c:\n            d()\n",
         "@dec\n" + g, "@dec_kq\n" + g},
        {"for/else", "def t():\n    for i in v:\n        b()\n    else:\n        c()\n",
         "@dec\n" + g, "@dec_kq\n" + g},
        {"while, then blank lines and a statement",
         "def t():\n    while a:\n        with b:\n            c()\n\n\n", "run(1)\n", "run(2)\n"},
        {"class whose last method ends in try/finally",
         "class A:\n    def m(self):\n        try:\n            a()\n        finally:\n"
         "            b()\n",
         "@dec\n" + g, "@dec_kq\n" + g},
    };
    for (const Pair& c : pairs) {
        // A new directory for each row, so that no file from an earlier row can take part in the
        // comparison.
        kestrany::testing::TempDir t;
        t.write(u"a.py"_s, c.body + c.next);
        t.write(u"b.py"_s, c.body + c.changedNext);
        // The control: a file compared with itself must give 0. Without it, a program that
        // returned 1 for every input would pass the check below.
        EXPECT_EQ(semanticExitCode(t, u"a.py"_s, u"a.py"_s), 0) << c.name;
        EXPECT_EQ(semanticExitCode(t, u"a.py"_s, u"b.py"_s), 1) << c.name;
    }
}

// Checks how the parser splits an expression into condition, thenPart, elsePart and negated. These
// are set only when the operator governs the whole expression, so half of the checks are that they
// stay empty.
TEST(PythonStatements, ConditionalAndNegatedExpressions) {
    const std::optional<python::PyDeclList> parsed = python::parsePythonDeclarations(
        QStringLiteral("def f():\n    if not (a or b):\n        return x if c else y\n"
                       "    if not a and b: return [x for x in y if x]\n"
                       "    return lambda: a if b else c\n"));
    // These must stop the test, unlike the EXPECT checks, since the lines below index into the
    // results and dereference them.
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    // A reference into parsed, which has to stay alive and unchanged for as long as body is used.
    const python::PyStmtList& body = parsed->front()->body;
    ASSERT_EQ(body.size(), 3u);
    ASSERT_TRUE(body[0]->condition.negated);
    // The operand keeps its parentheses, and its tokens are joined by single spaces, so the text
    // is not the source's "(a or b)".
    EXPECT_EQ(body[0]->condition.negated->text, QStringLiteral("( a or b )"));
    // Python writes the condition in the middle: "x if c else y" must give c as the condition, x
    // as the then part and y as the else part.
    const python::PyExpr& ternary = *body[0]->body->statements.front()->value;
    ASSERT_TRUE(ternary.condition);
    EXPECT_EQ(ternary.condition->text, QStringLiteral("c"));
    EXPECT_EQ(ternary.thenPart->text, QStringLiteral("x"));
    EXPECT_EQ(ternary.elsePart->text, QStringLiteral("y"));
    EXPECT_FALSE(ternary.negated);
    // «not» binds tighter than «and»: no negated operand of the whole.
    EXPECT_FALSE(body[1]->condition.negated);
    // It binds looser than a comparison: «not a == b» is «not (a == b)».
    const std::optional<python::PyDeclList> compared = python::parsePythonDeclarations(
        QStringLiteral("def f():\n    if not a == b:\n        pass\n"));
    ASSERT_TRUE(compared && compared->size() == 1u && compared->front()->body.size() == 1u);
    const python::PyExpr& condition = compared->front()->body.front()->condition;
    EXPECT_TRUE(condition.negated && condition.negated->text == u"a == b"_s);
    // The "if x" inside the list comprehension is a filter without an else, not a conditional
    // expression.
    EXPECT_FALSE(body[1]->body->statements.front()->value->condition);
    // The conditional belongs to the lambda's body. Splitting the return on it would turn one
    // returned function into a choice between two values.
    EXPECT_FALSE(body[2]->value->condition);
}

// Like Case, but expected is a dump of the lowered tree, and the normalisation rules that led to
// it are checked as well.
struct RuleCase {
    const char* name;
    const char16_t* input;
    const char16_t* expected;
    // Compared as a list, so order and repeats count. An empty list states that no rule was
    // recorded.
    QStringList rules;
};

// Shows that different spellings reach one tree. In "return fold after a swap", "if not c"
// returning 1, else 2, first loses its negation by exchanging the branches, then folds into a
// single return of an if on c with 2 before 1; the three rules are listed in that order. In the
// while-true-break row the break condition "not more" is negated again, which leaves plain "more".
TEST(PythonFrontEnd, NormalisesAndLowers) {
    const RuleCase cases[] = {
        {"guard clause",
         u"def f(x):\n    if not x:\n        return\n    a()\n    b()\n",
         u"usir.file[usir.function[usir.name=f usir.signature=( x ) usir.if[usir.expr=x "
         u"usir.block[usir.expr=a ( ) usir.expr=b ( )]]]]",
         {QStringLiteral("guard-clause")}},
        {"return fold",
         u"def f(c):\n    if c:\n        return 1\n    else:\n        return 2\n",
         u"usir.file[usir.function[usir.name=f usir.signature=( c ) "
         u"usir.return[usir.if[usir.expr=c usir.expr=1 usir.expr=2]]]]",
         {QStringLiteral("return-if-fold"), QStringLiteral("ternary→if")}},
        {"return fold after a swap",
         u"def f(c):\n    if not c:\n        return 1\n    else:\n        return 2\n",
         u"usir.file[usir.function[usir.name=f usir.signature=( c ) "
         u"usir.return[usir.if[usir.expr=c usir.expr=2 usir.expr=1]]]]",
         {QStringLiteral("if-neg-swap"), QStringLiteral("return-if-fold"),
          QStringLiteral("ternary→if")}},
        {"conditional expression",
         u"def f():\n    return a if c else b\n",
         u"usir.file[usir.function[usir.name=f usir.signature=( ) "
         u"usir.return[usir.if[usir.expr=c usir.expr=a usir.expr=b]]]]",
         {QStringLiteral("ternary→if")}},
        {"for loop",
         u"def f():\n    for x in y:\n        pass\n",
         u"usir.file[usir.function[usir.name=f usir.signature=( ) usir.while[usir.expr=x in y "
         u"usir.block[usir.expr=pass]]]]",
         {QStringLiteral("for-in→while")}},
        {"while-true-break equals the written while",
         u"def f():\n    while True:\n        if not more:\n            break\n        step()\n",
         u"usir.file[usir.function[usir.name=f usir.signature=( ) usir.while[usir.expr=more "
         u"usir.block[usir.expr=step ( )]]]]",
         {QStringLiteral("while-true-break")}},
        {"no rule, no attribute",
         u"def f():\n    a()\n",
         u"usir.file[usir.function[usir.name=f usir.signature=( ) usir.expr=a ( )]]",
         {}},
        {"module-level conditional is a plain value",
         u"x = a if c else b",
         u"usir.file[usir.variable== a if c else b[usir.name=x]]",
         {}},
        {"import", u"from a import b", u"usir.file[usir.import[usir.name=from a import b]]", {}},
        {"only statements", u"print(1)\n# c\n'''doc'''\n", u"usir.file", {}},
    };
    for (const RuleCase& c : cases) {
        const std::optional<UsirNode> tree = parsePythonSource(QString::fromUtf16(c.input));
        // A row without a tree ends the whole test here, as the lines below dereference it; the
        // mismatches after it let the other rows run on.
        ASSERT_TRUE(tree) << c.name;
        EXPECT_EQ(dump(*tree).toStdString(), QString::fromUtf16(c.expected).toStdString())
            << c.name;
        // A source of statements alone lowers to a file node without children, so there is no
        // first child to ask and the rules count as empty. Otherwise only the first declaration is
        // looked at, which is enough as each row has at most one.
        const QStringList rules =
            tree->children().empty() ? QStringList() : tree->children()[0].normRules();
        EXPECT_EQ(rules, c.rules) << c.name;
    }
}

TEST(PythonFrontEnd, ClassGathersMemberRulesAndDecoratorsSitOnTheDefLine) {
    const std::optional<UsirNode> tree = parsePythonSource(QStringLiteral(
        "class A:\n"
        "    def m(self, x):\n        if not x:\n            return\n        a()\n"
        "    def n(self):\n        return a if c else b\n"
        "    def o(self, x):\n        if not x:\n            return\n        a()\n"));
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->children().size(), 1u);
    // Methods m and o both use the guard clause, yet the class lists that rule once, next to the
    // one from n.
    EXPECT_EQ(tree->children()[0].normRules(),
              (QStringList{QStringLiteral("guard-clause"), QStringLiteral("ternary→if")}));

    EXPECT_EQ(
        lowered(u"x = 0\n@dec\ndef f():\n    pass\n", true),
        "usir.file@0-4[usir.variable== 0@0-0[usir.name=x@0-0] usir.function@2-3["
        "usir.name=f@2-2 usir.annotation=dec@2-2 usir.signature=( )@2-2 usir.expr=pass@3-3]]");
    // The file node ends at the number of line breaks, not at the last line's index: one break
    // gives 0-1, and empty text gives 0-0.
    EXPECT_EQ(lowered(u"\n", true), "usir.file@0-1");
    EXPECT_EQ(lowered(u"", true), "usir.file@0-0");
}

// A body that cannot be parsed (nested past the bound) costs its structure,
// never its text or its declaration: it is one statement of its tokens, with
// the layout, so two such bodies still compare by content.
TEST(PythonFrontEnd, ABodyPastTheNestingBoundIsKeptAsText) {
    // Builds 1200 nested ifs around one statement, followed by a second function. innerIndent
    // counts levels of four spaces: the ifs take levels 1 to 1200, so 1201 puts the statement
    // inside the innermost if and 1200 puts it beside that if.
    const auto deepIfs = [](const QString& inner, int innerIndent) {
        QString text = QStringLiteral("def deep():\n");
        for (int i = 0; i < 1200; ++i)
            text += QString(4 * (i + 1), u' ') + QStringLiteral("if a:\n");
        text += QString(4 * innerIndent, u' ') + inner + u'\n';
        return text + QStringLiteral("def after():\n    pass\n");
    };
    // The indentation stays flat here, but each elif is an if within the previous else branch, so
    // a long chain nests as deeply as the indented ifs do.
    QString elifs = QStringLiteral("def deep():\n    if a:\n        pass\n");
    for (int i = 0; i < 1200; ++i)
        elifs += QStringLiteral("    elif a:\n        pass\n");
    const QString elifsEnd = QStringLiteral("    x()\ndef after():\n    pass\n");
    // Hides the outer Case within this test, as these sources are built at run time and cannot be
    // held as literals.
    struct Case {
        const char* name;
        QString left;
        QString right;
    };
    // The second row has the same tokens on both sides and differs only in the last indentation,
    // so it passes only if the kept text includes the layout.
    const Case cases[] = {
        {"a token changed deep inside", deepIfs(u"x()"_s, 1201), deepIfs(u"y()"_s, 1201)},
        {"the innermost statement dedented", deepIfs(u"x()"_s, 1201), deepIfs(u"x()"_s, 1200)},
        {"a token changed after a long elif chain", elifs + elifsEnd,
         elifs + QStringLiteral("    y()\ndef after():\n    pass\n")},
    };
    for (const Case& c : cases) {
        const std::optional<UsirNode> left = parsePythonSource(c.left);
        const std::optional<UsirNode> right = parsePythonSource(c.right);
        ASSERT_TRUE(left && right) << c.name;
        // The function after the oversized body must still be found as a declaration of its own.
        ASSERT_EQ(left->children().size(), 2u) << c.name;
        const UsirNode& function = left->children().front();
        // name, residue, signature, then the body as one statement
        ASSERT_EQ(function.children().size(), 4u) << c.name;
        EXPECT_EQ(function.children()[3].kind(), u"usir.expr") << c.name;
        EXPECT_EQ(function.endLine(), left->children()[1].startLine() - 1) << c.name;
        EXPECT_NE(left->structuralHash(), right->structuralHash()) << c.name;
    }
}

// Each pair differs in one detail that the tree has no dedicated node for, or that a rewrite could
// blur, such as a default argument or y() moving into an if. Equal hashes would make two different
// programs look the same.
TEST(PythonFrontEnd, ChangesOutsideTheModelledPartsChangeTheHash) {
    const std::pair<const char16_t*, const char16_t*> pairs[] = {
        {u"def f(a):\n    pass\n", u"def f(a=1):\n    pass\n"},
        {u"def f() -> int:\n    pass\n", u"def f() -> str:\n    pass\n"},
        {u"class A(B):\n    pass\n", u"class A(C):\n    pass\n"},
        {u"a.b = 1\n", u"a.c = 1\n"},
        {u"def f():\n    x := 1\n", u"def f():\n    x := 2\n"},
        {u"def f():\n    while d := r(1):\n        g(d)\n",
         u"def f():\n    while d := r(2):\n        g(d)\n"},
        {u"def f():\n    for x in a:\n        g(x)\n",
         u"def f():\n    for x in b:\n        g(x)\n"},
        {u"def f():\n    with open(p) as h:\n        h.read()\n        h.close()\n",
         u"def f():\n    with open(p) as h:\n        h.read()\n"},
        {u"def f():\n    try:\n        a()\n    except E:\n        b()\n",
         u"def f():\n    try:\n        a()\n    except E:\n        c()\n"},
        // «not a and b» is «(not a) and b»: no swap to an if on «a and b».
        {u"def f():\n    if not a and b:\n        p()\n    else:\n        q()\n",
         u"def f():\n    if a and b:\n        q()\n    else:\n        p()\n"},
        // A class's type parameters, which its header parse leaves behind.
        {u"class A[T]:\n    pass\n", u"class A[U]:\n    pass\n"},
        // Statements moved into or out of a condition inside a loop.
        {u"def f():\n    while n:\n        if p:\n            x()\n            y()\n",
         u"def f():\n    while n:\n        x()\n        if p:\n            y()\n"},
        {u"def f():\n    for i in v:\n        if p:\n            x()\n        y()\n",
         u"def f():\n    for i in v:\n        if p:\n            x()\n            y()\n"},
    };
    for (const auto& [left, right] : pairs) {
        const std::optional<UsirNode> a = parsePythonSource(QString::fromUtf16(left));
        const std::optional<UsirNode> b = parsePythonSource(QString::fromUtf16(right));
        // The left source serves as the row's name in messages, since the pairs have none.
        ASSERT_TRUE(a && b) << QString::fromUtf16(left).toStdString();
        EXPECT_NE(a->structuralHash(), b->structuralHash())
            << QString::fromUtf16(left).toStdString();
    }
    // Layout and comments alone do not.
    const std::optional<UsirNode> a =
        parsePythonSource(QStringLiteral("def f(a, b):\n    return a\n"));
    const std::optional<UsirNode> b =
        parsePythonSource(QStringLiteral("def f(a,   b):  # note\n\n    return (a\n    )\n"));
    const std::optional<UsirNode> c =
        parsePythonSource(QStringLiteral("def f(a,   b):  # note\n\n    return a\n"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->structuralHash(), c->structuralHash());
}

// Token soup: every input gives a tree or none, never a crash or a hang.
TEST(PythonRobustness, ArbitraryTokenSoup) {
    // Splitting at single spaces keeps empty strings, so the run of spaces before "0" adds several
    // empty pieces. Each of these contributes only its separator, which is how lines come to start
    // with varying indentation.
    const QStringList pieces =
        QString::fromUtf16(u"def class if elif else while for in not return try with async lambda "
                           u"@ x y ( ) [ ] { } : = , . \\ ' \" ''' # \n \t     0 1.5")
            .split(u' ');
    // The fixed seed, with plain remainders in place of a library distribution, makes the same
    // texts on every platform, so a failing round can be repeated.
    std::mt19937 random(20261221);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // From 0 to 59 pieces, so the empty text is among the possible inputs.
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) {
            text += pieces[static_cast<qsizetype>(random() % pieces.size())];
            // About one piece in three ends its line, which keeps lines short and gives block
            // headers a chance to be followed by a body.
            text += random() % 3 == 0 ? u'\n' : u' ';
        }
        const std::optional<UsirNode> tree = parsePythonSource(text);
        // Having no tree is a valid outcome for such input, so only an existing tree is checked; a
        // crash or a hang would show by itself.
        if (tree) {
            EXPECT_EQ(tree->kind(), QStringLiteral("usir.file"));
        }
    }
}

} // namespace
} // namespace kestrany::frontends
