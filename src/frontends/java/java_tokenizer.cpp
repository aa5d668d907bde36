#include "frontends/java/java_front_end.h"

#include <string_view>

// Java text to tokens. White space and comments are skipped; strings,
// character literals and text blocks are kept whole. Only ASCII characters
// have a meaning of their own: any other code unit is an `other` token, so
// this never fails.

namespace kestrany::frontends {

namespace {

constexpr std::u16string_view kKeywords[] = {
    u"class",        u"interface",  u"enum",     u"record",   u"package",    u"import",
    u"extends",      u"implements", u"permits",  u"sealed",   u"non-sealed", u"public",
    u"private",      u"protected",  u"static",   u"final",    u"abstract",   u"native",
    u"synchronized", u"transient",  u"volatile", u"strictfp", u"default",    u"void",
    u"var",          u"if",         u"else",     u"for",      u"while",      u"do",
    u"switch",       u"case",       u"return",   u"break",    u"continue",   u"try",
    u"catch",        u"finally",    u"throw",    u"throws",   u"new",        u"this",
    u"super",        u"null",       u"true",     u"false",    u"instanceof", u"assert",
    u"yield",
};
static_assert(std::size(kKeywords) == 49);

bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
bool isWordStart(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'$';
}
bool isWordPart(QChar c) {
    return isWordStart(c) || isDigit(c);
}
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return isDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

class JavaTokenizer {
  public:
    explicit JavaTokenizer(const QString& text) : text_(text), n_(text.size()) {
        tokens_.reserve(static_cast<std::size_t>(n_ / 4 + 1));
    }

    TokenList run() {
        while (i_ < n_) {
            const QChar c = text_[i_];
            if (c == u'\n') {
                ++line_;
                ++i_;
            } else if (c == u' ' || c == u'\t' || c == u'\r') {
                ++i_;
            } else if (c == u'/' && at(1) == u'/') {
                while (i_ < n_ && text_[i_] != u'\n')
                    ++i_;
            } else if (c == u'/' && at(1) == u'*') {
                blockComment();
            } else if (c == u'"' && at(1) == u'"' && at(2) == u'"') {
                textBlock();
            } else if (c == u'"' || c == u'\'') {
                quoted();
            } else if (isWordStart(c)) {
                word();
            } else if (isDigit(c)) {
                number();
            } else {
                punctuation(c);
            }
        }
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

    void blockComment() {
        qsizetype j = i_ + 2;
        while (j < n_ && !(text_[j] == u'*' && j + 1 < n_ && text_[j + 1] == u'/')) {
            if (text_[j] == u'\n')
                ++line_;
            ++j;
        }
        i_ = j < n_ ? j + 2 : n_;
    }

    void textBlock() {
        const qsizetype start = i_;
        const int line = line_;
        qsizetype j = i_ + 3;
        qsizetype end = n_;
        while (j < n_) {
            const QChar c = text_[j];
            if (c == u'\\' && j + 1 < n_) {
                if (text_[j + 1] == u'\n')
                    ++line_;
                j += 2;
                continue;
            }
            if (c == u'\n')
                ++line_;
            if (c == u'"' && j + 2 < n_ && text_[j + 1] == u'"' && text_[j + 2] == u'"') {
                end = j + 3;
                break;
            }
            ++j;
        }
        push(TokKind::string, start, end, line);
        i_ = end;
    }

    void quoted() {
        const qsizetype start = i_;
        const int line = line_;
        const QChar quote = text_[i_];
        qsizetype j = i_ + 1;
        while (j < n_) {
            const QChar c = text_[j];
            if (c == quote) {
                ++j;
                break;
            }
            if (c == u'\n')
                break;
            if (c == u'\\' && j + 1 < n_) {
                if (text_[j + 1] == u'\n')
                    ++line_;
                j += 2;
            } else {
                ++j;
            }
        }
        push(TokKind::string, start, std::min(j, n_), line);
        i_ = std::min(j, n_);
    }

    void word() {
        const qsizetype start = i_;
        while (i_ < n_ && isWordPart(text_[i_]))
            ++i_;
        // "non-sealed" is the one keyword with a hyphen.
        if (i_ - start == 3 && QStringView(text_).sliced(start, 3) == u"non" &&
            QStringView(text_).sliced(i_).startsWith(u"-sealed") &&
            (i_ + 7 >= n_ || !isWordPart(text_[i_ + 7])))
            i_ += 7;
        const QStringView w = QStringView(text_).sliced(start, i_ - start);
        tokens_.push_back({isJavaKeyword(w) ? TokKind::keyword : TokKind::ident, w, line_});
    }

    void number() {
        const qsizetype start = i_;
        const QChar second = at(1);
        if (text_[i_] == u'0' &&
            (second == u'x' || second == u'X' || second == u'b' || second == u'B')) {
            i_ += 2;
            while (i_ < n_ && (isHexDigit(text_[i_]) || text_[i_] == u'_'))
                ++i_;
        } else {
            while (i_ < n_ && (isDigit(text_[i_]) || text_[i_] == u'_'))
                ++i_;
            if (i_ + 1 < n_ && text_[i_] == u'.' && isDigit(text_[i_ + 1])) {
                ++i_;
                while (i_ < n_ && (isDigit(text_[i_]) || text_[i_] == u'_'))
                    ++i_;
            }
            if (i_ < n_ && (text_[i_] == u'e' || text_[i_] == u'E')) {
                ++i_;
                if (i_ < n_ && (text_[i_] == u'+' || text_[i_] == u'-'))
                    ++i_;
                while (i_ < n_ && isDigit(text_[i_]))
                    ++i_;
            }
        }
        if (i_ < n_ && QStringView(u"DFLdfl").contains(text_[i_]))
            ++i_;
        push(TokKind::number, start, i_, line_);
    }

    void emit(TokKind kind, qsizetype length) {
        push(kind, i_, i_ + length, line_);
        i_ += length;
    }

    void punctuation(QChar c) {
        const QChar n1 = at(1);
        const QChar n2 = at(2);
        switch (c.unicode()) {
        case u'!':
            return n1 == u'=' ? emit(TokKind::op, 2) : emit(TokKind::bang, 1);
        case u'=':
            return n1 == u'=' ? emit(TokKind::op, 2) : emit(TokKind::eq, 1);
        case u'<':
            if (n1 == u'<')
                return emit(TokKind::op, n2 == u'=' ? 3 : 2);
            return emit(TokKind::op, n1 == u'=' ? 2 : 1);
        case u'>':
            if (n1 == u'>' && n2 == u'>')
                return emit(TokKind::op, 3);
            if (n1 == u'>')
                return emit(TokKind::op, n2 == u'=' ? 3 : 2);
            return emit(TokKind::op, n1 == u'=' ? 2 : 1);
        case u'-':
            if (n1 == u'>')
                return emit(TokKind::arrow, 2);
            return emit(TokKind::op, n1 == u'-' || n1 == u'=' ? 2 : 1);
        case u'+':
        case u'*':
        case u'%':
        case u'^':
        case u'&':
        case u'|':
            return emit(TokKind::op, n1 == c || n1 == u'=' ? 2 : 1);
        case u'/':
            return emit(TokKind::op, n1 == u'=' ? 2 : 1);
        case u'~':
            return emit(TokKind::op, 1);
        case u':':
            return n1 == u':' ? emit(TokKind::op, 2) : emit(TokKind::colon, 1);
        case u'.':
            if (n1 == u'.' && n2 == u'.')
                return emit(TokKind::op, 3);
            return emit(TokKind::dot, 1);
        case u'?':
            return emit(TokKind::question, 1);
        case u'@':
            return emit(kJavaAtToken, 1);
        case u'(':
            return emit(TokKind::lparen, 1);
        case u')':
            return emit(TokKind::rparen, 1);
        case u'[':
            return emit(TokKind::lbracket, 1);
        case u']':
            return emit(TokKind::rbracket, 1);
        case u'{':
            return emit(TokKind::lbrace, 1);
        case u'}':
            return emit(TokKind::rbrace, 1);
        case u',':
            return emit(TokKind::comma, 1);
        case u';':
            return emit(TokKind::semi, 1);
        default:
            return emit(TokKind::other, 1);
        }
    }

    const QString& text_;
    const qsizetype n_;
    qsizetype i_ = 0;
    int line_ = 1;
    TokenList tokens_;
};

} // namespace

bool isJavaKeyword(QStringView word) {
    if (word.size() < 2 || word.size() > 12)
        return false;
    const std::u16string_view w(reinterpret_cast<const char16_t*>(word.utf16()),
                                static_cast<std::size_t>(word.size()));
    for (const std::u16string_view k : kKeywords) {
        if (k.size() == w.size() && k[0] == w[0] && k == w)
            return true;
    }
    return false;
}

TokenList tokenizeJava(const QString& text) {
    return JavaTokenizer(text).run();
}

} // namespace kestrany::frontends
