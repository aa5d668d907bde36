#include "frontends/tsjs/tsjs_front_end.h"

#include <string_view>

// TypeScript and JavaScript text to tokens. Three things need more than a
// table: whether a "/" starts a regular expression (decided by the token before
// it), template literals with their embedded expressions (one token), and the
// automatic ";" at a line end where a statement may end, so that the parsers
// know ";" as the only terminator. Never fails: every code unit is skipped or
// lands in exactly one token.

namespace kestrany::frontends {

namespace {

constexpr std::u16string_view kJavaScriptKeywords[] = {
    u"function",   u"class",     u"extends", u"return", u"var",     u"let",   u"const",   u"if",
    u"else",       u"for",       u"while",   u"do",     u"switch",  u"case",  u"default", u"break",
    u"continue",   u"throw",     u"try",     u"catch",  u"finally", u"new",   u"delete",  u"typeof",
    u"instanceof", u"in",        u"of",      u"void",   u"this",    u"super", u"null",    u"true",
    u"false",      u"undefined", u"import",  u"export", u"from",    u"as",    u"async",   u"await",
    u"yield",      u"static",    u"get",     u"set",
};
static_assert(std::size(kJavaScriptKeywords) == 44);

constexpr std::u16string_view kTypeScriptOnlyKeywords[] = {
    u"interface",  u"type",     u"enum",   u"namespace", u"declare",   u"abstract",
    u"implements", u"readonly", u"public", u"private",   u"protected",
};
static_assert(std::size(kTypeScriptOnlyKeywords) == 11);

// Keywords after which a statement may end and a "/" divides.
constexpr std::u16string_view kValueKeywords[] = {
    u"return", u"break", u"continue", u"this", u"super", u"null", u"true", u"false", u"undefined",
};

std::u16string_view view(QStringView w) {
    return {reinterpret_cast<const char16_t*>(w.utf16()), static_cast<std::size_t>(w.size())};
}

template <std::size_t N> bool contains(const std::u16string_view (&set)[N], QStringView word) {
    const std::u16string_view w = view(word);
    for (const std::u16string_view k : set) {
        if (k.size() == w.size() && k[0] == w[0] && k == w)
            return true;
    }
    return false;
}

bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
bool isWordStart(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'$' ||
           u >= 128;
}
bool isWordPart(QChar c) {
    return isWordStart(c) || isDigit(c);
}

enum class Keywords { javaScript, typeScript };

class ScriptTokenizer {
  public:
    ScriptTokenizer(const QString& text, Keywords keywords, bool insertSemicolons)
        : text_(text), n_(text.size()), keywords_(keywords), insertSemicolons_(insertSemicolons) {
        tokens_.reserve(static_cast<std::size_t>(n_ / 4 + 1));
    }

    TokenList run() {
        while (i_ < n_) {
            const QChar c = text_[i_];
            const QChar next = at(1);
            if (c == u'\n') {
                endOfLine();
                ++line_;
                ++i_;
            } else if (c == u'\t' || c == u'\r' || c == u' ') {
                ++i_;
            } else if (c == u'/' && next == u'/') {
                while (i_ < n_ && text_[i_] != u'\n')
                    ++i_;
            } else if (c == u'/' && next == u'*') {
                blockComment();
            } else if (c == u'/' && mayStartRegex() && regex()) {
                // taken
            } else if (c == u'"' || c == u'\'') {
                const int line = line_;
                const qsizetype start = i_;
                i_ = scanQuoted(i_);
                push(TokKind::string, start, i_, line);
            } else if (c == u'`') {
                const int line = line_;
                const qsizetype start = i_;
                i_ = scanTemplateLiteral(i_);
                push(TokKind::string, start, i_, line);
            } else if (isWordStart(c)) {
                word();
            } else if (c == u'#' && i_ + 1 < n_ && isWordStart(next)) {
                const qsizetype start = i_;
                i_ += 1;
                while (i_ < n_ && isWordPart(text_[i_]))
                    ++i_;
                push(TokKind::ident, start, i_, line_);
            } else if (isDigit(c)) {
                number();
            } else {
                punctuation(c);
            }
        }
        endOfLine();
        tokens_.push_back({TokKind::eof, QStringView(), line_});
        return std::move(tokens_);
    }

  private:
    QChar at(qsizetype offset) const {
        const qsizetype j = i_ + offset;
        return j < n_ ? text_[j] : QChar();
    }

    void push(TokKind kind, qsizetype start, qsizetype end, int line) {
        tokens_.push_back({kind, QStringView(text_).sliced(start, end - start), line});
    }

    void endOfLine() {
        if (insertSemicolons_ && depth_ == 0 && mayEndStatement())
            tokens_.push_back({TokKind::semi, QStringView(u";"), line_});
    }

    bool isKeyword(QStringView w) const {
        return contains(kJavaScriptKeywords, w) ||
               (keywords_ == Keywords::typeScript && contains(kTypeScriptOnlyKeywords, w));
    }

    bool mayEndStatement() const {
        if (tokens_.empty())
            return false;
        const SourceToken& last = tokens_.back();
        switch (last.kind) {
        case TokKind::ident:
        case TokKind::string:
        case kRegexToken:
        case TokKind::number:
        case TokKind::rbrace:
        case TokKind::rparen:
        case TokKind::rbracket:
            return true;
        case TokKind::keyword:
            return contains(kValueKeywords, last.text);
        case TokKind::op:
            return last.text == u"++" || last.text == u"--";
        default:
            return false;
        }
    }

    bool mayStartRegex() const {
        if (tokens_.empty())
            return true;
        const SourceToken& last = tokens_.back();
        switch (last.kind) {
        case TokKind::keyword:
            return !contains(kValueKeywords, last.text);
        case TokKind::ident:
        case TokKind::string:
        case kRegexToken:
        case TokKind::number:
        case TokKind::rparen:
        case TokKind::rbracket:
            return false;
        default:
            return true;
        }
    }

    void blockComment() {
        qsizetype j = i_ + 2;
        while (j < n_ && !(text_[j] == u'*' && j + 1 < n_ && text_[j + 1] == u'/')) {
            if (text_[j] == u'\n')
                ++line_;
            ++j;
        }
        i_ = j < n_ ? j + 2 : n_;
    }

    // A literal from the "/" at i_, or false (nothing consumed) when a line
    // feed or the end of the text comes before its closing "/".
    bool regex() {
        qsizetype j = i_ + 1;
        bool inClass = false;
        while (j < n_) {
            const QChar c = text_[j];
            if (c == u'\n')
                return false;
            if (c == u'\\') {
                j += j + 1 < n_ ? 2 : 1;
                continue;
            }
            if (c == u'[')
                inClass = true;
            else if (c == u']')
                inClass = false;
            else if (c == u'/' && !inClass)
                break;
            ++j;
        }
        if (j >= n_)
            return false;
        ++j;
        while (j < n_ && isWordPart(text_[j]))
            ++j;
        push(kRegexToken, i_, j, line_);
        i_ = j;
        return true;
    }

    // The index after a quoted literal opening at `start`: after its closing
    // quote, before an unescaped line feed, or the end of the text.
    qsizetype scanQuoted(qsizetype start) {
        const QChar quote = text_[start];
        qsizetype j = start + 1;
        while (j < n_) {
            const QChar c = text_[j];
            if (c == quote)
                return j + 1;
            if (c == u'\n')
                return j;
            if (c == u'\\' && j + 1 < n_) {
                if (text_[j + 1] == u'\n')
                    ++line_;
                j += 2;
            } else {
                ++j;
            }
        }
        return n_;
    }

    qsizetype scanTemplateLiteral(qsizetype start) {
        qsizetype j = start + 1;
        while (j < n_) {
            const QChar c = text_[j];
            if (c == u'\n') {
                ++line_;
                ++j;
            } else if (c == u'\\' && j + 1 < n_) {
                if (text_[j + 1] == u'\n')
                    ++line_;
                j += 2;
            } else if (c == u'`') {
                return j + 1;
            } else if (c == u'$' && j + 1 < n_ && text_[j + 1] == u'{') {
                j = scanEmbedded(j + 2);
            } else {
                ++j;
            }
        }
        return n_;
    }

    // An embedded expression from just after its "${" through its closing "}".
    qsizetype scanEmbedded(qsizetype j) {
        int depth = 1;
        while (j < n_ && depth > 0) {
            const QChar c = text_[j];
            if (c == u'\n') {
                ++line_;
                ++j;
            } else if (c == u'"' || c == u'\'') {
                j = scanQuoted(j);
            } else if (c == u'`') {
                j = scanTemplateLiteral(j);
            } else {
                if (c == u'{')
                    ++depth;
                else if (c == u'}')
                    --depth;
                ++j;
            }
        }
        return j;
    }

    void word() {
        const qsizetype start = i_;
        while (i_ < n_ && isWordPart(text_[i_]))
            ++i_;
        const QStringView w = QStringView(text_).sliced(start, i_ - start);
        tokens_.push_back({isKeyword(w) ? TokKind::keyword : TokKind::ident, w, line_});
    }

    void digitsAndSeparators() {
        while (i_ < n_ && (isDigit(text_[i_]) || text_[i_] == u'_'))
            ++i_;
    }

    void number() {
        const qsizetype start = i_;
        const char16_t second = at(1).toLower().unicode();
        if (text_[i_] == u'0' && (second == u'x' || second == u'o' || second == u'b')) {
            i_ += 2;
            while (i_ < n_ && isWordPart(text_[i_]))
                ++i_;
        } else {
            digitsAndSeparators();
            if (i_ < n_ && text_[i_] == u'.') {
                ++i_;
                digitsAndSeparators();
            }
            if (i_ < n_ && (text_[i_] == u'e' || text_[i_] == u'E')) {
                ++i_;
                if (i_ < n_ && (text_[i_] == u'+' || text_[i_] == u'-'))
                    ++i_;
                while (i_ < n_ && isDigit(text_[i_]))
                    ++i_;
            }
            if (i_ < n_ && text_[i_] == u'n')
                ++i_;
        }
        push(TokKind::number, start, i_, line_);
    }

    void emit(TokKind kind, qsizetype length) {
        push(kind, i_, i_ + length, line_);
        i_ += length;
    }

    void punctuation(QChar c) {
        const QChar n1 = at(1);
        const QChar n2 = at(2);
        const QChar n3 = at(3);
        switch (c.unicode()) {
        case u'!':
            if (n1 == u'=')
                return emit(TokKind::op, n2 == u'=' ? 3 : 2);
            return emit(TokKind::bang, 1);
        case u'=':
            if (n1 == u'>')
                return emit(TokKind::arrow, 2);
            if (n1 == u'=')
                return emit(TokKind::op, n2 == u'=' ? 3 : 2);
            return emit(TokKind::eq, 1);
        case u'<':
            if (n1 == u'<')
                return emit(TokKind::op, n2 == u'=' ? 3 : 2);
            return emit(TokKind::op, n1 == u'=' ? 2 : 1);
        case u'>':
            if (n1 == u'>' && n2 == u'>')
                return emit(TokKind::op, n3 == u'=' ? 4 : 3);
            if (n1 == u'>')
                return emit(TokKind::op, n2 == u'=' ? 3 : 2);
            return emit(TokKind::op, n1 == u'=' ? 2 : 1);
        case u'&':
        case u'|':
            if (n1 == c)
                return emit(TokKind::op, n2 == u'=' ? 3 : 2);
            return emit(TokKind::op, n1 == u'=' ? 2 : 1);
        case u'*':
            if (n1 == u'*')
                return emit(TokKind::op, n2 == u'=' ? 3 : 2);
            return emit(TokKind::op, n1 == u'=' ? 2 : 1);
        case u'+':
        case u'-':
            return emit(TokKind::op, n1 == c || n1 == u'=' ? 2 : 1);
        case u'%':
        case u'^':
        case u'/':
            return emit(TokKind::op, n1 == u'=' ? 2 : 1);
        case u'?':
            if (n1 == u'?')
                return emit(TokKind::op, n2 == u'=' ? 3 : 2);
            if (n1 == u'.')
                return emit(TokKind::op, 2);
            return emit(TokKind::question, 1);
        case u'.':
            if (n1 == u'.' && n2 == u'.')
                return emit(TokKind::op, 3);
            return emit(TokKind::dot, 1);
        case u'~':
            return emit(TokKind::op, 1);
        case u'(':
            ++depth_;
            return emit(TokKind::lparen, 1);
        case u')':
            if (depth_ > 0)
                --depth_;
            return emit(TokKind::rparen, 1);
        case u'[':
            ++depth_;
            return emit(TokKind::lbracket, 1);
        case u']':
            if (depth_ > 0)
                --depth_;
            return emit(TokKind::rbracket, 1);
        case u'{':
            return emit(TokKind::lbrace, 1);
        case u'}':
            return emit(TokKind::rbrace, 1);
        case u',':
            return emit(TokKind::comma, 1);
        case u':':
            return emit(TokKind::colon, 1);
        case u';':
            return emit(TokKind::semi, 1);
        case u'@':
            return emit(kAtToken, 1);
        default:
            return emit(TokKind::other, 1);
        }
    }

    const QString& text_;
    const qsizetype n_;
    const Keywords keywords_;
    const bool insertSemicolons_;
    qsizetype i_ = 0;
    int line_ = 1;
    // "(" and "[" open and not yet closed; braces do not count.
    int depth_ = 0;
    TokenList tokens_;
};

} // namespace

QString tsjsKindName(TokKind kind) {
    if (kind == kRegexToken)
        return QStringLiteral("_TokKind.regex");
    if (kind == kAtToken)
        return QStringLiteral("_TokKind.at");
    return toString(kind);
}

bool isJavaScriptKeyword(QStringView word) {
    return !word.isEmpty() && contains(kJavaScriptKeywords, word);
}

bool isTypeScriptKeyword(QStringView word) {
    return !word.isEmpty() &&
           (contains(kJavaScriptKeywords, word) || contains(kTypeScriptOnlyKeywords, word));
}

TokenList tokenizeJavaScript(const QString& text) {
    return ScriptTokenizer(text, Keywords::javaScript, true).run();
}

TokenList tokenizeTypeScript(const QString& text) {
    return ScriptTokenizer(text, Keywords::typeScript, true).run();
}

TokenList tokenizeScriptExpression(const QString& text) {
    return ScriptTokenizer(text, Keywords::typeScript, false).run();
}

} // namespace kestrany::frontends
