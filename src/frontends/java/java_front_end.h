#pragma once

// The Java front end: Java source text to a "usir.file" tree, or no tree when
// too much of the file fails to parse.

#include "diff/usir/usir_node.h"
#include "frontends/front_end.h"

#include <QString>
#include <optional>

namespace kestrany::frontends {

std::optional<UsirNode> parseJavaSource(const QString& text);

// "@".
inline constexpr TokKind kJavaAtToken = TokKind::at;

// The pieces, for the front end's own tests.
TokenList tokenizeJava(const QString& text);
bool isJavaKeyword(QStringView word);
const FrontEnd& javaFrontEnd();

namespace java {
DeclPtr parseDecl(SourceParser& parser);
StmtPtr parseStatement(SourceParser& parser);
// The annotation names that a declaration keeps in its `text` field.
QStringList annotationsOf(const ParsedDecl& declaration);
} // namespace java

} // namespace kestrany::frontends
