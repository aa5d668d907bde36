#pragma once

// What the C family and Dart add to the framework's lowering: the conditional
// finder under the names their statement parsers use, and the C++ template,
// which lowers to its inner declaration with a "template" annotation. The
// passes themselves (guard-clause, if-neg-swap, return-if-fold, ternary→if)
// are the framework's, switched on in each FrontEnd.

#include "engine/usir/usir_node.h"
#include "frontends/conditional.h"
#include "frontends/front_end.h"

#include <optional>

namespace kestrany::frontends::conditional {

using frontends::findTernary;
using frontends::makeConditionalExpr;

// FrontEnd::lowerOwnDecl of C++: a TemplateDecl (the C++ front end's
// kTemplateClass) around its inner declaration, children[0], whose endLine is
// the header's last line. Other declarations are left to the shared table.
std::optional<UsirNode> lowerTemplateDecl(const FrontEnd& frontEnd, const ParsedDecl& declaration);

} // namespace kestrany::frontends::conditional
