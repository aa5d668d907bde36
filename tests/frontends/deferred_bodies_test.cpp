#include "frontends/deferred_bodies.h"
#include "frontends/front_end.h"
#include "frontends/rust/rust_front_end.h"
#include "qstring_print.h"

#include <gtest/gtest.h>
#include <memory>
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

// The text (which must begin with "{") set aside as one function body.
std::shared_ptr<DeferredBody> setAside(const QString& text, OfferingSink& sink) {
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
        EXPECT_EQ(first->source, nullptr);
        EXPECT_EQ(second->source == first.get(), c.shared);
        EXPECT_TRUE(second->result().done);
    }
}

} // namespace
