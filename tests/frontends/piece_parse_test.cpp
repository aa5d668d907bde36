#include "frontends/c/c_front_end.h"
#include "frontends/deferred_bodies.h"
#include "frontends/front_end.h"
#include "frontends/rust/rust_front_end.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

// A large file is tokenized and its declarations parsed in pieces; whatever
// the text, the result must be the whole file's parse, down to every
// residue, line and attribute. The pieces here are forced small, so that a
// file is cut at every line that could start one.

namespace {

using namespace kestrany;
using namespace kestrany::frontends;
using namespace Qt::StringLiterals;

// Everything of a tree, the residue nodes too, one node a line.
void dumpAll(const UsirNode& node, int depth, QString& out) {
    out += QString(depth * 2, u' ') + node.kind() + u'@' + QString::number(node.startLine()) +
           u'-' + QString::number(node.endLine());
    if (node.value())
        out += u" ="_s + *node.value();
    if (node.attributes()) {
        for (auto it = node.attributes()->cbegin(); it != node.attributes()->cend(); ++it) {
            const QVariant& v = it.value();
            out += u' ' + it.key() + u':' +
                   (v.canConvert<QStringList>() ? v.toStringList().join(u'|') : v.toString());
        }
    }
    out += u'\n';
    for (const UsirNode& child : node.children())
        dumpAll(child, depth + 1, out);
}

// The lowered file, or a marker for a file that gives up; with `workers`,
// lowered by them.
QString treeOf(const FrontEnd& frontEnd, const QString& text,
               const std::optional<DeclList>& declarations, const PieceWorkers* workers = nullptr) {
    if (!declarations)
        return u"(no tree)"_s;
    const int lines = text.isEmpty() ? 0 : static_cast<int>(text.count(u'\n')) + 1;
    QString out;
    dumpAll(lowerFileNode(frontEnd, *declarations, lines, workers), 0, out);
    return out;
}

PieceWorkers forced(qsizetype pieceChars, int pieceTokens) {
    PieceWorkers workers;
    workers.minChars = 0;
    workers.pieceChars = pieceChars;
    workers.pieceTokens = pieceTokens;
    return workers;
}

// A pool whose threads have room for the parsers' recursion.
QThreadPool& bigStackPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setStackSize(256u * 1024u * 1024u);
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

PieceWorkers threaded(qsizetype pieceChars, int pieceTokens) {
    PieceWorkers workers = forced(pieceChars, pieceTokens);
    workers.tryStart = [](std::function<void()> work) {
        return bigStackPool().tryStart(std::move(work));
    };
    return workers;
}

// Serial against pieces of several sizes; the first difference in `message`.
::testing::AssertionResult sameAsWholeFile(const FrontEnd& frontEnd, const QString& text,
                                           bool withThreads) {
    const QString whole = treeOf(frontEnd, text, parseDeclarations(frontEnd, text));
    const struct {
        qsizetype chars;
        int tokens;
    } sizes[] = {{1, 3}, {2, 5}, {9, 8}, {40, 20}, {200, 64}};
    for (const auto& size : sizes) {
        const PieceWorkers workers =
            withThreads ? threaded(size.chars, size.tokens) : forced(size.chars, size.tokens);
        const QString pieces =
            treeOf(frontEnd, text, parseDeclarations(frontEnd, text, workers), &workers);
        if (pieces != whole)
            return ::testing::AssertionFailure() << "pieces of " << size.chars << " chars / "
                                                 << size.tokens << " tokens:\n--- whole\n"
                                                 << whole.toStdString() << "--- pieces\n"
                                                 << pieces.toStdString();
    }
    return ::testing::AssertionSuccess();
}

TEST(PieceParse, BoundariesFollowALineHoldingOnlyAClosingBrace) {
    const struct {
        QString text;
        qsizetype pieceChars;
        std::vector<qsizetype> expected;
    } cases[] = {
        // Every "}" line, the last one not: nothing would follow it.
        {u"a {\n}\nb {\n}\nc {\n}\n"_s, 1, {6, 12}},
        {u"a {\r\n}\r\nb {\r\n}\r\n"_s, 1, {8}},
        // Indented, or with more on its line: no boundary.
        {u"a {\n }\nb {\n} x\nc\n"_s, 1, {}},
        // The first line is no boundary, nor a text that ends on "}".
        {u"}\nx\n}"_s, 1, {}},
        // The next piece starts a piece's length on.
        {u"a\n}\nb\n}\nc\n}\nd\n"_s, 4, {8}},
        // A "}" then a carriage return alone ends no line.
        {u"a\n}\rb\n}\nc"_s, 1, {8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pieceBoundaries(c.text, c.pieceChars), c.expected) << c.text.toStdString();
}

struct Case {
    const char* name;
    const FrontEnd& (*frontEnd)();
    QString text;
};

const FrontEnd& cpp() {
    return c::cppFrontEnd();
}
const FrontEnd& cc() {
    return c::cFrontEnd();
}

// Texts whose "}" lines the whole file's lexer or top-level loop passes with
// something carried over, beside ordinary ones.
const Case kCases[] = {
    {"rust plain", &rustFrontEnd,
     u"fn a() {\n    x();\n}\nfn b() -> i32 {\n    1\n}\nstruct S {\n    f: u8,\n}\n"_s},
    {"rust block comment over lines", &rustFrontEnd,
     u"fn a() {\n}\n/* one\n}\nfn hidden() {\n}\n/* nested */\n}\n*/\nfn b() {\n}\nfn c() {\n}\n"_s},
    {"rust raw string over lines", &rustFrontEnd,
     u"fn a() {\n    let s = r#\"x\n}\nfn fake() {\n}\n\"#;\n}\nfn b() {\n}\n"_s},
    {"rust string over lines", &rustFrontEnd,
     u"const S: &str = \"a\n}\nfn fake() {\n}\n\";\nfn b() {\n}\nfn c() {\n}\n"_s},
    {"rust doc comment and attribute before a boundary", &rustFrontEnd,
     u"fn a() {\n}\n/// doc\n#[inline]\nfn b() {\n}\n#[cfg(test)]\n}\nfn c() {\n}\n"_s},
    {"rust loose tokens pending at a boundary", &rustFrontEnd,
     u"fn a() {\n} stray!(x)\n}\nfoo bar\n}\nfn b() {\n}\nx;\n}\nfn c() {\n}\n"_s},
    {"rust loose group on a declaration's last line", &rustFrontEnd,
     u"fn a() {\n} junk {\n}\nfn b() {\n}\nfn c() {\n}\n"_s},
    {"rust unbalanced braces", &rustFrontEnd,
     u"fn a() {\n    if x {\n}\nfn b() {\n}\nfn c() {\n}\n}\n}\nfn d() {\n}\n"_s},
    {"rust failing declarations at a boundary", &rustFrontEnd,
     u"fn a() {\n}\nimpl\n}\nstruct\n}\nfn b() {\n}\nenum E {\n}\nfn c() {\n}\nfn d() {\n}\n"
     u"fn e() {\n}\nfn f() {\n}\nfn g() {\n}\nfn h() {\n}\nfn i() {\n}\n"_s},
    {"rust too many failures", &rustFrontEnd, u"fn a() {\n}\nimpl\n}\nstruct\n}\nfn b() {\n}\n"_s},
    {"rust module items", &rustFrontEnd,
     u"mod m {\nfn a() {\n}\n/* c\n}\n*/\nfn b() {\n}\nstray\n}\nfn c() {\n}\n}\nfn d() {\n}\n"_s},
    {"rust lifetimes and characters", &rustFrontEnd,
     u"fn a<'a>(x: &'a str) {\n    let c = '}';\n}\nfn b() {\n    let c = '\n}\nfn c() {\n}\n"_s},
    {"rust impl spanning", &rustFrontEnd,
     u"impl S {\n    fn a() {\n    }\n}\nimpl T {\nfn b() {\n}\nfn c() {\n}\n}\nfn d() {\n}\n"_s},
    {"rust no final line feed", &rustFrontEnd, u"fn a() {\n}\nfn b() {\n}"_s},
    {"c plain", &cc,
     u"int a(void) {\n    return 1;\n}\nstatic int b(int x) {\n    return x;\n}\nint c;\n"_s},
    {"c conditional block", &cc,
     u"int a(void) {\n}\n#if 0\n}\nint hidden(void) {\n}\n#endif\nint b(void) {\n}\n"_s},
    {"c continued directive", &cc,
     u"int a(void) {\n}\n#define X \\\n}\nint b(void) {\n}\nint c(void) {\n}\n"_s},
    {"c block comment and continued string", &cc,
     u"int a(void) {\n}\n/* x\n}\n*/\nconst char* s = \"a\\\n}\nint b(void) {\n}\n\";\nint c(void) "
     u"{\n}\n"_s},
    {"c declarator after a brace line", &cc,
     u"struct S {\n    int x;\n}\ns;\nstruct T {\n}\n;\nint a(void) {\n}\nint b(void) {\n}\n"_s},
    {"c loose group on a declaration's last line", &cc,
     u"int a(void) {\n} junk {\n}\nint b(void) {\n}\nint c(void) {\n}\n"_s},
    {"c unbalanced and failing", &cc,
     u"int a(void) {\n    if (x) {\n}\nint b(void) {\n}\n}\n}\nstruct\n}\nint c(void) {\n}\n"_s},
    {"cpp namespace of functions", &cpp,
     u"namespace n {\nint a() {\n}\nclass C {\n};\nint b() {\n}\n// x\n}\nint c() {\n}\n"
     u"} // namespace n\nint d() {\n}\n"_s},
    {"cpp raw string over lines", &cpp,
     u"int a() {\n}\nconst char* s = R\"x(\n}\nint fake() {\n}\n)x\";\nint b() {\n}\nint c() "
     u"{\n}\n"_s},
    {"cpp templates and extern blocks", &cpp,
     u"template <typename T>\nT a(T x) {\n    return x;\n}\nextern \"C\" {\nint b() {\n}\nint c() "
     u"{\n}\n}\nnamespace {\nint d() {\n}\n}\n"_s},
    {"cpp nested namespaces with strays", &cpp,
     u"namespace a {\nnamespace b {\nint f() {\n}\n}\nx y\n}\nint g() {\n}\n#if 1\n}\n#endif\n"
     u"}\n"_s},
};

TEST(PieceParse, TrickyTextsParseAsTheWholeFileDoes) {
    for (const Case& c : kCases) {
        for (const bool crlf : {false, true}) {
            QString text = c.text;
            if (crlf)
                text.replace(u"\n"_s, u"\r\n"_s);
            EXPECT_TRUE(sameAsWholeFile(c.frontEnd(), text, false))
                << c.name << (crlf ? " (CRLF)" : "");
            EXPECT_TRUE(sameAsWholeFile(c.frontEnd(), text, true))
                << c.name << (crlf ? " (CRLF)" : "") << " on threads";
        }
    }
}

// Many pieces that each stand, on threads, with the bodies set aside: the
// staged tree of the pieces is the staged tree of the whole file.
TEST(PieceParse, StagedPiecesGiveTheStagedTree) {
    QString text;
    for (int i = 0; i < 300; ++i)
        text += u"fn f%1(x: u32) -> u32 {\n    if x > %1 { return x; }\n    x + %1\n}\n"_s.arg(i);
    text += u"mod m {\n"_s;
    for (int i = 0; i < 300; ++i)
        text += u"fn g%1() {\n    call(%1);\n}\n"_s.arg(i);
    text += u"}\n"_s;
    const auto staged = [&](const PieceWorkers* workers) {
        BodyPipeline pipeline(1);
        StagedParse parse(rustFrontEnd(), text, pipeline, workers);
        pipeline.close();
        pipeline.work();
        pipeline.waitAllRun();
        const std::optional<UsirNode> tree = parse.finish();
        QString out;
        if (tree)
            dumpAll(*tree, 0, out);
        return out;
    };
    const QString whole = staged(nullptr);
    ASSERT_FALSE(whole.isEmpty());
    const PieceWorkers here = forced(2000, 500);
    EXPECT_EQ(staged(&here), whole);
    const PieceWorkers onThreads = threaded(2000, 500);
    EXPECT_EQ(staged(&onThreads), whole);
    // The same tree as the plain entry gives.
    QString plain;
    dumpAll(*parseWithTemplate(rustFrontEnd(), text), 0, plain);
    EXPECT_EQ(whole, plain);
}

// Real files: KESTRANY_PIECE_CORPUS names a list of "language path" lines
// (rust, c or cpp). Not run without it.
TEST(PieceParse, RealFilesParseAsTheWholeFileDoes) {
    const QString listPath = qEnvironmentVariable("KESTRANY_PIECE_CORPUS");
    if (listPath.isEmpty())
        GTEST_SKIP() << "KESTRANY_PIECE_CORPUS names no list of files";
    QFile list(listPath);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    int files = 0;
    int trees = 0;
    const auto lines = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype blank = line.indexOf(u' ');
        const QString language = line.left(blank);
        QFile file(line.mid(blank + 1));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const FrontEnd& frontEnd = language == u"rust" ? rustFrontEnd()
                                   : language == u"c"  ? c::cFrontEnd()
                                                       : c::cppFrontEnd();
        const QString whole = treeOf(frontEnd, text, parseDeclarations(frontEnd, text));
        ++files;
        if (whole != u"(no tree)")
            ++trees;
        for (const PieceWorkers& workers :
             {forced(300, 40), threaded(text.size() / 5 + 1, 400), threaded(64, 10)}) {
            const QString pieces =
                treeOf(frontEnd, text, parseDeclarations(frontEnd, text, workers), &workers);
            EXPECT_TRUE(pieces == whole)
                << file.fileName().toStdString() << " pieces of " << workers.pieceChars << " chars";
        }
    }
    std::printf("%d files, %d with a tree\n", files, trees);
}

} // namespace
