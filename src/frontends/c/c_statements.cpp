#include "frontends/brace_statements.h"
#include "frontends/c/c_front_end.h"
#include "frontends/conditional.h"

#include <array>

// C and C++ function bodies to statements, by the shared brace-language
// parser. C's own form is the preprocessor token that a directive or a whole
// conditional block inside a body is.

namespace kestrany::frontends::c {

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<QStringView, 6> kKeptWhole = {
    u"break", u"continue", u"goto", u"switch", u"case", u"default",
};

// A directive or conditional block inside a body: its text stays, so that an
// edit inside it still changes the body.
StmtPtr preprocessorStatement(SourceParser& p) {
    const SourceToken& token = p.current();
    if (token.kind != TokKind::hash)
        return nullptr;
    const PreprocessorToken pp = readPreprocessorToken(token);
    QString text = token.text.toString();
    p.advance();
    return makeSimpleStmt(pp.line, pp.endLine, std::move(text));
}

// Every for loop, the C++ range form included, records "for-c→while".
const brace::StatementTable kTable = [] {
    brace::StatementTable t;
    t.makeCondition = &makeConditionalExpr;
    t.ownStatement = &preprocessorStatement;
    t.keptWholeKeywords = kKeptWhole;
    t.forRule = u"for-c→while";
    return t;
}();

} // namespace

StmtPtr parseStatement(SourceParser& p) {
    return brace::parseListStatement(p, kTable);
}

} // namespace kestrany::frontends::c
