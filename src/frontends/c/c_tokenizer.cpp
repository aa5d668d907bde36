#include "frontends/c/c_front_end.h"

#include "frontends/lexer_core.h"

#include <array>
#include <string_view>

// C and C++ text to tokens on the lexer core. White space and comments are
// skipped, literals kept whole; the preprocessor is read here, by a hook (see
// c_front_end.h). Only ASCII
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
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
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

using lexer::Lexer;

// The name after "#" and blanks at `j`; `j` moves past it.
QStringView directiveName(const Lexer& lx, qsizetype& j) {
    const qsizetype n = lx.size();
    ++j; // "#"
    while (j < n && isBlank(lx.unit(j)))
        ++j;
    const qsizetype start = j;
    while (j < n && isWordPart(lx.unit(j)))
        ++j;
    return lx.view(start, j);
}

bool isConditional(QStringView name) {
    return name == u"if" || name == u"ifdef" || name == u"ifndef";
}

void conditionalBlock(Lexer& lx, qsizetype start, int line, qsizetype j) {
    const qsizetype n = lx.size();
    while (j < n && lx.unit(j) != u'\n')
        ++j;
    int depth = 1;
    while (j < n && depth > 0) {
        ++j; // the line feed before the next line
        lx.addLines(1);
        while (j < n && (isBlank(lx.unit(j)) || lx.unit(j) == u'\r'))
            ++j;
        if (j < n && lx.unit(j) == u'#') {
            const QStringView name = directiveName(lx, j);
            if (isConditional(name))
                ++depth;
            else if (name == u"endif")
                --depth;
        }
        while (j < n && lx.unit(j) != u'\n')
            ++j;
    }
    // The block's own text without its final line feed; a trailing
    // carriage return is part of no comparison worth making.
    qsizetype end = j;
    while (end > start && lx.unit(end - 1) == u'\r')
        --end;
    lx.push(TokKind::hash, start, end, line);
    lx.setPosition(j);
}

// A "#" that begins a line (after blanks and comments) starts a directive.
bool directive(Lexer& lx) {
    if (!lx.atLineStart())
        return false;
    const qsizetype n = lx.size();
    const qsizetype start = lx.position();
    const int line = lx.line();
    qsizetype j = start;
    const QStringView name = directiveName(lx, j);
    if (isConditional(name)) {
        conditionalBlock(lx, start, line, j);
        return true;
    }
    // To the first line feed that no backslash continues; the final one is
    // left for the main loop.
    while (j < n && lx.unit(j) != u'\n') {
        if (lx.unit(j) == u'\\' && j + 1 < n && lx.unit(j + 1) == u'\n') {
            lx.addLines(1);
            j += 2;
        } else if (lx.unit(j) == u'\\' && j + 2 < n && lx.unit(j + 1) == u'\r' &&
                   lx.unit(j + 2) == u'\n') {
            lx.addLines(1);
            j += 3;
        } else {
            ++j;
        }
    }
    // Every directive is a token: one that the parsers do not read (#undef,
    // #pragma, #error, #line) still reaches the tree as text, so that an edit
    // to it is seen where no line diff of the gaps would see it (inside a
    // class, a namespace or a body). A trailing carriage return is no part of
    // the directive.
    qsizetype end = j;
    if (name != u"include" && name != u"define") {
        while (end > start && lx.unit(end - 1) == u'\r')
            --end;
    }
    lx.push(TokKind::hash, start, end, line);
    lx.setPosition(j);
    return true;
}

// A C++ raw string: an optional encoding prefix (u8, u, U, L), R, a quote, a
// delimiter of at most 16 characters, "(", the text, ")", the delimiter and a
// quote. It is one string token over all its lines, so a "//" or a quote
// inside it is text. An unclosed one runs to the end of the text.
bool rawString(Lexer& lx) {
    const qsizetype n = lx.size();
    const qsizetype start = lx.position();
    qsizetype j = start;
    if (lx.unit(j) == u'u' && j + 1 < n && lx.unit(j + 1) == u'8')
        j += 2;
    else if (lx.unit(j) == u'u' || lx.unit(j) == u'U' || lx.unit(j) == u'L')
        j += 1;
    if (j + 1 >= n || lx.unit(j) != u'R' || lx.unit(j + 1) != u'"')
        return false;
    j += 2;
    const qsizetype delimiterStart = j;
    constexpr qsizetype kMaxDelimiter = 16;
    while (j < n && j - delimiterStart <= kMaxDelimiter) {
        const char16_t c = lx.unit(j);
        if (c == u'(' || c == u')' || c == u'\\' || c == u'"' || c == u' ' || c == u'\t' ||
            c == u'\n')
            break;
        ++j;
    }
    if (j >= n || lx.unit(j) != u'(' || j - delimiterStart > kMaxDelimiter)
        return false;
    const QStringView delimiter = lx.view(delimiterStart, j);
    ++j;
    const int line = lx.line();
    int lines = 0;
    qsizetype end = n;
    for (; j < n; ++j) {
        const char16_t c = lx.unit(j);
        if (c == u'\n') {
            ++lines;
        } else if (c == u')' && j + 1 + delimiter.size() < n &&
                   lx.view(j + 1, j + 1 + delimiter.size()) == delimiter &&
                   lx.unit(j + 1 + delimiter.size()) == u'"') {
            end = j + 2 + delimiter.size();
            break;
        }
    }
    lx.push(TokKind::string, start, end, line);
    lx.addLines(lines);
    lx.setPosition(end);
    return true;
}

// C++'s hook: directives, then raw strings.
bool cppHook(Lexer& lx) {
    if (lx.unit(lx.position()) == u'#')
        return directive(lx);
    return rawString(lx);
}

lexer::LexerRules cRules(bool cpp) {
    lexer::LexerRules rules{
        .keywords = {kCWords.begin(), kCWords.end()},
        .strings = {{.open = u"\"", .close = u"\""}, {.open = u"'", .close = u"'"}},
        .numbers =
            {
                .radixLetters = u"xXbB",
                .suffix = lexer::NumberRules::Suffix::anyOf,
                .suffixLetters = u"FLUflu",
                .radixSuffix = true,
            },
        .punctuation =
            {
                {u"!=", TokKind::op},
                {u"!", TokKind::bang},
                {u"==", TokKind::op},
                {u"=", TokKind::eq},
                {u"<<=", TokKind::op},
                {u"<<", TokKind::op},
                {u"<=", TokKind::op},
                {u"<", TokKind::op},
                {u">>=", TokKind::op},
                {u">>", TokKind::op},
                {u">=", TokKind::op},
                {u">", TokKind::op},
                {u"--", TokKind::op},
                {u"-=", TokKind::op},
                {u"->", TokKind::op},
                {u"-", TokKind::op},
                {u"++", TokKind::op},
                {u"+=", TokKind::op},
                {u"+", TokKind::op},
                {u"%%", TokKind::op},
                {u"%=", TokKind::op},
                {u"%", TokKind::op},
                {u"^^", TokKind::op},
                {u"^=", TokKind::op},
                {u"^", TokKind::op},
                {u"&&", TokKind::op},
                {u"&=", TokKind::op},
                {u"&", TokKind::op},
                {u"||", TokKind::op},
                {u"|=", TokKind::op},
                {u"|", TokKind::op},
                {u"*=", TokKind::op},
                {u"*", TokKind::op},
                {u"/=", TokKind::op},
                {u"/", TokKind::op},
                {u"~", TokKind::op},
                // Inside a line "#" is an operator; a directive is a hook's.
                {u"##", TokKind::op},
                {u"#", TokKind::op},
                {u":", TokKind::colon},
                {u"...", TokKind::op},
                {u".", TokKind::dot},
                {u"?", TokKind::question},
                {u"(", TokKind::lparen},
                {u")", TokKind::rparen},
                {u"[", TokKind::lbracket},
                {u"]", TokKind::rbracket},
                {u"{", TokKind::lbrace},
                {u"}", TokKind::rbrace},
                {u",", TokKind::comma},
                {u";", TokKind::semi},
            },
        .hook = &directive,
        .hookChars = u"#",
        // Dense code gives more than a token for every four code units (3.6
        // in a generated file of functions): a list sized below its tokens
        // is grown and copied once more.
        .reserveDivisor = 3,
    };
    if (cpp) {
        rules.hook = &cppHook;
        rules.hookChars = u"#RuUL";
        rules.keywords.insert(rules.keywords.end(), kCppOnlyWords.begin(), kCppOnlyWords.end());
        rules.punctuation.emplace_back(u"::", TokKind::coloncolon);
    }
    return rules;
}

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

const lexer::LexerTable& cTable() {
    static const lexer::LexerTable table(cRules(false));
    return table;
}

const lexer::LexerTable& cppTable() {
    static const lexer::LexerTable table(cRules(true));
    return table;
}

} // namespace

bool isCKeyword(QStringView word) {
    return cTable().isKeyword(word);
}

bool isCppKeyword(QStringView word) {
    return cppTable().isKeyword(word);
}

TokenList tokenizeC(const QString& text) {
    return Lexer(cTable(), text).run();
}

TokenList tokenizeCpp(const QString& text) {
    return Lexer(cppTable(), text).run();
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
    return name.isEmpty() ? PreprocessorKind::none : PreprocessorKind::other;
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
    } else if (!name.isEmpty()) {
        pp.kind = PreprocessorKind::other;
    }
    return pp;
}

} // namespace kestrany::frontends::c
