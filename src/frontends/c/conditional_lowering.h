#pragma once

// The lowering and normalisation that the C family and Dart share on top of
// the framework's: conditional expressions ("c ? a : b") become if nodes
// ("ternary→if"), an if whose two branches only return folds into one
// conditional return ("return-if-fold"), and C++ templates add an annotation.
//
// The framework's ParsedExpr holds no conditional parts, so the split is found
// again at lowering time by re-tokenizing the expression's text (its token
// texts joined by blanks, which the tokenizers read back into the same tokens).
// The parts then carry the lines of the whole expression; lines do not enter
// structural hashes. A folded return keeps its parts as statements instead (see
// makeFoldedReturn), so they keep their own lines.

#include "engine/usir/usir_node.h"
#include "frontends/front_end.h"

#include <optional>
#include <utility>

namespace kestrany::frontends::conditional {

struct LoweringOptions {
    // Reads an expression's text back into tokens.
    TokenList (*tokenize)(const QString& text) = nullptr;
    bool guardClause = false;
    bool negatedIfSwap = false;
    // The declaration class that stands for a template around children[0]
    // (its endLine is the template header's last line); none without templates.
    std::optional<DeclClass> templateClass;
};

// The indexes of the top-level "?" and its ":" in tokens [from, to): "?" and
// ":" count only outside brackets and only as `question` and `colon` tokens.
std::optional<std::pair<int, int>> findTernary(const TokenList& tokens, int from, int to);

// makeExpr, except that a range holding a top-level conditional has no
// negated operand (its "!" belongs to the condition only).
ParsedExpr makeConditionalExpr(const SourceParser& parser, int from, int to, int startLine,
                               int endLine);

// Tokenize, parse the declarations with the framework's loop and give-up rule,
// lower with the rules above. No tree on any failure.
std::optional<UsirNode> parseAndLower(const FrontEnd& frontEnd, const LoweringOptions& options,
                                      const QString& text);

UsirNode lowerFile(const FrontEnd& frontEnd, const LoweringOptions& options,
                   const DeclList& declarations, int lineCount);

} // namespace kestrany::frontends::conditional
