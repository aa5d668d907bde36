#pragma once

// The conditional operator «c ? a : b» of the languages that have one, found
// once, on the tokens, when the expression is made: the expression then holds
// its condition, then-part and else-part, which the lowering turns into an if
// node ("ternary→if") without reading the text again.

#include "frontends/parsed_model.h"
#include "frontends/source_parser.h"
#include "frontends/source_token.h"

#include <optional>
#include <utility>

namespace kestrany::frontends {

// The indexes of the top-level "?" and its ":" in tokens [from, to): both
// count only outside brackets and only as `question` and `colon` tokens, and
// a "?" nested in the then-part pairs with the first ":" after it. A closing
// bracket that closes nothing in the range leaves the rest of it inside one,
// so that nothing after it splits.
std::optional<std::pair<int, int>> findTernary(const TokenList& tokens, int from, int to);

// makeExpr, except that a range holding a top-level conditional becomes a
// conditional: no negated operand (its "!" belongs to the condition), and the
// three parts, each made the same way (so nested conditionals nest), on the
// lines of their own tokens. Throws ParseFailure for a chain of conditionals
// nested past kMaxNestingDepth.
ParsedExpr makeConditionalExpr(const SourceParser& parser, int from, int to, int startLine,
                               int endLine);

} // namespace kestrany::frontends
