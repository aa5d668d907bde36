#include "frontends/brace_statements.h"
#include "frontends/go/go_front_end.h"

// Go function bodies to statements, by the shared brace-language parser: Go's
// headers have no parentheses, its bodies and branches are always blocks, and
// every other statement is kept whole up to its ";" (written or inserted at a
// line end).

namespace kestrany::frontends::go {

namespace {

const brace::StatementTable kTable = [] {
    brace::StatementTable t;
    t.whileAndDoLoops = false;
    t.bareHeaders = true;
    t.semicolonsSeparate = true;
    t.returnStopsAtBrace = true;
    t.returnEndsOnSemicolon = false;
    t.forRule = u"for→while";
    return t;
}();

} // namespace

StmtPtr parseStatement(SourceParser& p) {
    return brace::parseListStatement(p, kTable);
}

StmtList parseGoStatementList(const SourceParser& owner, TokenList tokens) {
    return parseStatementList(owner, std::move(tokens));
}

} // namespace kestrany::frontends::go
