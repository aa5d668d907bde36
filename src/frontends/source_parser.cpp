#include "frontends/source_parser.h"

#include "frontends/front_end.h"
#include "frontends/pooled.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kestrany::frontends {

namespace {

// Token texts are a few code units long: each is copied in at most two moves
// of a fixed size (overlapping for lengths between the sizes) rather than by
// a call to memmove per piece.
inline QChar* copyPiece(QStringView piece, QChar* out) {
    const char16_t* const in = piece.utf16();
    const auto n = static_cast<std::size_t>(piece.size());
    auto* const o = reinterpret_cast<char16_t*>(out);
    if (n >= 8) {
        if (n <= 16) {
            std::memcpy(o, in, 16);
            std::memcpy(o + n - 8, in + n - 8, 16);
        } else {
            std::memcpy(o, in, n * sizeof(char16_t));
        }
    } else if (n >= 4) {
        std::memcpy(o, in, 8);
        std::memcpy(o + n - 4, in + n - 4, 8);
    } else if (n >= 2) {
        std::memcpy(o, in, 4);
        std::memcpy(o + n - 2, in + n - 2, 4);
    } else if (n == 1) {
        o[0] = in[0];
    }
    return out + n;
}

} // namespace

QString toString(TokKind kind) {
    static const char* const names[] = {
        "arrow",    "bang",    "colon",    "coloncolon", "comma",    "dot",      "eof",    "eq",
        "fatarrow", "hash",    "ident",    "keyword",    "lbrace",   "lbracket", "lparen", "number",
        "op",       "other",   "question", "rbrace",     "rbracket", "rparen",   "semi",   "string",
        "at",       "newline", "indent",   "dedent",     "regex",    "lifetime",
    };
    // One name per member, in order, through the last one: a new kind needs
    // its name here, or printing it would read past the table.
    static_assert(std::size(names) == static_cast<std::size_t>(TokKind::lifetime) + 1);
    return QStringLiteral("_TokKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

SourceParser::SourceParser(const FrontEnd& frontEnd, TokenList tokens, int depth)
    : frontEnd_(&frontEnd), tokens_(std::move(tokens)), depth_(depth) {
    // Every scan stops at eof; a list without one gets it here.
    if (tokens_.empty() || tokens_.back().kind != TokKind::eof) {
        const int line = tokens_.empty() ? 1 : tokens_.back().line;
        tokens_.push_back({TokKind::eof, QStringView(), line});
    }
}

const SourceToken& SourceParser::tokenAt(int index) const {
    const int last = static_cast<int>(tokens_.size()) - 1;
    return tokens_[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

const SourceToken& SourceParser::peekToken(int offset) const {
    return tokenAt(position + offset);
}

void SourceParser::skipBalanced(TokKind open, TokKind close) {
    if (current().kind != open)
        return;
    int depth = 0;
    while (!atEof()) {
        const TokKind kind = current().kind;
        advance();
        if (kind == open) {
            ++depth;
        } else if (kind == close) {
            if (--depth == 0)
                return;
        }
    }
}

QString SourceParser::residueText(int from, int to) const {
    // The spans were recorded in token order and do not overlap. Two walks
    // over the runs of tokens between them: the first sizes the text, so
    // that the second appends without growing.
    const int begin = std::max(from, 0);
    const int end = std::min(to, static_cast<int>(tokens_.size()));
    const auto forEachPiece = [&](auto&& use) {
        const auto run = [&](int first, int last) {
            for (int i = first; i < last; ++i) {
                const QStringView piece = tokens_[static_cast<std::size_t>(i)].text;
                if (!piece.isEmpty())
                    use(piece);
            }
        };
        int i = begin;
        for (const auto& [first, last] : excluded_) {
            if (last <= i)
                continue;
            if (first >= end)
                break;
            if (first > i)
                run(i, first);
            i = std::max(i, last); // past the span in one step
        }
        if (i < end)
            run(i, end);
    };
    qsizetype length = 0;
    forEachPiece([&length](QStringView piece) { length += piece.size() + 1; });
    if (length == 0)
        return QString();
    // Written in place: appending piece by piece costs more than the copy.
    QString text(length - 1, Qt::Uninitialized);
    QChar* out = text.data();
    QChar* const first = out;
    forEachPiece([&out, first](QStringView piece) {
        if (out != first)
            *out++ = u' ';
        out = copyPiece(piece, out);
    });
    return text;
}

NestingGuard::NestingGuard(SourceParser& parser) : parser_(parser) {
    if (++parser_.depth_ > kMaxNestingDepth) {
        --parser_.depth_;
        throw ParseFailure("nesting too deep");
    }
}

QString joinNonEmptyTokenTexts(const TokenList& tokens, int from, int to) {
    QString text;
    for (int i = std::max(from, 0); i < std::min(to, static_cast<int>(tokens.size())); ++i) {
        const QStringView piece = tokens[static_cast<std::size_t>(i)].text;
        if (piece.isEmpty())
            continue;
        if (!text.isEmpty())
            text += u' ';
        text += piece;
    }
    return text;
}

namespace {

// The clamped range [from, to) of the parser's tokens and the length of its
// texts joined by single blanks (0 for an empty range).
struct JoinedRange {
    int from = 0;
    int to = 0;
    qsizetype length = 0;
};

JoinedRange joinedRange(const SourceParser& parser, int from, int to) {
    const int last = static_cast<int>(parser.tokens().size());
    JoinedRange range{std::max(from, 0), std::min(to, last), 0};
    if (range.from >= range.to)
        return range;
    range.length = range.to - range.from - 1;
    for (int i = range.from; i < range.to; ++i)
        range.length += parser.tokens()[static_cast<std::size_t>(i)].text.size();
    return range;
}

QChar* writeJoined(const SourceParser& parser, const JoinedRange& range, QChar* out) {
    for (int i = range.from; i < range.to; ++i) {
        if (i > range.from)
            *out++ = u' ';
        out = copyPiece(parser.tokens()[static_cast<std::size_t>(i)].text, out);
    }
    return out;
}

} // namespace

QString joinTokenTexts(const SourceParser& parser, int from, int to, int from2, int to2) {
    // Sized once and written in place: a signature per function, on every
    // declaration parse.
    const JoinedRange first = joinedRange(parser, from, to);
    const JoinedRange second = joinedRange(parser, from2, to2);
    const qsizetype gap = first.length > 0 ? 1 : 0;
    const qsizetype length = first.length + gap + second.length;
    if (length == 0)
        return QString();
    QString text(length, Qt::Uninitialized);
    QChar* out = writeJoined(parser, first, text.data());
    if (gap > 0)
        *out++ = u' ';
    writeJoined(parser, second, out);
    return text;
}

QString joinTokenTexts(const SourceParser& parser, int from, int to) {
    const int last = static_cast<int>(parser.tokens().size());
    to = std::min(to, last);
    from = std::max(from, 0);
    if (from >= to)
        return QString();
    qsizetype length = to - from - 1;
    for (int i = from; i < to; ++i)
        length += parser.tokens()[static_cast<std::size_t>(i)].text.size();
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = from; i < to; ++i) {
        if (i > from)
            *out++ = u' ';
        out = copyPiece(parser.tokens()[static_cast<std::size_t>(i)].text, out);
    }
    return text;
}

namespace {

bool isOpening(TokKind kind) {
    return kind == TokKind::lparen || kind == TokKind::lbracket || kind == TokKind::lbrace;
}

bool isClosing(TokKind kind) {
    return kind == TokKind::rparen || kind == TokKind::rbracket || kind == TokKind::rbrace;
}

// Whether tokens [from, to) are one operand, which a "!" before them negates
// as a whole: an atom (a name, a literal, a bracket group) with its prefix
// operators and its postfix parts (member access, calls, indexing, macro
// bangs, "?"). A binary operator between two parts means the "!" binds to the
// first part only: `!a && b` is `(!a) && b`, whose swapped if would be wrong.
// Unsure forms count as no operand, which only forgoes a rewrite.
bool isSingleOperand(const SourceParser& parser, int from, int to) {
    bool seenAtom = false;
    int i = from;
    while (i < to) {
        const SourceToken& token = parser.tokenAt(i);
        const TokKind kind = token.kind;
        if (isOpening(kind)) {
            int depth = 0;
            for (; i < to; ++i) {
                const TokKind inner = parser.tokenAt(i).kind;
                if (isOpening(inner))
                    ++depth;
                else if (isClosing(inner) && --depth == 0)
                    break;
            }
            if (i >= to)
                return false; // unbalanced
            seenAtom = true;
            ++i;
            continue;
        }
        switch (kind) {
        case TokKind::ident:
        case TokKind::number:
        case TokKind::string:
            seenAtom = true;
            break;
        case TokKind::keyword:
            if (seenAtom && (textIs(token.text, u"as") || textIs(token.text, u"instanceof") ||
                             textIs(token.text, u"in") || textIs(token.text, u"is")))
                return false;
            seenAtom = true;
            break;
        case TokKind::bang:
        case TokKind::dot:
        case TokKind::question:
            break;
        case TokKind::coloncolon:
            // A turbofish: `parse::<u8>()`.
            if (parser.tokenAt(i + 1).kind == TokKind::op &&
                textIs(parser.tokenAt(i + 1).text, u"<")) {
                int depth = 0;
                for (++i; i < to; ++i) {
                    const SourceToken& inner = parser.tokenAt(i);
                    if (inner.kind == TokKind::op && textIs(inner.text, u"<"))
                        ++depth;
                    else if (inner.kind == TokKind::op && textIs(inner.text, u">"))
                        --depth;
                    else if (inner.kind == TokKind::op && textIs(inner.text, u">>"))
                        depth -= 2;
                    if (depth <= 0)
                        break;
                }
                if (i >= to || depth < 0)
                    return false;
            }
            break;
        case TokKind::op:
            // Before the atom an operator is a prefix one (`!-a`, `!*p`);
            // after it only member access continues the operand.
            if (seenAtom && token.text != u"->" && token.text != u"?.")
                return false;
            break;
        default:
            // Assignments, commas, colons, arrows and anything unknown.
            return false;
        }
        ++i;
    }
    return seenAtom;
}

} // namespace

ParsedExpr makeExpr(const SourceParser& parser, int from, int to, int startLine, int endLine) {
    ParsedExpr expr{startLine, endLine, QString(), nullptr};
    if (from >= to)
        return expr;
    // A run of "!" nests one negated operand per mark; built from the inside
    // out so that no recursion follows the run.
    int bangs = 0;
    while (from + bangs < to && parser.tokenAt(from + bangs).kind == TokKind::bang)
        ++bangs;
    if (bangs == 0 || !isSingleOperand(parser, from + bangs, to)) {
        expr.text = joinTokenTexts(parser, from, to);
        return expr;
    }
    if (bangs > kMaxNestingDepth)
        throw ParseFailure("negation nested too deep");
    const auto lineAt = [&](int index) {
        return index < to ? parser.tokenAt(index).line : startLine;
    };
    std::shared_ptr<const ParsedExpr> inner;
    for (int i = bangs; i >= 0; --i) {
        const int begin = from + i;
        auto node = makePooled<ParsedExpr>();
        node->startLine = i == 0 ? startLine : lineAt(begin);
        node->endLine = endLine;
        node->text = joinTokenTexts(parser, begin, to);
        node->negated = inner;
        inner = std::move(node);
    }
    return *inner;
}

} // namespace kestrany::frontends
