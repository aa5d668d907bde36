/*
 * Splits Python source into tokens by pairing a shared lexer core with a layout loop written here.
 * The core holds the position, line count, bracket depth and token list; the loop adds the
 * start-of-line flag and a stack of open indentation widths. At the start of a logical line the
 * leading blanks are measured and compared with that stack, then one rule at a time reads the rest
 * until a line feed at depth zero sets the flag again. At the end of the text the last line and
 * the open blocks are closed before the eof token.
 */
#include "frontends/python/python_front_end.h"

#include "frontends/lexer_core.h"

#include <iterator>
#include <span>
#include <string_view>

// Python text to tokens, with the layout made visible: a newline token ends
// every logical line, indent and dedent tokens mark where the indentation of
// a line grows or shrinks. Blank and comment-only lines give nothing; inside
// brackets and after a backslash the logical line goes on. Never fails.

namespace kestrany::frontends {

namespace {

using python::kAt;
using python::kDedent;
using python::kIndent;
using python::kNewline;

// ASCII digits alone count, so a digit of another script does not take the number branch of
// mainRule.
bool isDigit(char16_t u) {
    return u >= u'0' && u <= u'9';
}

// Words such as match and case are absent, so isPythonKeyword answers false for them. The count
// asserted below has to change along with the list.
constexpr std::u16string_view kKeywords[] = {
    u"def",   u"class", u"import", u"from",    u"return",   u"if",       u"elif",
    u"else",  u"for",   u"while",  u"in",      u"not",      u"and",      u"or",
    u"is",    u"None",  u"True",   u"False",   u"break",    u"continue", u"pass",
    u"raise", u"try",   u"except", u"finally", u"with",     u"as",       u"lambda",
    u"yield", u"async", u"await",  u"global",  u"nonlocal", u"del",      u"assert",
};
static_assert(std::size(kKeywords) == 35);

// Strings, numbers, words and punctuation come from the lexer core; the layout
// is this file's own loop.
const lexer::LexerTable& pythonTable() {
    // Built on the first call and then shared by the tokenizers and isPythonKeyword. The comment
    // rules stay empty because skipComment handles "#". Where one spelling begins another, the
    // longer stands first: the triple quotes before the single ones, "..." before ".", "==" before
    // "=". The third value of a bracket entry is its change to the depth that mainRule checks at a
    // line feed.
    static const lexer::LexerTable table(lexer::LexerRules{
        .nonAsciiWords = true,
        .keywords = {std::begin(kKeywords), std::end(kKeywords)},
        .lineComment = {},
        .blockOpen = {},
        .blockClose = {},
        .strings =
            {
                {.open = u"\"\"\"", .close = u"\"\"\"", .multiLine = true},
                {.open = u"'\'\'", .close = u"'\'\'", .multiLine = true},
                // Left open at a line feed, which is then read as usual.
                {.open = u"\"", .close = u"\""},
                {.open = u"'", .close = u"'"},
            },
        .stringPrefixLetters = u"bBfFrRuU",
        .maxStringPrefix = 2,
        .numbers =
            {
                .radixLetters = u"xXob",
                .radixBody = lexer::NumberRules::RadixBody::wordParts,
                .separators = true,
                .fractionNeedsDigit = false,
            },
        .punctuation =
            {
                {u"!!", TokKind::op},
                {u"!=", TokKind::op},
                {u"!", TokKind::op},
                {u"%%", TokKind::op},
                {u"%=", TokKind::op},
                {u"%", TokKind::op},
                {u"&&", TokKind::op},
                {u"&=", TokKind::op},
                {u"&", TokKind::op},
                {u"**", TokKind::op},
                {u"*=", TokKind::op},
                {u"*", TokKind::op},
                {u"++", TokKind::op},
                {u"+=", TokKind::op},
                {u"+", TokKind::op},
                {u"//", TokKind::op},
                {u"/=", TokKind::op},
                {u"/", TokKind::op},
                {u"^^", TokKind::op},
                {u"^=", TokKind::op},
                {u"^", TokKind::op},
                {u"~~", TokKind::op},
                {u"~=", TokKind::op},
                {u"~", TokKind::op},
                {u"||", TokKind::op},
                {u"|=", TokKind::op},
                {u"|", TokKind::op},
                {u"->", TokKind::op},
                {u"-=", TokKind::op},
                {u"-", TokKind::op},
                {u"<<", TokKind::op},
                {u"<=", TokKind::op},
                {u"<", TokKind::op},
                {u">>", TokKind::op},
                {u">=", TokKind::op},
                {u">", TokKind::op},
                {u"==", TokKind::op},
                {u"=", TokKind::eq},
                {u"...", TokKind::op},
                {u".", TokKind::dot},
                {u"@", kAt},
                {u",", TokKind::comma},
                // The walrus is an operator: read as ":" it would end a header.
                {u":=", TokKind::op},
                {u":", TokKind::colon},
                // One kind-blind depth: any closing bracket lowers it.
                {u"(", TokKind::lparen, 1},
                {u"[", TokKind::lbracket, 1},
                {u"{", TokKind::lbrace, 1},
                {u")", TokKind::rparen, -1},
                {u"]", TokKind::rbracket, -1},
                {u"}", TokKind::rbrace, -1},
            },
    });
    return table;
}

// A tab moves the width to the next multiple of this.
constexpr int kTabWidth = 8;

// Holds the state for one text, so tokenizePython makes a fresh object for each call. Every width
// pushed on the stack gives an indent token and every width popped gives a dedent, which keeps the
// two balanced by the time run ends.
class PythonTokenizer {
  public:
    explicit PythonTokenizer(const QString& text) : lx_(pythonTable(), text) {}

    TokenList run() {
        while (lx_.position() < lx_.size()) {
            // Until the flag is cleared, each round starts by measuring. A false result means that
            // a blank line, a carriage return or a comment was stepped over, and the size must be
            // checked again before reading on.
            if (lineStart_ && !measureLineStart())
                continue;
            if (lx_.position() >= lx_.size())
                break;
            mainRule();
        }
        const std::span<const SourceToken> tokens = lx_.tokens();
        // Text that ends without a line feed still gets its newline token: "x" gives a word, a
        // newline and eof. Text with no tokens, such as a lone comment, gives eof alone.
        if (!tokens.empty() && tokens.back().kind != kNewline)
            lx_.pushFixed(kNewline, QStringView(), lx_.line());
        // The bottom entry of the stack is no block, so it stays and gives no dedent. With widths
        // 0, 4 and 8 open, two dedents come out here, after the last newline and before eof.
        while (indents_.size() > 1) {
            indents_.pop_back();
            lx_.pushFixed(kDedent, QStringView(), lx_.line());
        }
        lx_.pushFixed(TokKind::eof, QStringView(), lx_.line());
        return lx_.take();
    }

  private:
    // The indentation of a line; false when the line turned out blank (or a
    // carriage return restarted the measurement) and the loop must come back.
    bool measureLineStart() {
        const qsizetype n = lx_.size();
        qsizetype i = lx_.position();
        int width = 0;
        while (i < n) {
            const char16_t c = lx_.unit(i);
            if (c == u' ') {
                ++width;
            } else if (c == u'\t') {
                // From width 3 a tab adds 8 - 3 = 5 and reaches 8; from width 8 it adds a full 8
                // and reaches 16.
                width += kTabWidth - width % kTabWidth;
            } else {
                break;
            }
            ++i;
        }
        lx_.setPosition(i);
        // Trailing blanks at the end of the text must not open or close a block, so the stack is
        // left alone; run sees the end and leaves its loop.
        if (i >= n)
            return true;
        const char16_t c = lx_.unit(i);
        if (c == u'\n') {
            lx_.addLines(1);
            lx_.setPosition(i + 1);
            return false;
        }
        // The flag stays set, so in a blank line ending in CR LF the next round meets the line
        // feed and counts it.
        if (c == u'\r') {
            lx_.setPosition(i + 1);
            return false;
        }
        if (c == u'#') {
            skipComment();
            return false;
        }
        // Reached when the line has real content, so the indent and dedent tokens come before its
        // first token.
        trackIndentation(width);
        lineStart_ = false;
        return true;
    }

    // Stops on the line feed without taking it: after code it must still end the logical line, and
    // on a comment-only line measureLineStart must still count it.
    void skipComment() {
        qsizetype i = lx_.position();
        while (i < lx_.size() && lx_.unit(i) != u'\n')
            ++i;
        lx_.setPosition(i);
    }

    // A deeper line opens one block, however many columns it adds; a shallower one may close
    // several. With widths 0, 4 and 12 open, a line at 8 pops 12, gives one dedent, and then
    // raises the 4 to 8. The stack is then 0 and 8, so a following line at 8 changes nothing.
    void trackIndentation(int width) {
        if (width > indents_.back()) {
            indents_.push_back(width);
            lx_.pushFixed(kIndent, QStringView(), lx_.line());
            return;
        }
        while (indents_.size() > 1 && width < indents_.back()) {
            indents_.pop_back();
            lx_.pushFixed(kDedent, QStringView(), lx_.line());
        }
        // Less indented than the block it left, more than the level below.
        if (width > indents_.back())
            indents_.back() = width;
    }

    // Reads one piece from inside a line. The string test comes before the word test because a
    // string prefix is made of letters: when lexString declines, a letter that merely looked like
    // a prefix falls through and is read as a word.
    void mainRule() {
        const qsizetype i = lx_.position();
        const char16_t c = lx_.unit(i);
        if (c == u'\n') {
            // Inside brackets the line feed gives no token and leaves the flag clear, so the next
            // line's indentation is not measured. The newline token is pushed before the count
            // goes up and so carries the number of the line it ends.
            if (lx_.depth() == 0) {
                lx_.pushFixed(kNewline, QStringView(), lx_.line());
                lineStart_ = true;
            }
            lx_.addLines(1);
            lx_.setPosition(i + 1);
        } else if (c == u'\t' || c == u'\r' || c == u' ') {
            lx_.setPosition(i + 1);
        } else if (c == u'#') {
            skipComment();
        } else if (c == u'\\') {
            continuation();
        } else if (lx_.mayStartString(c) && lx_.lexString()) {
            // taken
        } else if (lx_.isWordStart(c)) {
            lx_.lexWord();
        } else if (isDigit(c)) {
            lx_.lexNumber();
        } else {
            lx_.lexPunctuation();
        }
    }

    void continuation() {
        const qsizetype n = lx_.size();
        // Blanks and a carriage return between the backslash and the line feed are allowed. Taking
        // the line feed here keeps mainRule from ending the logical line, while addLines keeps
        // later line numbers right. With no line feed there, just the backslash and what was
        // stepped over are dropped.
        qsizetype i = lx_.position() + 1;
        while (i < n && (lx_.unit(i) == u' ' || lx_.unit(i) == u'\t'))
            ++i;
        if (i < n && lx_.unit(i) == u'\r')
            ++i;
        if (i < n && lx_.unit(i) == u'\n') {
            ++i;
            lx_.addLines(1);
        }
        lx_.setPosition(i);
    }

    lexer::Lexer lx_;
    bool lineStart_ = true;
    // Widths of the open blocks, outermost first. It is never empty, which the calls to back()
    // rely on.
    std::vector<int> indents_{0};
};

} // namespace

bool isPythonKeyword(QStringView word) {
    return pythonTable().isKeyword(word);
}

TokenList tokenizePython(const QString& text) {
    return PythonTokenizer(text).run();
}

namespace python {

// The four layout and decorator kinds are tested here first; other kinds get the shared name from
// toString.
QString tokKindName(TokKind kind) {
    if (kind == kAt)
        return QStringLiteral("_TokKind.at");
    if (kind == kNewline)
        return QStringLiteral("_TokKind.newline");
    if (kind == kIndent)
        return QStringLiteral("_TokKind.indent");
    if (kind == kDedent)
        return QStringLiteral("_TokKind.dedent");
    return toString(kind);
}

} // namespace python

} // namespace kestrany::frontends
