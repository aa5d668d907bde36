/*
 * Builds expression nodes from a token range, splitting it at its outermost conditional operator.
 * makeConditionalExpr starts makeAt at depth 0; makeAt asks findTernary for the "?" and its ":"
 * and calls itself on the three parts until a part has no split and becomes a plain expression.
 * Ranges are half-open token indexes throughout.
 */
#include "frontends/conditional.h"
#include "frontends/pooled.h"

#include <algorithm>

namespace kestrany::frontends {

namespace {

ParsedExpr makeAt(const SourceParser& parser, int from, int to, int startLine, int endLine,
                  int depth) {
    const std::optional<std::pair<int, int>> split = findTernary(parser.tokens(), from, to);
    if (!split)
        return makeExpr(parser, from, to, startLine, endLine);
    // A chain «a ? b : c ? d : ...» nests one level per link.
    if (depth > kMaxNestingDepth)
        throw ParseFailure("conditional expressions nested too deep");
    const auto [question, colon] = *split;
    const auto lineAt = [&parser](int index) { return parser.tokenAt(index).line; };
    // An empty part has no token to take a line from, so a neighbour stands in: in "a ?: b" the
    // middle part gets the line of the "?".
    const int conditionEnd = question > from ? lineAt(question - 1) : startLine;
    const int thenStart = question + 1 < colon ? lineAt(question + 1) : lineAt(question);
    const int thenEnd = question + 1 < colon ? lineAt(colon - 1) : thenStart;
    const int elseStart = colon + 1 < to ? lineAt(colon + 1) : lineAt(colon);
    ParsedExpr e;
    e.startLine = startLine;
    e.endLine = endLine;
    e.text = joinTokenTexts(parser, from, to);
    e.condition = makePooled<const ParsedExpr>(
        makeAt(parser, from, question, startLine, conditionEnd, depth + 1));
    e.thenPart = makePooled<const ParsedExpr>(
        makeAt(parser, question + 1, colon, thenStart, thenEnd, depth + 1));
    e.elsePart =
        makePooled<const ParsedExpr>(makeAt(parser, colon + 1, to, elseStart, endLine, depth + 1));
    return e;
}

} // namespace

// Returns the first "?" outside brackets and the ":" that belongs to it. In "a ? b ? c : d : e"
// the "?" at index 3 raises open to 1, the ":" at 5 lowers it to 0, and the ":" at 7 completes the
// pair (1, 7).
std::optional<std::pair<int, int>> findTernary(const TokenList& tokens, int from, int to) {
    to = std::min(to, static_cast<int>(tokens.size()));
    int depth = 0;
    int question = -1;
    int open = 0; // "?"s after the first still waiting for their ":"
    for (int i = std::max(from, 0); i < to; ++i) {
        switch (tokens[static_cast<std::size_t>(i)].kind) {
        case TokKind::lparen:
        case TokKind::lbracket:
        case TokKind::lbrace:
            ++depth;
            break;
        case TokKind::rparen:
        case TokKind::rbracket:
        case TokKind::rbrace:
            --depth;
            break;
        case TokKind::question:
            if (depth != 0)
                break;
            if (question < 0)
                question = i;
            else
                ++open;
            break;
        case TokKind::colon:
            // A colon inside brackets, or ahead of the first "?", belongs to some other construct
            // and must not be paired.
            if (depth != 0 || question < 0)
                break;
            if (open == 0)
                return std::make_pair(question, i);
            --open;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

ParsedExpr makeConditionalExpr(const SourceParser& parser, int from, int to, int startLine,
                               int endLine) {
    return makeAt(parser, from, to, startLine, endLine, 0);
}

} // namespace kestrany::frontends
