#include "frontends/c/template_lowering.h"

#include "frontends/c/c_front_end.h"

namespace kestrany::frontends::c {

using namespace Qt::StringLiterals;

std::optional<UsirNode> lowerTemplateDecl(const FrontEnd& frontEnd, const ParsedDecl& d) {
    if (d.cls != kTemplateClass)
        return std::nullopt;
    if (d.children.empty())
        return UsirNode(u"usir.other"_s, d.startLine - 1, d.endLine - 1);
    const UsirNode inner = lowerDecl(frontEnd, *d.children.front());
    std::vector<UsirNode> children;
    children.reserve(inner.children().size() + 2);
    const UsirNode annotation(u"usir.annotation"_s, d.startLine - 1, d.endLine - 1, u"template"_s);
    std::optional<UsirNode> residue;
    // The header's own text (parameters, requires clauses) is in the residue.
    if (!d.residue.isEmpty())
        residue = UsirNode(u"usir.text"_s, d.startLine - 1, d.endLine - 1, d.residue);
    bool placed = false;
    const auto place = [&] {
        children.push_back(annotation);
        if (residue)
            children.push_back(*residue);
        placed = true;
    };
    // Right after the name when the inner node begins with one, else first.
    for (const UsirNode& child : inner.children()) {
        if (!placed && children.empty() && child.kind() == u"usir.name") {
            children.push_back(child);
            place();
            continue;
        }
        if (!placed)
            place();
        children.push_back(child);
    }
    // Reached with placed still false when the inner node has no children at all.
    if (!placed)
        place();
    // Kind, lines, value and attributes are the inner node's, so the header's lines survive just
    // on the annotation and the residue text.
    return UsirNode(inner.kind(), inner.startLine(), inner.endLine(), inner.value(),
                    std::move(children), inner.attributes());
}

bool readsTemplateChildNodes(const ParsedDecl& declaration) {
    return declaration.cls == kTemplateClass;
}

} // namespace kestrany::frontends::c
