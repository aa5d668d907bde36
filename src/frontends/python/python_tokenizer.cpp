#include "frontends/python/python_front_end.h"

#include <iterator>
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

bool isAsciiLetter(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
bool isDigit(char16_t u) {
    return u >= u'0' && u <= u'9';
}
bool isWordStart(char16_t u) {
    return isAsciiLetter(u) || u == u'_' || u >= 128;
}
bool isWordPart(char16_t u) {
    return isWordStart(u) || isDigit(u);
}
bool isPrefixLetter(char16_t u) {
    switch (u) {
    case u'b':
    case u'B':
    case u'f':
    case u'F':
    case u'r':
    case u'R':
    case u'u':
    case u'U':
        return true;
    default:
        return false;
    }
}

// A tab moves the width to the next multiple of this.
constexpr int kTabWidth = 8;

class PythonTokenizer {
  public:
    explicit PythonTokenizer(const QString& text) : text_(text), n_(text.size()) {
        tokens_.reserve(static_cast<std::size_t>(n_ / 4 + 1));
    }

    TokenList run() {
        while (i_ < n_) {
            if (lineStart_ && !measureLineStart())
                continue;
            if (i_ >= n_)
                break;
            mainRule();
        }
        if (!tokens_.empty() && tokens_.back().kind != kNewline)
            tokens_.push_back({kNewline, QStringView(), line_});
        while (indents_.size() > 1) {
            indents_.pop_back();
            tokens_.push_back({kDedent, QStringView(), line_});
        }
        tokens_.push_back({TokKind::eof, QStringView(), line_});
        return std::move(tokens_);
    }

  private:
    char16_t at(qsizetype offset) const {
        const qsizetype j = i_ + offset;
        return j < n_ ? text_[j].unicode() : u'\0';
    }

    void push(TokKind kind, qsizetype start, qsizetype end, int line) {
        tokens_.push_back({kind, QStringView(text_).sliced(start, end - start), line});
    }

    // The indentation of a line; false when the line turned out blank (or a
    // carriage return restarted the measurement) and the loop must come back.
    bool measureLineStart() {
        int width = 0;
        while (i_ < n_) {
            const char16_t c = text_[i_].unicode();
            if (c == u' ') {
                ++width;
            } else if (c == u'\t') {
                width += kTabWidth - width % kTabWidth;
            } else {
                break;
            }
            ++i_;
        }
        if (i_ >= n_)
            return true;
        const char16_t c = text_[i_].unicode();
        if (c == u'\n') {
            ++line_;
            ++i_;
            return false;
        }
        if (c == u'\r') {
            ++i_;
            return false;
        }
        if (c == u'#') {
            while (i_ < n_ && text_[i_] != u'\n')
                ++i_;
            return false;
        }
        trackIndentation(width);
        lineStart_ = false;
        return true;
    }

    void trackIndentation(int width) {
        if (width > indents_.back()) {
            indents_.push_back(width);
            tokens_.push_back({kIndent, QStringView(), line_});
            return;
        }
        while (indents_.size() > 1 && width < indents_.back()) {
            indents_.pop_back();
            tokens_.push_back({kDedent, QStringView(), line_});
        }
        // Less indented than the block it left, more than the level below.
        if (width > indents_.back())
            indents_.back() = width;
    }

    void mainRule() {
        const char16_t c = text_[i_].unicode();
        if (c == u'\n') {
            if (depth_ == 0) {
                tokens_.push_back({kNewline, QStringView(), line_});
                lineStart_ = true;
            }
            ++line_;
            ++i_;
        } else if (c == u'\t' || c == u'\r' || c == u' ') {
            ++i_;
        } else if (c == u'#') {
            while (i_ < n_ && text_[i_] != u'\n')
                ++i_;
        } else if (c == u'\\') {
            continuation();
        } else if (const int prefix = stringPrefixLength(); prefix >= 0) {
            string(prefix);
        } else if (isWordStart(c)) {
            word();
        } else if (isDigit(c)) {
            number();
        } else {
            punctuation(c);
        }
    }

    void continuation() {
        ++i_;
        while (i_ < n_ && (text_[i_] == u' ' || text_[i_] == u'\t'))
            ++i_;
        if (i_ < n_ && text_[i_] == u'\r')
            ++i_;
        if (i_ < n_ && text_[i_] == u'\n') {
            ++i_;
            ++line_;
        }
    }

    // Up to two prefix letters before a quote; -1 when no string starts here.
    int stringPrefixLength() const {
        for (int k = 0; k <= 2; ++k) {
            const char16_t c = at(k);
            if (c == u'"' || c == u'\'')
                return k;
            if (k == 2 || !isPrefixLetter(c))
                return -1;
        }
        return -1;
    }

    void string(int prefix) {
        const qsizetype start = i_;
        const int line = line_;
        const qsizetype q = i_ + prefix;
        const char16_t quote = text_[q].unicode();
        qsizetype j;
        if (q + 2 < n_ && text_[q + 1] == quote && text_[q + 2] == quote) {
            j = q + 3;
            qsizetype end = n_;
            while (j < n_) {
                const char16_t c = text_[j].unicode();
                if (c == u'\\' && j + 1 < n_) {
                    if (text_[j + 1] == u'\n')
                        ++line_;
                    j += 2;
                    continue;
                }
                if (c == quote && j + 2 < n_ && text_[j + 1] == quote && text_[j + 2] == quote) {
                    end = j + 3;
                    break;
                }
                if (c == u'\n')
                    ++line_;
                ++j;
            }
            j = end;
        } else {
            j = q + 1;
            while (j < n_) {
                const char16_t c = text_[j].unicode();
                if (c == quote) {
                    ++j;
                    break;
                }
                if (c == u'\n')
                    break; // left open; the line feed is read as usual
                if (c == u'\\' && j + 1 < n_) {
                    if (text_[j + 1] == u'\n')
                        ++line_;
                    j += 2;
                    continue;
                }
                ++j;
            }
        }
        push(TokKind::string, start, j, line);
        i_ = j;
    }

    void word() {
        const qsizetype start = i_;
        while (i_ < n_ && isWordPart(text_[i_].unicode()))
            ++i_;
        const QStringView w = QStringView(text_).sliced(start, i_ - start);
        tokens_.push_back({isPythonKeyword(w) ? TokKind::keyword : TokKind::ident, w, line_});
    }

    void skipDigits(bool underscores) {
        while (i_ < n_ && (isDigit(text_[i_].unicode()) || (underscores && text_[i_] == u'_')))
            ++i_;
    }

    void number() {
        const qsizetype start = i_;
        const char16_t second = at(1);
        if (text_[i_] == u'0' &&
            (second == u'x' || second == u'X' || second == u'o' || second == u'b')) {
            i_ += 2;
            while (i_ < n_ && isWordPart(text_[i_].unicode()))
                ++i_;
        } else {
            skipDigits(true);
            if (i_ < n_ && text_[i_] == u'.') {
                ++i_;
                skipDigits(true);
            }
            if (i_ < n_ && (text_[i_] == u'e' || text_[i_] == u'E')) {
                ++i_;
                if (i_ < n_ && (text_[i_] == u'+' || text_[i_] == u'-'))
                    ++i_;
                skipDigits(false);
            }
        }
        push(TokKind::number, start, i_, line_);
    }

    void emit(TokKind kind, qsizetype length) {
        push(kind, i_, i_ + length, line_);
        i_ += length;
    }

    void punctuation(char16_t c) {
        const char16_t next = at(1);
        switch (c) {
        case u'!':
        case u'%':
        case u'&':
        case u'*':
        case u'+':
        case u'/':
        case u'^':
        case u'~':
        case u'|':
            return emit(TokKind::op, next == c || next == u'=' ? 2 : 1);
        case u'-':
            return emit(TokKind::op, next == u'>' || next == u'=' ? 2 : 1);
        case u'<':
        case u'>':
            return emit(TokKind::op, next == c || next == u'=' ? 2 : 1);
        case u'=':
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::eq, 1);
        case u'.':
            if (next == u'.' && at(2) == u'.')
                return emit(TokKind::op, 3);
            return emit(TokKind::dot, 1);
        case u'@':
            return emit(kAt, 1);
        case u'(':
            ++depth_;
            return emit(TokKind::lparen, 1);
        case u'[':
            ++depth_;
            return emit(TokKind::lbracket, 1);
        case u'{':
            ++depth_;
            return emit(TokKind::lbrace, 1);
        case u')':
        case u']':
        case u'}':
            // One kind-blind depth: any closing bracket lowers it.
            if (depth_ > 0)
                --depth_;
            return emit(c == u')'   ? TokKind::rparen
                        : c == u']' ? TokKind::rbracket
                                    : TokKind::rbrace,
                        1);
        case u',':
            return emit(TokKind::comma, 1);
        case u':':
            return emit(TokKind::colon, 1);
        default:
            return emit(TokKind::other, 1);
        }
    }

    const QString& text_;
    const qsizetype n_;
    qsizetype i_ = 0;
    int line_ = 1;
    int depth_ = 0;
    bool lineStart_ = true;
    std::vector<int> indents_{0};
    TokenList tokens_;
};

} // namespace

bool isPythonKeyword(QStringView word) {
    static constexpr std::u16string_view keywords[] = {
        u"def",   u"class", u"import", u"from",    u"return",   u"if",       u"elif",
        u"else",  u"for",   u"while",  u"in",      u"not",      u"and",      u"or",
        u"is",    u"None",  u"True",   u"False",   u"break",    u"continue", u"pass",
        u"raise", u"try",   u"except", u"finally", u"with",     u"as",       u"lambda",
        u"yield", u"async", u"await",  u"global",  u"nonlocal", u"del",      u"assert",
    };
    static_assert(std::size(keywords) == 35);
    if (word.size() < 2 || word.size() > 8)
        return false;
    const std::u16string_view w(reinterpret_cast<const char16_t*>(word.utf16()),
                                static_cast<std::size_t>(word.size()));
    for (const std::u16string_view k : keywords) {
        if (k == w)
            return true;
    }
    return false;
}

TokenList tokenizePython(const QString& text) {
    return PythonTokenizer(text).run();
}

namespace python {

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
