#pragma once

// The Rust front end: Rust source text to a "usir.file" tree, or no tree when
// too much of the file fails to parse.

#include "diff/usir/usir_node.h"
#include "frontends/front_end.h"

#include <QString>
#include <optional>

namespace kestrany::frontends {

std::optional<UsirNode> parseRustSource(const QString& text);

// The pieces, for the front end's own tests.
TokenList tokenizeRust(const QString& text);
const FrontEnd& rustFrontEnd();
bool isRustKeyword(QStringView word);

namespace rust {
DeclPtr parseDecl(SourceParser& parser);
StmtPtr parseStatement(SourceParser& parser);
void skipAttributes(SourceParser& parser);
} // namespace rust

} // namespace kestrany::frontends
