/*
 * Turns a lowered tree or a list of parsed statements into one line of text that tests compare
 * with literals. The lowered form recurses through the children of a node. The parsed form
 * alternates between single statements and dumpList, which joins the statements of a block. No
 * state is kept between calls.
 */
#pragma once

// Readable one-line forms of parsed and lowered trees, so that tests state the
// expected shape as text.

#include "diff/usir/usir_node.h"
#include "frontends/parsed_model.h"

#include <QString>
#include <algorithm>

namespace kestrany::frontends::testing {

// kind=value[children] with lines as @start-end when `withLines`. The
// residue nodes ("usir.text") are left out: their own tests look at them.
inline QString dump(const UsirNode& node, bool withLines = false) {
    QString out = node.kind();
    if (node.value())
        out += u'=' + *node.value();
    if (withLines)
        out += QStringLiteral("@%1-%2").arg(node.startLine()).arg(node.endLine());
    // Brackets are written only if a child will be printed, so a node with nothing but residue
    // children reads like a leaf.
    const bool anyShown = std::any_of(node.children().begin(), node.children().end(),
                                      [](const UsirNode& c) { return c.kind() != u"usir.text"; });
    if (anyShown) {
        out += u'[';
        bool first = true;
        for (const UsirNode& child : node.children()) {
            if (child.kind() == u"usir.text")
                continue;
            if (!first)
                out += u' ';
            first = false;
            out += dump(child, withLines);
        }
        out += u']';
    }
    return out;
}

// Declared ahead because dumpList calls it, while its definition calls dumpList for blocks.
inline QString dump(const ParsedStmt& s);

inline QString dumpList(const StmtList& list) {
    QString out;
    for (const StmtPtr& s : list) {
        if (!out.isEmpty())
            out += u' ';
        out += dump(*s);
    }
    return out;
}

inline QString dump(const ParsedStmt& s) {
    const QString lines = QStringLiteral("@%1-%2").arg(s.startLine).arg(s.endLine);
    switch (s.kind) {
    case StmtKind::simple:
        return u'"' + s.text + u'"' + lines;
    case StmtKind::return_:
        return QStringLiteral("return") + (s.value ? u'(' + s.value->text + u')' : QString()) +
               lines;
    case StmtKind::while_:
        // The body is a block that prints its own braces, hence the doubled ones: while (busy)
        // wait(); gives while(busy)@1-1{{...}}.
        return QStringLiteral("while(") + s.condition.text + u')' + lines + u'{' + dump(*s.body) +
               u'}';
    case StmtKind::if_:
        return QStringLiteral("if(") + s.condition.text + u')' + lines + u'{' + dump(*s.body) +
               u'}' +
               (s.elseBranch ? QStringLiteral("else{") + dump(*s.elseBranch) + u'}' : QString());
    // A block shows no line range of its own; only the statements inside it do.
    case StmtKind::block:
        return u'{' + dumpList(s.statements) + u'}';
    }
    return {};
}

} // namespace kestrany::frontends::testing
