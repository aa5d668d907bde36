#include "frontends/dart/dart_front_end.h"

#include <array>
#include <string_view>

// Dart text to tokens. White space and comments are skipped, literals kept
// whole (interpolations included). Only ASCII characters have a meaning; every
// other code unit outside strings and comments becomes an `other` token, so
// this never fails.

namespace kestrany::frontends::dart {

namespace {

bool isLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
bool isWordStart(QChar c) {
    return isLetter(c) || c == u'_' || c == u'$';
}
bool isWordPart(QChar c) {
    return isWordStart(c) || isDigit(c);
}
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return isDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

constexpr std::array<std::u16string_view, 62> kKeywords = {
    u"class",   u"mixin",    u"extension",  u"enum",     u"typedef",  u"import",   u"export",
    u"library", u"part",     u"if",         u"else",     u"for",      u"while",    u"do",
    u"return",  u"var",      u"const",      u"final",    u"late",     u"void",     u"dynamic",
    u"static",  u"abstract", u"factory",    u"get",      u"set",      u"operator", u"new",
    u"super",   u"this",     u"null",       u"true",     u"false",    u"try",      u"catch",
    u"finally", u"throw",    u"switch",     u"case",     u"default",  u"break",    u"continue",
    u"assert",  u"with",     u"implements", u"extends",  u"on",       u"as",       u"is",
    u"await",   u"async",    u"sync",       u"yield",    u"in",       u"of",       u"show",
    u"hide",    u"external", u"covariant",  u"required", u"deferred", u"Function",
};

class DartTokenizer {
  public:
    explicit DartTokenizer(const QString& text) : text_(text), n_(text.size()) {
        tokens_.reserve(static_cast<std::size_t>(n_ / 4 + 1));
    }

    TokenList run() {
        while (i_ < n_) {
            const QChar c = text_[i_];
            if (c == u'\n') {
                ++line_;
                ++i_;
            } else if (c == u'\t' || c == u'\r' || c == u' ') {
                ++i_;
            } else if (c == u'/' && at(1) == u'/') {
                while (i_ < n_ && text_[i_] != u'\n')
                    ++i_;
            } else if (c == u'/' && at(1) == u'*') {
                blockComment();
            } else if ((c == u'\'' || c == u'"') && at(1) == c && at(2) == c) {
                tripleQuoted(c);
            } else if (c == u'\'' || c == u'"') {
                singleLine(c);
            } else if (c == u'r' && (at(1) == u'\'' || at(1) == u'"')) {
                raw();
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

    void emit(TokKind kind, qsizetype length) {
        push(kind, i_, i_ + length, line_);
        i_ += length;
    }

    void blockComment() {
        int depth = 1;
        i_ += 2;
        while (i_ < n_ && depth > 0) {
            if (text_[i_] == u'/' && at(1) == u'*') {
                ++depth;
                i_ += 2;
            } else if (text_[i_] == u'*' && at(1) == u'/') {
                --depth;
                i_ += 2;
            } else {
                if (text_[i_] == u'\n')
                    ++line_;
                ++i_;
            }
        }
    }

    void tripleQuoted(QChar quote) {
        const qsizetype start = i_;
        const int line = line_;
        qsizetype j = i_ + 3;
        qsizetype end = n_;
        while (j < n_) {
            const QChar c = text_[j];
            if (c == u'\\') {
                if (j + 1 < n_ && text_[j + 1] == u'\n')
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
        end = std::min(end, n_);
        push(TokKind::string, start, end, line);
        i_ = end;
    }

    void singleLine(QChar quote) {
        const qsizetype start = i_;
        const int line = line_;
        qsizetype j = i_ + 1;
        while (j < n_) {
            const QChar c = text_[j];
            if (c == quote) {
                ++j;
                break;
            }
            if (c == u'\n')
                break;
            if (c == u'\\') {
                if (j + 1 < n_ && text_[j + 1] == u'\n')
                    ++line_;
                j += 2;
                continue;
            }
            if (c == u'$' && j + 1 < n_ && text_[j + 1] == u'{') {
                j += 2;
                int depth = 1;
                while (j < n_ && depth > 0) {
                    if (text_[j] == u'{')
                        ++depth;
                    else if (text_[j] == u'}')
                        --depth;
                    else if (text_[j] == u'\n')
                        ++line_;
                    ++j;
                }
                continue;
            }
            ++j;
        }
        j = std::min(j, n_);
        push(TokKind::string, start, j, line);
        i_ = j;
    }

    void raw() {
        const qsizetype start = i_;
        const QChar quote = at(1);
        qsizetype j = i_ + 2;
        while (j < n_ && text_[j] != quote && text_[j] != u'\n')
            ++j;
        if (j < n_ && text_[j] == quote)
            ++j;
        push(TokKind::string, start, j, line_);
        i_ = j;
    }

    void word() {
        qsizetype j = i_;
        while (j < n_ && isWordPart(text_[j]))
            ++j;
        const QStringView w = QStringView(text_).sliced(i_, j - i_);
        tokens_.push_back({isDartKeyword(w) ? TokKind::keyword : TokKind::ident, w, line_});
        i_ = j;
    }

    void number() {
        const qsizetype start = i_;
        if (text_[i_] == u'0' && (at(1) == u'x' || at(1) == u'X')) {
            i_ += 2;
            while (i_ < n_ && isHexDigit(text_[i_]))
                ++i_;
        } else {
            while (i_ < n_ && isDigit(text_[i_]))
                ++i_;
            if (i_ < n_ && text_[i_] == u'.' && isDigit(at(1))) {
                ++i_;
                while (i_ < n_ && isDigit(text_[i_]))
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
        push(TokKind::number, start, i_, line_);
    }

    void punctuation(QChar c) {
        const QChar next = at(1);
        switch (c.unicode()) {
        case u'=':
            if (next == u'>')
                return emit(TokKind::arrow, 2);
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::eq, 1);
        case u'!':
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::bang, 1);
        case u'?':
            if (next == u'?')
                return emit(TokKind::op, at(2) == u'=' ? 3 : 2);
            return next == u'.' ? emit(TokKind::op, 2) : emit(TokKind::question, 1);
        case u'.':
            if (next == u'.')
                return emit(TokKind::op, at(2) == u'.' ? 3 : 2);
            return emit(TokKind::dot, 1);
        case u'<':
            if (next == u'<')
                return emit(TokKind::op, at(2) == u'=' ? 3 : 2);
            return emit(TokKind::op, next == u'=' ? 2 : 1);
        case u'>':
            if (next == u'>') {
                if (at(2) == u'>' || at(2) == u'=')
                    return emit(TokKind::op, 3);
                return emit(TokKind::op, 2);
            }
            return emit(TokKind::op, next == u'=' ? 2 : 1);
        case u'-':
            return emit(TokKind::op, next == u'-' || next == u'=' || next == u'>' ? 2 : 1);
        case u'&':
        case u'|':
        case u'+':
        case u'*':
        case u'%':
        case u'^':
            return emit(TokKind::op, next == c || next == u'=' ? 2 : 1);
        case u'~':
            if (next == u'/')
                return emit(TokKind::op, at(2) == u'=' ? 3 : 2);
            return emit(TokKind::op, next == u'~' || next == u'=' ? 2 : 1);
        case u'/':
            return emit(TokKind::op, next == u'=' ? 2 : 1);
        case u':':
            return emit(TokKind::colon, 1);
        case u';':
            return emit(TokKind::semi, 1);
        case u',':
            return emit(TokKind::comma, 1);
        case u'@':
            return emit(TokKind::hash, 1);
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

bool isDartKeyword(QStringView word) {
    if (word.size() < 2 || word.size() > 10)
        return false;
    const std::u16string_view w(reinterpret_cast<const char16_t*>(word.utf16()),
                                static_cast<std::size_t>(word.size()));
    for (const std::u16string_view k : kKeywords) {
        if (k.size() == w.size() && k == w)
            return true;
    }
    return false;
}

TokenList tokenizeDart(const QString& text) {
    return DartTokenizer(text).run();
}

} // namespace kestrany::frontends::dart
