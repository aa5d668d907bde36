#pragma once

// The C++ template, which lowers to its inner declaration with a "template"
// annotation. Everything else of the C family's lowering is the framework's.

#include "diff/usir/usir_node.h"
#include "frontends/front_end.h"

#include <optional>

namespace kestrany::frontends::c {

// FrontEnd::lowerOwnDecl of C++: a TemplateDecl (the C++ front end's
// kTemplateClass) around its inner declaration, children[0], whose endLine is
// the header's last line. Other declarations are left to the shared table.
std::optional<UsirNode> lowerTemplateDecl(const FrontEnd& frontEnd, const ParsedDecl& declaration);
// FrontEnd::readsChildNodes of C++: a template reads its inner declaration's.
bool readsTemplateChildNodes(const ParsedDecl& declaration);

} // namespace kestrany::frontends::c
