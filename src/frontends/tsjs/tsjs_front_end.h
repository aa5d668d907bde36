#pragma once

// The TypeScript and JavaScript front end: one tokenizer, statement parser and
// declaration parser for both languages, which differ only in their keyword
// sets and in the TypeScript-only declarations.

#include "diff/usir/usir_node.h"
#include "frontends/front_end.h"

#include <QString>
#include <optional>

namespace kestrany::frontends {

std::optional<UsirNode> parseTypeScriptSource(const QString& text);
std::optional<UsirNode> parseJavaScriptSource(const QString& text);

// A regular-expression literal and "@".
inline constexpr TokKind kRegexToken = TokKind::regex;
inline constexpr TokKind kAtToken = TokKind::at;
// "_TokKind." and the member name as this family reads it ("regex", "at").
QString tsjsKindName(TokKind kind);

// The pieces, for the front end's own tests.
TokenList tokenizeJavaScript(const QString& text);
TokenList tokenizeTypeScript(const QString& text);
bool isJavaScriptKeyword(QStringView word);
bool isTypeScriptKeyword(QStringView word);

const FrontEnd& typeScriptFrontEnd();
const FrontEnd& javaScriptFrontEnd();

namespace tsjs {
bool isTypeScript(const SourceParser& parser);
DeclPtr parseDecl(SourceParser& parser);
DeclPtr parseTsDecl(SourceParser& parser, int startLine);
DeclPtr parseClass(SourceParser& parser, int startLine);
// One statement of a list or block; the ";" before it separates and makes nothing.
StmtPtr parseStatement(SourceParser& parser);
// The framework's statement list, over this family's statements.
StmtList parseStatementList(const SourceParser& owner, TokenList tokens);
ParsedExpr parseExprToTerminator(SourceParser& parser);
int skipToStatementEnd(SourceParser& parser);
void skipTypeAnnotation(SourceParser& parser);
void skipGenerics(SourceParser& parser);
} // namespace tsjs

} // namespace kestrany::frontends
