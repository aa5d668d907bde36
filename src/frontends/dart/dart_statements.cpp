#include "frontends/brace_statements.h"
#include "frontends/conditional.h"
#include "frontends/dart/dart_front_end.h"

#include <array>

// Dart function bodies to statements, by the shared brace-language parser.
// Unlike the other languages, the parser swaps a negated if itself and records
// "if-neg-swap", and a statement kept whole runs on past its braces to the
// next ";" (so "try { } catch (e) { }" takes the statements after it along).

namespace kestrany::frontends::dart {

namespace {

constexpr std::array<QStringView, 7> kKeptWhole = {
    u"break", u"continue", u"throw", u"try", u"switch", u"assert", u"await",
};

constexpr std::array<brace::ForMarker, 1> kForMarkers = {
    brace::ForMarker{TokKind::keyword, u"in", u"for-in→while"},
};

const brace::StatementTable kTable = [] {
    brace::StatementTable t;
    t.makeCondition = &makeConditionalExpr;
    t.keptWholeKeywords = kKeptWhole;
    t.keptWholeEndsAtBraceGroup = false;
    t.swapsNegatedIf = true;
    t.forMarkers = kForMarkers;
    t.forMarkersCountBraces = false;
    t.forRule = u"for-c→while";
    return t;
}();

} // namespace

ParsedExpr parseExprToTerminator(SourceParser& p) {
    return brace::parseExprToTerminator(p, kTable);
}

StmtPtr parseStatement(SourceParser& p) {
    return brace::parseListStatement(p, kTable);
}

} // namespace kestrany::frontends::dart
