#pragma once

// The Go front end: Go source text to a "usir.file" tree carrying the package
// name, or no tree when too much of the file fails to parse.

#include "diff/usir/usir_node.h"
#include "frontends/front_end.h"

#include <QString>
#include <optional>

namespace kestrany::frontends {

std::optional<UsirNode> parseGoSource(const QString& text);

// The pieces, for the front end's own tests.
TokenList tokenizeGo(const QString& text);
const FrontEnd& goFrontEnd();
bool isGoKeyword(QStringView word);

namespace go {

// What one top-level parse collects besides the declarations.
struct GoParse {
    DeclList declarations;
    std::optional<QString> packageName;
};

// The declarations of a whole token list, with the give-up rule applied:
// nullopt when more than a tenth of the counted declarations failed.
std::optional<GoParse> parseGoDeclarations(const QString& text);

// One declaration keyword's worth: a group gives several declarations. May
// throw; the top-level loop counts the failure. Tokens it reads that belong to
// no declaration go to `loose`.
DeclList parseDecl(SourceParser& parser, std::optional<QString>& packageName, LooseTokens& loose);
// One statement of a list or block; the ";" before it separates and makes nothing.
StmtPtr parseStatement(SourceParser& parser);
// The framework's statement list, over Go's statements.
StmtList parseGoStatementList(const SourceParser& owner, TokenList tokens);

// A Go type declaration of the kind "struct" or "interface" is a
// DeclClass::structure whose `text` holds that kind; its members are children
// whose `text` is the member line. A defined type or alias is a
// DeclClass::typeAlias whose `value` is the type text.
inline constexpr char16_t kInterfaceKind[] = u"interface";

} // namespace go

} // namespace kestrany::frontends
