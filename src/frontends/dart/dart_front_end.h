#pragma once

// The Dart front end: Dart source text to a "usir.file" tree, or no tree when
// too much of the file fails to parse.
//
// Token kinds: Dart's "@" is a `TokKind::hash` token (Dart has no other use
// for that kind: "#" is an `other` token), "=>" is `arrow`, "->" an `op`.

#include "diff/usir/usir_node.h"
#include "frontends/front_end.h"

#include <QString>
#include <optional>

namespace kestrany::frontends {

std::optional<UsirNode> parseDartSource(const QString& text);

namespace dart {

TokenList tokenizeDart(const QString& text);
bool isDartKeyword(QStringView word);
const FrontEnd& dartFrontEnd();

DeclPtr parseDecl(SourceParser& parser);
StmtPtr parseStatement(SourceParser& parser);
ParsedExpr parseExprToTerminator(SourceParser& parser);
// The contents of a string literal's text.
QString stripQuotes(QStringView literal);

} // namespace dart
} // namespace kestrany::frontends
