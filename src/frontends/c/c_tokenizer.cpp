#include "frontends/c/c_front_end.h"

#include <array>
#include <string_view>

// C and C++ text to tokens. White space and comments are skipped, literals
// kept whole; the preprocessor is read here (see c_front_end.h). Only ASCII
// characters have a meaning; every other code unit becomes an `other` token, so
// this never fails.

namespace kestrany::frontends::c {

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
bool isSuffix(QChar c) {
    const char16_t u = c.unicode();
    return u == u'F' || u == u'L' || u == u'U' || u == u'f' || u == u'l' || u == u'u';
}
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view viewOf(QStringView word) {
    return {reinterpret_cast<const char16_t*>(word.utf16()), static_cast<std::size_t>(word.size())};
}

constexpr std::array<std::u16string_view, 38> kCWords = {
    u"auto",     u"break",      u"case",          u"char",   u"const",    u"continue", u"default",
    u"do",       u"double",     u"else",          u"enum",   u"extern",   u"float",    u"for",
    u"goto",     u"if",         u"inline",        u"int",    u"long",     u"register", u"restrict",
    u"return",   u"short",      u"signed",        u"sizeof", u"static",   u"struct",   u"switch",
    u"typedef",  u"union",      u"unsigned",      u"void",   u"volatile", u"while",    u"_Bool",
    u"_Complex", u"_Imaginary", u"_Thread_local",
};

constexpr std::array<std::u16string_view, 46> kCppOnlyWords = {
    u"class",         u"namespace",    u"template",    u"typename",     u"using",
    u"public",        u"private",      u"protected",   u"virtual",      u"override",
    u"final",         u"operator",     u"friend",      u"explicit",     u"constexpr",
    u"consteval",     u"constinit",    u"mutable",     u"noexcept",     u"new",
    u"delete",        u"this",         u"nullptr",     u"bool",         u"true",
    u"false",         u"wchar_t",      u"char16_t",    u"char32_t",     u"char8_t",
    u"try",           u"catch",        u"throw",       u"decltype",     u"typeid",
    u"static_assert", u"thread_local", u"concept",     u"requires",     u"co_await",
    u"co_return",     u"co_yield",     u"static_cast", u"dynamic_cast", u"reinterpret_cast",
    u"const_cast",
};

template <std::size_t N>
bool inSet(const std::array<std::u16string_view, N>& set, QStringView word) {
    const std::u16string_view w = viewOf(word);
    for (const std::u16string_view k : set) {
        if (k.size() == w.size() && k == w)
            return true;
    }
    return false;
}

class CTokenizer {
  public:
    CTokenizer(const QString& text, bool cppMode)
        : text_(text), n_(text.size()), cppMode_(cppMode) {
        tokens_.reserve(static_cast<std::size_t>(n_ / 4 + 1));
    }

    TokenList run() {
        while (i_ < n_) {
            const QChar c = text_[i_];
            if (c == u'\n') {
                ++line_;
                ++i_;
                lineStart_ = true;
            } else if (c == u'\t' || c == u'\r' || c == u' ') {
                ++i_;
            } else if (c == u'/' && at(1) == u'/') {
                while (i_ < n_ && text_[i_] != u'\n')
                    ++i_;
            } else if (c == u'/' && at(1) == u'*') {
                blockComment();
            } else if (c == u'#' && lineStart_) {
                directive();
            } else {
                lineStart_ = false;
                if (c == u'"' || c == u'\'')
                    literal(c);
                else if (isWordStart(c))
                    word();
                else if (isDigit(c))
                    number();
                else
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
        i_ += 2;
        while (i_ < n_ && !(text_[i_] == u'*' && at(1) == u'/')) {
            if (text_[i_] == u'\n')
                ++line_;
            ++i_;
        }
        i_ = std::min(i_ + 2, n_);
    }

    void literal(QChar quote) {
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

    void word() {
        qsizetype j = i_;
        while (j < n_ && isWordPart(text_[j]))
            ++j;
        const QStringView w = QStringView(text_).sliced(i_, j - i_);
        const bool keyword = cppMode_ ? isCppKeyword(w) : isCKeyword(w);
        tokens_.push_back({keyword ? TokKind::keyword : TokKind::ident, w, line_});
        i_ = j;
    }

    void number() {
        const qsizetype start = i_;
        const QChar second = at(1);
        if (text_[i_] == u'0' &&
            (second == u'x' || second == u'X' || second == u'b' || second == u'B')) {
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
        while (i_ < n_ && isSuffix(text_[i_]))
            ++i_;
        push(TokKind::number, start, i_, line_);
    }

    void punctuation(QChar c) {
        const QChar next = at(1);
        switch (c.unicode()) {
        case u'!':
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::bang, 1);
        case u'=':
            return next == u'=' ? emit(TokKind::op, 2) : emit(TokKind::eq, 1);
        case u'<':
        case u'>':
            if (next == c)
                return emit(TokKind::op, at(2) == u'=' ? 3 : 2);
            return emit(TokKind::op, next == u'=' ? 2 : 1);
        case u'-':
            return emit(TokKind::op, next == u'-' || next == u'=' || next == u'>' ? 2 : 1);
        case u'+':
        case u'%':
        case u'^':
        case u'&':
        case u'|':
            return emit(TokKind::op, next == c || next == u'=' ? 2 : 1);
        case u'*':
        case u'/':
            return emit(TokKind::op, next == u'=' ? 2 : 1);
        case u'~':
            return emit(TokKind::op, 1);
        case u'#':
            return emit(TokKind::op, next == u'#' ? 2 : 1);
        case u':':
            if (cppMode_ && next == u':')
                return emit(TokKind::coloncolon, 2);
            return emit(TokKind::colon, 1);
        case u'.':
            if (next == u'.' && at(2) == u'.')
                return emit(TokKind::op, 3);
            return emit(TokKind::dot, 1);
        case u'?':
            return emit(TokKind::question, 1);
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

    // The name after "#" and blanks at `j`; `j` moves past it.
    QStringView directiveName(qsizetype& j) const {
        ++j; // "#"
        while (j < n_ && isBlank(text_[j]))
            ++j;
        const qsizetype start = j;
        while (j < n_ && isWordPart(text_[j]))
            ++j;
        return QStringView(text_).sliced(start, j - start);
    }

    void directive() {
        const qsizetype start = i_;
        const int line = line_;
        qsizetype j = i_;
        const QStringView name = directiveName(j);
        if (name == u"if" || name == u"ifdef" || name == u"ifndef") {
            conditionalBlock(start, line, j);
            return;
        }
        // To the first line feed that no backslash continues; the final one
        // is left for the main loop.
        while (j < n_ && text_[j] != u'\n') {
            if (text_[j] == u'\\' && j + 1 < n_ && text_[j + 1] == u'\n') {
                ++line_;
                j += 2;
            } else if (text_[j] == u'\\' && j + 2 < n_ && text_[j + 1] == u'\r' &&
                       text_[j + 2] == u'\n') {
                ++line_;
                j += 3;
            } else {
                ++j;
            }
        }
        if (name == u"include" || name == u"define")
            push(TokKind::hash, start, j, line);
        i_ = j;
    }

    void conditionalBlock(qsizetype start, int line, qsizetype j) {
        while (j < n_ && text_[j] != u'\n')
            ++j;
        int depth = 1;
        while (j < n_ && depth > 0) {
            ++j; // the line feed before the next line
            ++line_;
            while (j < n_ && (isBlank(text_[j]) || text_[j] == u'\r'))
                ++j;
            if (j < n_ && text_[j] == u'#') {
                const QStringView name = directiveName(j);
                if (name == u"if" || name == u"ifdef" || name == u"ifndef")
                    ++depth;
                else if (name == u"endif")
                    --depth;
            }
            while (j < n_ && text_[j] != u'\n')
                ++j;
        }
        // The block's own text without its final line feed; a trailing
        // carriage return is part of no comparison worth making.
        qsizetype end = j;
        while (end > start && text_[end - 1] == u'\r')
            --end;
        push(TokKind::hash, start, end, line);
        i_ = j;
    }

    const QString& text_;
    const qsizetype n_;
    const bool cppMode_;
    qsizetype i_ = 0;
    int line_ = 1;
    bool lineStart_ = true;
    TokenList tokens_;
};

// The directive name of a preprocessor token's text.
QStringView nameOf(QStringView text, qsizetype& j) {
    j = 1;
    while (j < text.size() && isBlank(text[j]))
        ++j;
    const qsizetype start = j;
    while (j < text.size() && isWordPart(text[j]))
        ++j;
    return text.sliced(start, j - start);
}

// Every backslash that continues the directive on the next line becomes a blank.
QString joinContinuedLines(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text[k] == u'\\' && k + 1 < text.size() && text[k + 1] == u'\n') {
            out += u' ';
            ++k;
        } else if (text[k] == u'\\' && k + 2 < text.size() && text[k + 1] == u'\r' &&
                   text[k + 2] == u'\n') {
            out += u' ';
            k += 2;
        } else {
            out += text[k];
        }
    }
    return out;
}

QString collapseWhiteSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v') {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty())
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

} // namespace

bool isCKeyword(QStringView word) {
    if (word.size() < 2 || word.size() > 13)
        return false;
    return inSet(kCWords, word);
}

bool isCppKeyword(QStringView word) {
    if (word.size() < 2 || word.size() > 16)
        return false;
    return inSet(kCWords, word) || inSet(kCppOnlyWords, word);
}

TokenList tokenizeC(const QString& text) {
    return CTokenizer(text, false).run();
}

TokenList tokenizeCpp(const QString& text) {
    return CTokenizer(text, true).run();
}

PreprocessorKind preprocessorKind(const SourceToken& token) {
    if (token.kind != TokKind::hash || token.text.isEmpty())
        return PreprocessorKind::none;
    qsizetype j = 0;
    const QStringView name = nameOf(token.text, j);
    if (name == u"include")
        return PreprocessorKind::include;
    if (name == u"define")
        return PreprocessorKind::define;
    if (name == u"if" || name == u"ifdef" || name == u"ifndef")
        return PreprocessorKind::block;
    return PreprocessorKind::none;
}

PreprocessorToken readPreprocessorToken(const SourceToken& token) {
    PreprocessorToken pp;
    pp.line = token.line;
    pp.endLine = token.line + static_cast<int>(token.text.count(u'\n'));
    if (token.kind != TokKind::hash || token.text.isEmpty())
        return pp;
    const QStringView text = token.text;
    qsizetype j = 0;
    const QStringView name = nameOf(text, j);
    if (name == u"include") {
        pp.kind = PreprocessorKind::include;
        pp.endLine = pp.line;
        while (j < text.size() && isBlank(text[j]))
            ++j;
        if (j < text.size() && (text[j] == u'<' || text[j] == u'"')) {
            const QChar close = text[j] == u'<' ? QChar(u'>') : QChar(u'"');
            const qsizetype from = ++j;
            while (j < text.size() && text[j] != close && text[j] != u'\n')
                ++j;
            pp.name = text.sliced(from, j - from).toString();
        }
    } else if (name == u"define") {
        pp.kind = PreprocessorKind::define;
        while (j < text.size() && isBlank(text[j]))
            ++j;
        const qsizetype from = j;
        while (j < text.size() && isWordPart(text[j]))
            ++j;
        pp.name = text.sliced(from, j - from).toString();
        const QString value = collapseWhiteSpace(joinContinuedLines(text.sliced(j)));
        if (!value.isEmpty())
            pp.defineValue = value;
    } else if (name == u"if" || name == u"ifdef" || name == u"ifndef") {
        pp.kind = PreprocessorKind::block;
    }
    return pp;
}

} // namespace kestrany::frontends::c
