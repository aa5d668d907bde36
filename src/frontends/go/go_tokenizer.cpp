#include "frontends/go/go_front_end.h"

#include <iterator>
#include <string_view>

// Go text to tokens, with the semicolons that Go leaves implicit: at every line
// feed and at the end of the text, a ";" follows a token that may end a
// statement. Comments and white space are skipped; every other character ends
// up in exactly one token, so this never fails.

namespace kestrany::frontends {

namespace {

bool isAsciiLetter(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
bool isDigit(char16_t u) {
    return u >= u'0' && u <= u'9';
}
// Letters, "_" and everything above ASCII (a no-break space included) make
// words, as they do in the Go tokenizer's own leniency.
bool isWordStart(char16_t u) {
    return isAsciiLetter(u) || u == u'_' || u > 0x7F;
}
bool isWordPart(char16_t u) {
    return isWordStart(u) || isDigit(u);
}

class GoTokenizer {
  public:
    explicit GoTokenizer(const QString& text) : text_(text), n_(text.size()) {
        tokens_.reserve(static_cast<std::size_t>(n_ / 4 + 1));
    }

    TokenList run() {
        while (i_ < n_) {
            const char16_t c = text_[i_].unicode();
            if (c == u'\n') {
                insertSemicolon();
                ++line_;
                ++i_;
            } else if (c == u' ' || c == u'\t' || c == u'\r') {
                ++i_;
            } else if (c == u'/' && at(1) == u'/') {
                while (i_ < n_ && text_[i_] != u'\n')
                    ++i_;
            } else if (c == u'/' && at(1) == u'*') {
                blockComment();
            } else if (c == u'"' || c == u'\'') {
                quoted(c);
            } else if (c == u'`') {
                rawString();
            } else if (isDigit(c)) {
                number();
            } else if (isWordStart(c)) {
                word();
            } else {
                punctuation(c);
            }
        }
        insertSemicolon();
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

    void insertSemicolon() {
        if (mayEndStatement())
            tokens_.push_back({TokKind::semi, u";", line_});
    }

    bool mayEndStatement() const {
        if (tokens_.empty())
            return false;
        const SourceToken& last = tokens_.back();
        switch (last.kind) {
        case TokKind::ident:
        case TokKind::number:
        case TokKind::string:
        case TokKind::rparen:
        case TokKind::rbracket:
        case TokKind::rbrace:
            return true;
        case TokKind::keyword:
            return last.text == u"break" || last.text == u"continue" ||
                   last.text == u"fallthrough" || last.text == u"return";
        case TokKind::op:
            return last.text == u"++" || last.text == u"--";
        default:
            return false;
        }
    }

    void blockComment() {
        i_ += 2;
        while (i_ < n_) {
            if (text_[i_] == u'*' && at(1) == u'/') {
                i_ += 2;
                return;
            }
            if (text_[i_] == u'\n')
                ++line_;
            ++i_;
        }
    }

    // Interpreted strings and runes: an unescaped line feed ends the literal
    // open, before the line feed.
    void quoted(char16_t quote) {
        const qsizetype start = i_;
        const int line = line_;
        qsizetype j = i_ + 1;
        while (j < n_) {
            const char16_t c = text_[j].unicode();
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
                continue;
            }
            ++j;
        }
        push(TokKind::string, start, j, line);
        i_ = j;
    }

    void rawString() {
        const qsizetype start = i_;
        const int line = line_;
        qsizetype j = i_ + 1;
        while (j < n_ && text_[j] != u'`') {
            if (text_[j] == u'\n')
                ++line_;
            ++j;
        }
        if (j < n_)
            ++j;
        push(TokKind::string, start, j, line);
        i_ = j;
    }

    void skipWhile(bool (*part)(char16_t)) {
        while (i_ < n_ && part(text_[i_].unicode()))
            ++i_;
    }

    void number() {
        const qsizetype start = i_;
        const char16_t second = at(1);
        if (text_[i_] == u'0' && (second == u'x' || second == u'X' || second == u'o' ||
                                  second == u'O' || second == u'b' || second == u'B')) {
            i_ += 2;
            skipWhile(&isWordPart);
        } else {
            const auto digitOrUnderscore = [](char16_t u) { return isDigit(u) || u == u'_'; };
            skipWhile(digitOrUnderscore);
            if (i_ < n_ && text_[i_] == u'.') {
                ++i_;
                skipWhile(digitOrUnderscore);
            }
            if (i_ < n_ && (text_[i_] == u'e' || text_[i_] == u'E')) {
                ++i_;
                if (i_ < n_ && (text_[i_] == u'+' || text_[i_] == u'-'))
                    ++i_;
                skipWhile(&isDigit);
            }
            if (i_ < n_ && text_[i_] == u'i')
                ++i_;
        }
        push(TokKind::number, start, i_, line_);
    }

    void word() {
        const qsizetype start = i_;
        skipWhile(&isWordPart);
        const QStringView w = QStringView(text_).sliced(start, i_ - start);
        tokens_.push_back({isGoKeyword(w) ? TokKind::keyword : TokKind::ident, w, line_});
    }

    void emit(TokKind kind, qsizetype length) {
        push(kind, i_, i_ + length, line_);
        i_ += length;
    }

    void punctuation(char16_t c) {
        const char16_t next = at(1);
        switch (c) {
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
        case u';':
            return emit(TokKind::semi, 1);
        case u',':
            return emit(TokKind::comma, 1);
        case u'.':
            if (next == u'.' && at(2) == u'.')
                return emit(TokKind::op, 3);
            return emit(TokKind::dot, 1);
        case u':':
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::colon, 1);
        case u'=':
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::eq, 1);
        case u'!':
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::bang, 1);
        case u'+':
        case u'-':
            return emit(TokKind::op, next == c || next == u'=' ? 2 : 1);
        case u'*':
        case u'/':
        case u'%':
        case u'^':
            return emit(TokKind::op, next == u'=' ? 2 : 1);
        case u'&':
            if (next == u'^')
                return emit(TokKind::op, at(2) == u'=' ? 3 : 2);
            return emit(TokKind::op, next == u'&' || next == u'=' ? 2 : 1);
        case u'|':
            return emit(TokKind::op, next == u'|' || next == u'=' ? 2 : 1);
        case u'<':
            if (next == u'<')
                return emit(TokKind::op, at(2) == u'=' ? 3 : 2);
            return emit(TokKind::op, next == u'=' || next == u'-' ? 2 : 1);
        case u'>':
            if (next == u'>')
                return emit(TokKind::op, at(2) == u'=' ? 3 : 2);
            return emit(TokKind::op, next == u'=' ? 2 : 1);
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

bool isGoKeyword(QStringView word) {
    static constexpr std::u16string_view keywords[] = {
        u"break",  u"case",        u"chan", u"const",   u"continue", u"default", u"defer",
        u"else",   u"fallthrough", u"for",  u"func",    u"go",       u"goto",    u"if",
        u"import", u"interface",   u"map",  u"package", u"range",    u"return",  u"select",
        u"struct", u"switch",      u"type", u"var",
    };
    static_assert(std::size(keywords) == 25);
    if (word.size() < 2 || word.size() > 11)
        return false;
    const std::u16string_view w(reinterpret_cast<const char16_t*>(word.utf16()),
                                static_cast<std::size_t>(word.size()));
    for (const std::u16string_view k : keywords) {
        if (k == w)
            return true;
    }
    return false;
}

TokenList tokenizeGo(const QString& text) {
    return GoTokenizer(text).run();
}

} // namespace kestrany::frontends
