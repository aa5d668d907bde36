#include "frontends/rust/rust_front_end.h"

#include <algorithm>
#include <array>
#include <vector>

// Rust text to tokens. White space and comments are skipped, literals kept
// whole, lifetimes and loop labels dropped. Letters are ASCII only; every other
// character ends up in a token of its own or is skipped, so this never fails.

namespace kestrany::frontends {

namespace {

bool isLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
bool isWordStart(QChar c) {
    return isLetter(c) || c == u'_';
}
bool isWordPart(QChar c) {
    return isWordStart(c) || isDigit(c);
}
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return isDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

class RustTokenizer {
  public:
    explicit RustTokenizer(const QString& text) : text_(text), n_(text.size()) {
        tokens_.reserve(static_cast<std::size_t>(n_ / 3 + 1));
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
            } else if (c == u'r' && (at(1) == u'"' || at(1) == u'#') && rawStringOrIdent()) {
                // taken
            } else if (c == u'b' && byteLiteral()) {
                // taken
            } else if (c == u'"') {
                const int line = line_;
                const qsizetype start = i_;
                i_ = scanQuoted(i_, u'"');
                push(TokKind::string, start, i_, line);
            } else if (c == u'\'') {
                quote();
            } else if (isWordStart(c)) {
                word(i_);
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

    // The index after a literal that begins with `quote` at `start`.
    qsizetype scanQuoted(qsizetype start, QChar quote) {
        qsizetype j = start + 1;
        while (j < n_) {
            const QChar c = text_[j];
            if (c == quote)
                return j + 1;
            if (c == u'\n') {
                if (quote == u'\'')
                    return j; // the main loop reads the line feed
                ++line_;
                ++j;
            } else if (c == u'\\' && j + 1 < n_) {
                if (text_[j + 1] == u'\n')
                    ++line_;
                j += 2;
            } else {
                ++j;
            }
        }
        return n_;
    }

    // A raw string from the quote at q with h hashes; the token begins at `start`.
    void scanRawString(qsizetype start, qsizetype q, int h) {
        const int line = line_;
        qsizetype j = q + 1;
        qsizetype end = n_;
        while (j < n_) {
            const QChar c = text_[j];
            if (c == u'\n') {
                ++line_;
                ++j;
                continue;
            }
            if (c == u'"') {
                int hashes = 0;
                while (hashes < h && j + 1 + hashes < n_ && text_[j + 1 + hashes] == u'#')
                    ++hashes;
                if (hashes == h) {
                    end = j + 1 + h;
                    break;
                }
            }
            ++j;
        }
        push(TokKind::string, start, end, line);
        i_ = end;
    }

    bool rawStringOrIdent() {
        if (at(1) == u'"') {
            scanRawString(i_, i_ + 1, 0);
            return true;
        }
        int h = 0;
        while (i_ + 1 + h < n_ && text_[i_ + 1 + h] == u'#')
            ++h;
        const qsizetype after = i_ + 1 + h;
        if (after < n_ && text_[after] == u'"') {
            scanRawString(i_, after, h);
            return true;
        }
        if (h == 1 && after < n_ && isWordStart(text_[after])) {
            qsizetype j = after;
            while (j < n_ && isWordPart(text_[j]))
                ++j;
            // A keyword written this way is an identifier.
            push(TokKind::ident, after, j, line_);
            i_ = j;
            return true;
        }
        return false;
    }

    bool byteLiteral() {
        const qsizetype start = i_;
        const int line = line_;
        if (at(1) == u'"' || at(1) == u'\'') {
            const qsizetype end = scanQuoted(i_ + 1, at(1));
            push(TokKind::string, start, end, line);
            i_ = end;
            return true;
        }
        if (at(1) == u'r') {
            int h = 0;
            while (i_ + 2 + h < n_ && text_[i_ + 2 + h] == u'#')
                ++h;
            const qsizetype q = i_ + 2 + h;
            if (q < n_ && text_[q] == u'"') {
                scanRawString(start, q, h);
                return true;
            }
        }
        return false;
    }

    void quote() {
        const qsizetype start = i_;
        const int line = line_;
        const QChar next = at(1);
        if (next == u'\\') {
            i_ = scanQuoted(i_, u'\'');
            push(TokKind::string, start, i_, line);
        } else if (isWordStart(next) && at(2) == u'\'') {
            i_ += 3;
            push(TokKind::string, start, i_, line);
        } else if (isWordStart(next)) {
            // A lifetime or a loop label: nothing is left behind.
            ++i_;
            while (i_ < n_ && isWordPart(text_[i_]))
                ++i_;
        } else {
            i_ = scanQuoted(i_, u'\'');
            push(TokKind::string, start, i_, line);
        }
    }

    void word(qsizetype start) {
        qsizetype j = start;
        while (j < n_ && isWordPart(text_[j]))
            ++j;
        const QStringView w = QStringView(text_).sliced(start, j - start);
        tokens_.push_back({isRustKeyword(w) ? TokKind::keyword : TokKind::ident, w, line_});
        i_ = j;
    }

    void number() {
        const qsizetype start = i_;
        const QChar second = at(1);
        if (text_[i_] == u'0' && (second == u'x' || second == u'X' || second == u'b' ||
                                  second == u'B' || second == u'o' || second == u'O')) {
            i_ += 2;
            while (i_ < n_ && (isHexDigit(text_[i_]) || text_[i_] == u'_'))
                ++i_;
        } else {
            while (i_ < n_ && (isDigit(text_[i_]) || text_[i_] == u'_'))
                ++i_;
            if (i_ < n_ && text_[i_] == u'.' && isDigit(at(1))) {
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
        while (i_ < n_ && isWordPart(text_[i_]))
            ++i_;
        push(TokKind::number, start, i_, line_);
    }

    void emit(TokKind kind, qsizetype length) {
        push(kind, i_, i_ + length, line_);
        i_ += length;
    }

    void punctuation(QChar c) {
        const QChar next = at(1);
        switch (c.unicode()) {
        case u'!':
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::bang, 1);
        case u'%':
        case u'*':
        case u'+':
        case u'^':
        case u'/':
            return emit(TokKind::op, next == u'=' ? 2 : 1);
        case u'&':
        case u'|':
            return emit(TokKind::op, next == c || next == u'=' ? 2 : 1);
        case u'-':
            if (next == u'>')
                return emit(TokKind::arrow, 2);
            return emit(TokKind::op, next == u'=' ? 2 : 1);
        case u'.':
            if (next == u'.')
                return emit(TokKind::op, at(2) == u'.' || at(2) == u'=' ? 3 : 2);
            return emit(TokKind::dot, 1);
        case u':':
            return next == u':' ? emit(TokKind::coloncolon, 2) : emit(TokKind::colon, 1);
        case u'=':
            if (next == u'>')
                return emit(TokKind::fatarrow, 2);
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::eq, 1);
        case u'<':
        case u'>':
            if (next == c)
                return emit(TokKind::op, at(2) == u'=' ? 3 : 2);
            return emit(TokKind::op, next == u'=' ? 2 : 1);
        case u'@':
        case u'~':
            return emit(TokKind::op, 1);
        case u'#':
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
        case u',':
            return emit(TokKind::comma, 1);
        case u';':
            return emit(TokKind::semi, 1);
        case u'?':
            return emit(TokKind::question, 1);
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

bool isRustKeyword(QStringView word) {
    static constexpr std::u16string_view keywords[] = {
        u"as",   u"async",  u"await",  u"break",  u"const",  u"continue", u"crate", u"dyn",
        u"else", u"enum",   u"extern", u"false",  u"fn",     u"for",      u"if",    u"impl",
        u"in",   u"let",    u"loop",   u"match",  u"mod",    u"move",     u"mut",   u"pub",
        u"ref",  u"return", u"self",   u"Self",   u"static", u"struct",   u"super", u"trait",
        u"true", u"type",   u"union",  u"unsafe", u"use",    u"where",    u"while",
    };
    static_assert(std::size(keywords) == 39);
    // The keywords by first letter, so that a word meets only a few candidates.
    struct Buckets {
        std::array<std::vector<std::u16string_view>, 128> byFirst;
        Buckets() {
            for (const std::u16string_view k : keywords)
                byFirst[static_cast<std::size_t>(k[0])].push_back(k);
        }
    };
    static const Buckets buckets;
    if (word.size() < 2 || word.size() > 8 || word[0].unicode() >= 128)
        return false;
    const std::u16string_view w(reinterpret_cast<const char16_t*>(word.utf16()),
                                static_cast<std::size_t>(word.size()));
    for (const std::u16string_view k : buckets.byFirst[static_cast<std::size_t>(w[0])]) {
        if (k == w)
            return true;
    }
    return false;
}

TokenList tokenizeRust(const QString& text) {
    return RustTokenizer(text).run();
}

} // namespace kestrany::frontends
