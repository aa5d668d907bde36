#include "frontends/brace_statements.h"
#include "frontends/conditional.h"
#include "frontends/tsjs/tsjs_front_end.h"

#include <array>

// TypeScript and JavaScript bodies to statements, by the shared brace-language
// parser. The ";" tokens that the tokenizer inserts at line ends are the
// terminators; between statements they make nothing.

namespace kestrany::frontends::tsjs {

namespace {

constexpr std::array<QStringView, 7> kKeptWhole = {
    u"break", u"continue", u"throw", u"try", u"switch", u"catch", u"finally",
};

constexpr std::array<brace::ForMarker, 2> kForMarkers = {
    brace::ForMarker{TokKind::keyword, u"of", u"for-of→while"},
    brace::ForMarker{TokKind::keyword, u"in", u"for-in→while"},
};

const brace::StatementTable kTable = [] {
    brace::StatementTable t;
    t.makeCondition = &makeConditionalExpr;
    t.keptWholeKeywords = kKeptWhole;
    t.keptWholeSkipsBrackets = true;
    t.simpleCountsEveryBracket = true;
    t.semicolonsSeparate = true;
    t.returnStopsAtBrace = true;
    t.wrapsElseIf = false;
    t.whileNoBlockRule = false;
    t.forAwait = true;
    t.forMarkers = kForMarkers;
    t.forRule = u"for→while";
    return t;
}();

} // namespace

ParsedExpr parseExprToTerminator(SourceParser& p) {
    return brace::parseExprToTerminator(p, kTable);
}

StmtPtr parseStatement(SourceParser& p) {
    return brace::parseListStatement(p, kTable);
}

StmtList parseStatementList(const SourceParser& owner, TokenList tokens) {
    return frontends::parseStatementList(owner, std::move(tokens));
}

} // namespace kestrany::frontends::tsjs
