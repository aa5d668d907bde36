#include "frontends/brace_statements.h"
#include "frontends/conditional.h"
#include "frontends/java/java_front_end.h"

#include <array>

// Java method bodies to statements, by the shared brace-language parser:
// blocks, ifs, every loop as a while, returns, and everything else (switch,
// try, lambdas, local classes) kept whole as text.

namespace kestrany::frontends::java {

namespace {

constexpr std::array<QStringView, 8> kKeptWhole = {
    u"break", u"continue", u"throw", u"try", u"switch", u"assert", u"synchronized", u"yield",
};

// A ":" before any ";" makes a for-each loop.
constexpr std::array<brace::ForMarker, 1> kForMarkers = {
    brace::ForMarker{TokKind::colon, {}, u"for-each→while"},
};

const brace::StatementTable kTable = [] {
    brace::StatementTable t;
    t.makeCondition = &makeConditionalExpr;
    t.keptWholeKeywords = kKeptWhole;
    t.forMarkers = kForMarkers;
    t.forRule = u"for-c→while";
    return t;
}();

} // namespace

StmtPtr parseStatement(SourceParser& p) {
    return brace::parseListStatement(p, kTable);
}

} // namespace kestrany::frontends::java
