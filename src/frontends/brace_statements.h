#pragma once

// The statement parser of the languages whose bodies are brace blocks (C and
// C++, Java, TypeScript and JavaScript, Dart, Go). They share one grammar of
// blocks, ifs, loops (every loop becomes a WhileStmt), returns and statements
// kept whole as text; a StatementTable says where a language departs from it.
//
// Every token of a statement reaches the tree: a loop's header is its
// condition. The equivalences that the model keeps on purpose are a C-style
// for with neither init nor step, whose condition is its middle clause (so
// `for (; c; )` is `while (c)` and `for (;;)` is `while (true)`), the braces a
// branch or body may omit, and the ";" tokens that only separate statements.

#include "frontends/parsed_model.h"
#include "frontends/source_parser.h"

#include <QStringView>
#include <span>

namespace kestrany::frontends::brace {

// A token that, standing at bracket depth 0 in a for header before any ";",
// marks the loop as one over a collection, with the rule it records.
struct ForMarker {
    TokKind kind = TokKind::keyword;
    QStringView text; // empty: any token of that kind
    QStringView rule;
};

struct StatementTable {
    // The expression of tokens [from, to): a condition or a returned value.
    ParsedExpr (*makeCondition)(const SourceParser& parser, int from, int to, int startLine,
                                int endLine) = &makeExpr;
    // A statement form of the language's own, tried first; nullptr when the
    // current token begins none.
    StmtPtr (*ownStatement)(SourceParser& parser) = nullptr;

    // Keywords whose statement is kept whole as text ("break", "switch" ...).
    std::span<const QStringView> keptWholeKeywords;
    // Such a statement also ends with its first brace group.
    bool keptWholeEndsAtBraceGroup = true;
    // Such a statement skips a "[" group whole; otherwise "[" is a plain token.
    bool keptWholeSkipsBrackets = false;
    // A simple statement counts all three kinds of bracket on one depth, so
    // that a ")" or "]" closing nothing ends it; otherwise only braces are
    // counted and "(" and "[" groups are skipped whole.
    bool simpleCountsEveryBracket = false;

    // The language has `while` and `do ... while` loops.
    bool whileAndDoLoops = true;
    // Headers are not parenthesised: an if or for header runs to the "{" of
    // its body, bodies and branches are blocks (or nothing), and an if header
    // may begin with an init statement ended by ";".
    bool bareHeaders = false;
    // ";" between the statements of a list or block makes no statement (it
    // still does as the body of a loop or a branch).
    bool semicolonsSeparate = false;
    // A return right before "}" or the end has no value.
    bool returnStopsAtBrace = false;
    // A return's last line is that of its ";", else that of its value.
    bool returnEndsOnSemicolon = true;

    // "if-noblock" is recorded for an `else if` too (its if is a branch
    // without braces); otherwise an `else if` stays unwrapped.
    bool wrapsElseIf = true;
    // A while loop whose body has no braces records "while-noblock".
    bool whileNoBlockRule = true;
    // The parser itself swaps an if on a negated condition ("if-neg-swap").
    bool swapsNegatedIf = false;
    // `for await (...)`.
    bool forAwait = false;

    std::span<const ForMarker> forMarkers;
    // The bracket depth of the marker search counts braces too.
    bool forMarkersCountBraces = true;
    // The rule of a for loop that no marker decides.
    QStringView forRule;
};

// One statement at the position; nullptr only at eof.
StmtPtr parseStatement(SourceParser& parser, const StatementTable& table);

// One statement of a statement list or block: the language's
// FrontEnd::parseStatement, through which the framework's statement list and
// block loops reach the table. With `semicolonsSeparate` the ";" tokens before
// the statement are stepped over; when nothing but they stand before a
// closing bracket, the position is left where it was, so that those loops step
// one token on (and a block still ends at its "}").
StmtPtr parseListStatement(SourceParser& parser, const StatementTable& table);

// An expression up to a ";" or "," outside brackets, or a closing bracket
// that closes nothing.
ParsedExpr parseExprToTerminator(SourceParser& parser, const StatementTable& table);

} // namespace kestrany::frontends::brace
