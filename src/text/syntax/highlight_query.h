#pragma once

// A grammar's highlight query, compiled once and then shared read-only between
// threads, and the step from a parse tree to the highlighter's node tree.

#include "text/syntax/highlight.h"

#include <tree_sitter/api.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany::syntax {

struct QueryPredicate;

class HighlightQuery {
  public:
    // None when the query does not compile for the grammar (a node type or field
    // the grammar lacks, a syntax error); error then says where and why.
    static std::unique_ptr<HighlightQuery> compile(const TSLanguage* language, const char* source,
                                                   std::size_t length, QString* error = nullptr);
    ~HighlightQuery();
    HighlightQuery(const HighlightQuery&) = delete;
    HighlightQuery& operator=(const HighlightQuery&) = delete;

    const TSLanguage* language() const { return language_; }

    // The node tree of text, whose parse tree has the given root. The text must
    // be the one parsed (as UTF-16): node offsets index into it.
    QList<HighlightNode> highlight(TSNode root, const QString& text) const;
    // The node tree of the code units [from, to) of text alone: the query runs
    // over that range only, and nodes reaching beyond it are cut at its ends.
    // Joining the values gives back text.mid(from, to - from), and the pieces
    // are those the whole text gives for that range.
    QList<HighlightNode> highlightRange(TSNode root, const QString& text, std::uint32_t from,
                                        std::uint32_t to) const;

  private:
    HighlightQuery(const TSLanguage* language, TSQuery* query);
    bool satisfiesPredicates(const TSQueryMatch& match, const QString& text) const;

    const TSLanguage* language_;
    TSQuery* query_;
    std::vector<std::vector<QueryPredicate>> predicates_; // by pattern index
    std::vector<std::optional<QString>> classes_;         // by capture index
    std::vector<bool> markers_;                           // by capture index
};

// Parses text with the query's grammar and builds its node tree; none when the
// parser refuses the grammar or gives no tree. Each call has its own parser.
std::optional<QList<HighlightNode>> highlightWithQuery(const QString& text,
                                                       const HighlightQuery& query);

// Parses text (as UTF-16) with the query's grammar; null when the parser refuses
// the grammar or gives no tree. The caller owns the tree (ts_tree_delete).
TSTree* parseForHighlight(const QString& text, const HighlightQuery& query);

} // namespace kestrany::syntax
