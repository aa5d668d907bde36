#include "frontends/deferred_bodies.h"
#include "frontends/front_end.h"
#include "frontends/front_ends.h"
#include "frontends/rust/rust_front_end.h"
#include "qstring_print.h"

#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <thread>
#include <vector>

// Equal function bodies of the two sides of a comparison run once; a body
// must never take the result of one that differs from it in any token.

namespace {

using namespace kestrany::frontends;
using namespace Qt::StringLiterals;

class OfferingSink : public BodySink {
  public:
    explicit OfferingSink(BodyPipeline& pipeline) : pipeline_(pipeline) {}
    void add(std::shared_ptr<DeferredBody> body) override {
        bodies.push_back(body);
        pipeline_.offer(body.get());
    }
    std::vector<std::shared_ptr<DeferredBody>> bodies;

  private:
    BodyPipeline& pipeline_;
};

// Keeps the bodies set aside without offering them.
class KeepingSink : public BodySink {
  public:
    void add(std::shared_ptr<DeferredBody> body) override { bodies.push_back(body); }
    std::vector<std::shared_ptr<DeferredBody>> bodies;
};

// The text (which must begin with "{") set aside as one function body.
std::shared_ptr<DeferredBody> setAside(const QString& text, BodySink& sink) {
    SourceParser parser(rustFrontEnd(), tokenizeRust(text));
    parser.setBodySink(&sink);
    ParsedDecl declaration;
    parseFunctionBody(parser, declaration, collectBodyTokens(parser));
    return declaration.deferredBody;
}

TEST(DeferredBodies, OnlyBodiesEqualTokenForTokenShareAResult) {
    struct Case {
        const char* name;
        QString first;
        QString second;
        bool shared;
    };
    const Case cases[] = {
        {"identical", u"{ let x = step(1);\n x + 1 }"_qs, u"{ let x = step(1);\n x + 1 }"_qs, true},
        {"moved down, other spacing and comments", u"{ let x = step(1);\n x + 1 }"_qs,
         u"\n\n\n{   let x=step(1); // note\n   x + /* c */ 1 }"_qs, true},
        // The first, middle and last code units and the length agree: only a
        // full comparison of the texts tells these apart.
        {"one code unit inside a name", u"{ abcdef(1) }"_qs, u"{ aXcdef(1) }"_qs, false},
        {"a number", u"{ f(100) }"_qs, u"{ f(190) }"_qs, false},
        // The same text, once an identifier and once a keyword.
        {"a token's kind", u"{ f(r#self) }"_qs, u"{ f(self) }"_qs, false},
        {"a line break between two tokens", u"{ a(); b() }"_qs, u"{ a();\n b() }"_qs, false},
        {"one token more", u"{ a(); b() }"_qs, u"{ a(); b(); }"_qs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyPipeline pipeline(1);
        OfferingSink sink(pipeline);
        const auto first = setAside(c.first, sink);
        const auto second = setAside(c.second, sink);
        pipeline.close();
        pipeline.work();
        pipeline.waitAllRun();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->source.load(), nullptr);
        EXPECT_EQ(second->source == first.get(), c.shared);
        EXPECT_TRUE(second->result().done);
    }
}

// Bodies whose keys agree though their tokens differ (a planted collision),
// offered one at a time, in one batch and in batches of three: of each set of
// equal bodies the first offered runs and every later one takes its result,
// never that of another copy; a body of another set is never taken.
TEST(DeferredBodies, TheFirstOfASetRunsForAllItsLaterCopiesHoweverTheyAreOffered) {
    const QString texts[] = {u"{ other(1) }"_qs, u"{ f(2) }"_qs, u"{ f(2) }"_qs,
                             u"{ other(1) }"_qs, u"{ f(2) }"_qs, u"{ g(3) }"_qs};
    // The index of the body whose result each one takes.
    const int expected[] = {0, 1, 1, 0, 1, 5};
    for (const std::size_t batch : {std::size_t{1}, std::size_t{6}, std::size_t{3}}) {
        SCOPED_TRACE(batch);
        KeepingSink sink;
        for (const QString& text : texts)
            setAside(text, sink);
        std::vector<DeferredBody*> bodies;
        for (const auto& body : sink.bodies) {
            body->key = 42;
            bodies.push_back(body.get());
        }
        BodyPipeline pipeline(1);
        for (std::size_t at = 0; at < bodies.size(); at += batch)
            pipeline.offer(std::span(bodies).subspan(at, std::min(batch, bodies.size() - at)));
        pipeline.close();
        pipeline.work();
        pipeline.waitAllRun();
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            SCOPED_TRACE(i);
            const DeferredBody* runner = bodies[static_cast<std::size_t>(expected[i])];
            EXPECT_EQ(&bodies[i]->result(), runner);
            // A copy is never run itself, a runner always.
            EXPECT_EQ(bodies[i]->done.load(), bodies[i] == runner);
            EXPECT_TRUE(bodies[i]->result().done);
        }
    }
}

// Many sets, each key its own: the pipeline's table of keys grows several
// times while they are offered, and every copy still takes the result of the
// first of its set, wherever its key lands beside the others'.
TEST(DeferredBodies, ManyKeysKeepTheirSetsApartAsTheTableGrows) {
    constexpr int kSets = 700;
    KeepingSink sink;
    std::vector<QString> texts; // the tokens view these texts
    texts.reserve(2 * kSets);
    for (int i = 0; i < kSets; ++i)
        setAside(texts.emplace_back(u"{ step(%1); }"_qs.arg(i)), sink);
    for (int i = kSets - 1; i >= 0; --i)
        setAside(texts.emplace_back(u"{ step(%1); }"_qs.arg(i)), sink);
    std::vector<DeferredBody*> bodies;
    for (const auto& body : sink.bodies)
        bodies.push_back(body.get());
    BodyPipeline pipeline(1);
    for (std::size_t at = 0; at < bodies.size(); at += 8)
        pipeline.offer(std::span(bodies).subspan(at, std::min<std::size_t>(8, bodies.size() - at)));
    pipeline.close();
    pipeline.work();
    pipeline.waitAllRun();
    for (int i = 0; i < kSets; ++i) {
        const DeferredBody* first = bodies[static_cast<std::size_t>(i)];
        const DeferredBody* copy = bodies[static_cast<std::size_t>(2 * kSets - 1 - i)];
        EXPECT_TRUE(first->done.load()) << i;
        EXPECT_EQ(&first->result(), first) << i;
        EXPECT_EQ(&copy->result(), first) << i;
        EXPECT_FALSE(copy->done.load()) << i;
    }
}

// Two parsers' bodies, taken by several threads at once: every copy takes the
// result of a body that ran itself, the first of its set in the order offered.
TEST(DeferredBodies, CopiesTakeARunnerWhileSeveralThreadsWork) {
    constexpr int kSets = 7;
    constexpr int kPerSide = 60;
    KeepingSink left;
    KeepingSink right;
    // The tokens view these texts.
    std::vector<QString> texts;
    texts.reserve(2 * kPerSide);
    for (int i = 0; i < kPerSide; ++i) {
        setAside(texts.emplace_back(u"{ step(%1); }"_qs.arg(i % kSets)), left);
        setAside(texts.emplace_back(u"{ step(%1); }"_qs.arg((i * 3) % kSets)), right);
    }
    for (const auto* side : {&left, &right}) {
        for (const auto& body : side->bodies)
            body->key = 7; // one key for all: only the tokens tell the sets apart
    }
    BodyPipeline pipeline(2);
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&pipeline] { pipeline.work(); });
    const auto offerAll = [&pipeline](KeepingSink& side) {
        for (std::size_t at = 0; at < side.bodies.size(); at += 4) {
            std::vector<DeferredBody*> batch;
            for (std::size_t i = at; i < std::min(at + 4, side.bodies.size()); ++i)
                batch.push_back(side.bodies[i].get());
            pipeline.offer(batch);
        }
        pipeline.close();
    };
    std::thread leftParser([&] { offerAll(left); });
    offerAll(right);
    leftParser.join();
    pipeline.work();
    pipeline.waitAllRun();
    for (std::thread& worker : workers)
        worker.join();
    int runners = 0;
    for (const auto* side : {&left, &right}) {
        for (const auto& body : side->bodies) {
            const DeferredBody& result = body->result();
            EXPECT_EQ(result.source.load(), nullptr);
            EXPECT_TRUE(result.done);
            EXPECT_EQ(result.tokens.size(), body->tokens.size());
            for (std::size_t t = 0; t < body->tokens.size(); ++t)
                EXPECT_EQ(result.tokens[t].text, body->tokens[t].text);
            runners += body->source == nullptr ? 1 : 0;
        }
    }
    EXPECT_EQ(runners, kSets);
}

// Kind, value, lines and children of every node, indented by depth.
QString dump(const kestrany::UsirNode& node, int depth = 0) {
    QString out = QString(depth * 2, u' ') + node.kind() + u' ' + node.value().value_or(u"-"_qs) +
                  u" %1-%2\n"_qs.arg(node.startLine()).arg(node.endLine());
    for (const kestrany::UsirNode& child : node.children())
        out += dump(child, depth + 1);
    return out;
}

// A file whose functions are lowered while their bodies still run, here and
// on another thread: the tree is the one the file gives parsed in one piece,
// every function's statements and rules in its own place, nested ones too.
TEST(DeferredBodies, LoweringWhileBodiesRunGivesTheTreeOfOnePiece) {
    QString text = u"struct S { a: u32 }\n"_qs;
    for (int n = 0; n < 40; ++n) {
        text +=
            u"fn f%1(x: u32) -> u32 {\n    let mut t = x;\n    while t > %1 { t -= 1; }\n    t\n}\n"_qs
                .arg(n);
        if (n % 10 == 3)
            text +=
                u"impl S {\n    fn m%1(&self) -> u32 {\n        if self.a > %1 { return 1; }\n        loop { if done() { break; } step(); }\n        0\n    }\n}\n"_qs
                    .arg(n);
    }
    const std::optional<kestrany::UsirNode> whole = parseWithTemplate(rustFrontEnd(), text);
    ASSERT_TRUE(whole);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        BodyPipeline pipeline(1);
        StagedParse staged(rustFrontEnd(), text, pipeline);
        pipeline.close();
        std::thread helper([&pipeline] { pipeline.work(); });
        staged.lowerWhileBodiesRun(pipeline);
        pipeline.waitAllRun();
        helper.join();
        const std::optional<kestrany::UsirNode> tree = staged.finish();
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->structuralHash(), whole->structuralHash());
        EXPECT_EQ(dump(*tree), dump(*whole));
    }
}

struct StandIns {
    int statements = 0;
    int functions = 0; // those whose node has a name child
};

bool hasNameChild(const kestrany::UsirNode& node) {
    return std::ranges::any_of(node.children(), [](const kestrany::UsirNode& child) {
        return child.kind() == u"usir.name";
    });
}

// Compares a tree whose statements may stand for their subtrees with the
// tree of one piece: equal kinds, lines, rules, hashes and sizes everywhere,
// down to the nodes that stand for theirs (counted in `standIns`).
void expectSameShapes(const kestrany::UsirNode& summarised, const kestrany::UsirNode& whole,
                      StandIns& standIns) {
    EXPECT_EQ(summarised.kind(), whole.kind());
    EXPECT_EQ(summarised.startLine(), whole.startLine());
    EXPECT_EQ(summarised.endLine(), whole.endLine());
    EXPECT_EQ(summarised.structuralHash(), whole.structuralHash()) << whole.kind().toStdString();
    EXPECT_EQ(summarised.size(), whole.size()) << whole.kind().toStdString();
    EXPECT_EQ(summarised.normRules(), whole.normRules());
    // A node that stands for its subtree keeps neither its value nor its
    // children.
    if (summarised.children().empty() && !summarised.value() &&
        (!whole.children().empty() || whole.value())) {
        ++(hasNameChild(whole) ? standIns.functions : standIns.statements);
        return;
    }
    EXPECT_EQ(summarised.value(), whole.value());
    ASSERT_EQ(summarised.children().size(), whole.children().size()) << whole.kind().toStdString();
    for (std::size_t i = 0; i < whole.children().size(); ++i)
        expectSameShapes(summarised.children()[i], whole.children()[i], standIns);
}

// Bodies run for a tree that is matched only declaration by declaration
// give statements that stand for their subtrees, and so do the functions
// below the top level (in classes, impls, namespaces, modules): a top-level
// declaration then hashes and counts exactly as in the tree of one piece,
// with the same rules, whatever its statements hold (loops, conditionals,
// the rewrites' rules, nesting), in the languages parsed in stages. The
// top-level declarations keep their children, the name the matching reads
// among them. `nestedFunctions`: how many functions stand for theirs.
TEST(DeferredBodies, SummarisedStatementsHashAndCountAsTheirSubtrees) {
    struct Case {
        const char* language;
        const char* text;
        int nestedFunctions;
    };
    const Case cases[] = {
        {"rust",
         "struct S { a: u32 }\n"
         "fn f(x: u32) -> u32 {\n    let mut t = x;\n    while t > 3 { if t % 2 == 0 { t -= 1; } "
         "else { "
         "t -= 2; } }\n    loop { if done() { break; } step(); }\n    for (i, v) in xs.iter() { "
         "{ use_it(i, v); } }\n    return t;\n}\n"
         "impl S {\n    fn m(&self) -> u32 {\n        if self.a > 1 { return 1; }\n        "
         "match self.a { 0 => 1, _ => 2 }\n    }\n}\n",
         1},
        {"rust",
         "mod m {\n    fn f() -> u32 { loop { if done() { break; } step(); } 1 }\n"
         "    fn g(x: u32) { if let Some(y) = h(x) { k(y); } }\n}\n"
         "fn top() { while p() { q(); } }\n",
         2},
        {"cpp",
         "int f(int n) {\n  int t = 0;\n  for (int i = 0; i < n; ++i) {\n    if (i > 2) { t += i; "
         "} "
         "else { t -= 1; }\n  }\n  while (t > 9) { t /= 2; }\n  return t > 0 ? t : -t;\n}\n"
         "class C {\n public:\n  int g() const { if (a_) { return 1; } return a_ ? 2 : 3; }\n"
         "  int a_ = 0;\n};\n",
         1},
        {"cpp",
         "namespace n {\n/* residue */ int f(int a) { return a > 0 ? a : -a; }\n"
         "static void g() { while (p()) { q(); } }\n"
         "struct S { void m() { if (x) { y(); } else { z(); } } };\n"
         "template <typename T> T id(T x) { return x ? x : T(); }\n"
         "template <typename T> struct B { T get() { while (t) { --t; } return t; } T t; };\n}\n"
         "int top() { while (p()) { q(); } return 1; }\n"
         "template <typename T> void each(T xs) { for (auto x : xs) { use(x); } }\n",
         4},
        {"dart",
         "class A {\n  int f(int n) {\n    for (var x in xs) { if (x > n) { return x; } }\n"
         "    while (n > 0) { n--; }\n    return n > 1 ? n : 0;\n  }\n}\n"
         "int top(int n) { while (n > 0) { n--; } return n; }\n",
         1},
        {"typescript",
         "function f(xs: number[]): number {\n  for (const x of xs) { if (x) { g(x); } else { h(); "
         "} }\n  return xs.length ? 1 : 0;\n}\n",
         0},
        {"typescript",
         "namespace N {\n  function f(x: number): number { return x ? 1 : 0; }\n}\n"
         "function top(x: number) { while (x) { x--; } }\n",
         1},
        {"javascript",
         "function f(xs) {\n  for (const x of xs) { if (x) { g(x); } else { h(); } }\n"
         "  return xs.length ? 1 : 0;\n}\nfunction k() { while (p) { q(); } }\n",
         0},
        {"c",
         "static int f(int n) {\n  for (int i = 0; i < n; i++) { if (i) { n--; } }\n  return "
         "n ? 1 : 2;\n}\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const QString language = QString::fromLatin1(c.language);
        const FrontEnd* frontEnd = stagedFrontEnd(language);
        ASSERT_NE(frontEnd, nullptr);
        const QString text = QString::fromLatin1(c.text);
        const std::optional<kestrany::UsirNode> whole = parseWithTemplate(*frontEnd, text);
        ASSERT_TRUE(whole);
        BodyPipeline pipeline(1, true);
        StagedParse staged(*frontEnd, text, pipeline);
        pipeline.close();
        staged.lowerWhileBodiesRun(pipeline);
        pipeline.waitAllRun();
        const std::optional<kestrany::UsirNode> tree = staged.finish();
        ASSERT_TRUE(tree);
        StandIns standIns;
        expectSameShapes(*tree, *whole, standIns);
        EXPECT_GT(standIns.statements, 0) << "no statement stood for its subtree";
        EXPECT_EQ(standIns.functions, c.nestedFunctions);
        ASSERT_EQ(tree->children().size(), whole->children().size());
        for (std::size_t i = 0; i < whole->children().size(); ++i)
            EXPECT_EQ(tree->children()[i].children().size(), whole->children()[i].children().size())
                << "top-level declaration " << i << " stands for its subtree";
    }
}

// A parse in stages tells of each top-level declaration that holds items (a
// namespace, a module) as soon as its lines, class and name are known, before
// its items are parsed: with the lines and name it ends with. Nested ones,
// and declarations that hold no items, are not told of.
TEST(DeferredBodies, OuterDeclarationsAreKnownBeforeTheirItems) {
    struct Heard {
        DeclClass cls;
        std::optional<QString> name;
        int startLine;
        int endLine;
        bool itemsParsed;
    };
    struct Case {
        const char* language;
        const char* text;
    };
    const Case cases[] = {
        {"cpp", "int a() { return 1; }\nnamespace outer {\nnamespace inner { int f() { return 2; } "
                "}\nclass C { int m() { return 3; } };\n}\nstruct T { int x; };\n"
                "namespace second { int g(); }\n"},
        {"rust", "fn a() {}\nmod outer {\n    mod inner { fn f() {} }\n    fn g() {}\n}\n"
                 "impl S { fn m(&self) {} }\nmod second { fn h() {} }\n"},
        {"typescript",
         "function a() {}\nnamespace outer {\n  namespace inner { function f() {} "
         "}\n  function g() {}\n}\nclass K { m() {} }\nnamespace second { function h() {} }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const FrontEnd* frontEnd = stagedFrontEnd(QString::fromLatin1(c.language));
        ASSERT_NE(frontEnd, nullptr);
        std::vector<Heard> heard;
        BodyPipeline pipeline(1, true);
        StagedParse staged(*frontEnd, QString::fromLatin1(c.text), pipeline,
                           [&heard](const ParsedDecl& declaration) {
                               heard.push_back({declaration.cls, declaration.name,
                                                declaration.startLine, declaration.endLine,
                                                !declaration.children.empty()});
                           });
        pipeline.close();
        pipeline.work();
        ASSERT_NE(staged.declarations(), nullptr);
        std::vector<const ParsedDecl*> outer;
        for (const auto& declaration : *staged.declarations()) {
            if (!declaration->children.empty() && declaration->cls == DeclClass::module)
                outer.push_back(declaration.get());
        }
        ASSERT_EQ(outer.size(), 2u);
        ASSERT_EQ(heard.size(), 2u);
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].cls, outer[i]->cls);
            EXPECT_EQ(heard[i].name, outer[i]->name);
            EXPECT_EQ(heard[i].startLine, outer[i]->startLine);
            EXPECT_EQ(heard[i].endLine, outer[i]->endLine);
            EXPECT_FALSE(heard[i].itemsParsed);
        }
        EXPECT_EQ(heard[0].name, u"outer"_qs);
        EXPECT_EQ(heard[1].name, u"second"_qs);
    }
}

// A side that waits for its bodies is told when nothing more will come: with
// a body queued there is work at once, with all run there is nothing to wait
// for (a side waiting for a body never offered would otherwise wait forever).
TEST(DeferredBodies, WaitingForProgressEndsOnceNothingIsLeft) {
    BodyPipeline pipeline(1);
    KeepingSink sink;
    const QString text = u"{ f(1) }"_qs;
    const auto body = setAside(text, sink);
    EXPECT_FALSE(pipeline.waitForProgress());
    pipeline.offer(body.get());
    pipeline.close();
    EXPECT_TRUE(pipeline.waitForProgress());
    EXPECT_TRUE(pipeline.runOne());
    EXPECT_FALSE(pipeline.runOne());
    EXPECT_TRUE(body->ready());
    EXPECT_FALSE(pipeline.waitForProgress());
}

} // namespace
