#include "frontends/tsjs/tsjs_front_end.h"

#include "frontends/lexer_core.h"

#include <iterator>
#include <span>
#include <string_view>
#include <vector>

// TypeScript and JavaScript text to tokens on the lexer core. Its table holds
// template literals with their embedded expressions (one token) and the
// automatic ";" at a line end where a statement may end, so that the parsers
// know ";" as the only terminator; a hook decides whether a "/" starts a
// regular expression (by the token before it) and reads "#" names. Never
// fails: every code unit is skipped or lands in exactly one token.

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

// Keywords after which a statement may end.
constexpr std::u16string_view kValueKeywords[] = {
    u"return", u"break", u"continue", u"this", u"super", u"null", u"true", u"false", u"undefined",
};

// Keywords after which a "/" divides: values, and the contextual words that
// are plain names wherever they are followed by an operator (`type / 2`).
// After every other keyword (`return`, `typeof`, `case`, `else`, `in`, `of`,
// `throw`, `yield`, `await` …) an operand starts, so "/" opens a regular
// expression.
constexpr std::u16string_view kDividingKeywords[] = {
    u"this", u"super",     u"null",    u"true",     u"false",    u"undefined",
    u"get",  u"set",       u"static",  u"as",       u"from",     u"async",
    u"type", u"namespace", u"declare", u"abstract", u"readonly",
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

using lexer::Lexer;

bool mayEndStatement(const SourceToken& last) {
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

bool mayStartRegex(std::span<const SourceToken> tokens) {
    if (tokens.empty())
        return true;
    const SourceToken& last = tokens.back();
    switch (last.kind) {
    case TokKind::keyword: {
        // After "." or "?." a keyword is a property name: `a.default / 2`.
        if (tokens.size() >= 2) {
            const SourceToken& before = tokens[tokens.size() - 2];
            if (before.kind == TokKind::dot || (before.kind == TokKind::op && before.text == u"?."))
                return false;
        }
        return !contains(kDividingKeywords, last.text);
    }
    // Only a postfix "++" or "--" can stand right before a "/": `i++ / 2`.
    case TokKind::op:
        return last.text != u"++" && last.text != u"--";
    // A "!" right after an operand is TypeScript's non-null assertion
    // (`size! / 2`); anywhere else it negates what follows (`!/x/.test(s)`).
    case TokKind::bang: {
        if (tokens.size() < 2)
            return true;
        const TokKind before = tokens[tokens.size() - 2].kind;
        return before != TokKind::ident && before != TokKind::rparen && before != TokKind::rbracket;
    }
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

// A regular expression from the "/" here, or false (nothing consumed) when a
// line feed or the end of the text comes before its closing "/".
bool regex(Lexer& lx) {
    const qsizetype n = lx.size();
    const qsizetype start = lx.position();
    qsizetype j = start + 1;
    bool inClass = false;
    while (j < n) {
        const char16_t c = lx.unit(j);
        if (c == u'\n')
            return false;
        if (c == u'\\') {
            j += j + 1 < n ? 2 : 1;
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
    if (j >= n)
        return false;
    ++j;
    while (j < n && lx.isWordPart(lx.unit(j)))
        ++j;
    lx.push(kRegexToken, start, j, lx.line());
    lx.setPosition(j);
    return true;
}

// Whether a "/" starts a regular expression depends on the token before it;
// "#" and a word make one private name.
bool scriptHook(Lexer& lx) {
    if (lx.unit(lx.position()) == u'/')
        return mayStartRegex(lx.tokens()) && regex(lx);
    if (!lx.isWordStart(lx.at(1)))
        return false;
    const qsizetype start = lx.position();
    qsizetype j = start + 1;
    while (j < lx.size() && lx.isWordPart(lx.unit(j)))
        ++j;
    lx.push(TokKind::ident, start, j, lx.line());
    lx.setPosition(j);
    return true;
}

lexer::LexerRules scriptRules(bool typeScript) {
    std::vector<std::u16string_view> keywords(std::begin(kJavaScriptKeywords),
                                              std::end(kJavaScriptKeywords));
    if (typeScript)
        keywords.insert(keywords.end(), std::begin(kTypeScriptOnlyKeywords),
                        std::end(kTypeScriptOnlyKeywords));
    return lexer::LexerRules{
        .extraWordStarts = u"$",
        .nonAsciiWords = true,
        .keywords = std::move(keywords),
        .strings =
            {
                {.open = u"\"", .close = u"\""},
                {.open = u"'", .close = u"'"},
                {.open = u"`",
                 .close = u"`",
                 .multiLine = true,
                 .interpolation = lexer::Interpolation::templateLiteral},
            },
        .numbers =
            {
                .radixLetters = u"xXoObB",
                .radixBody = lexer::NumberRules::RadixBody::wordParts,
                .separators = true,
                .fractionNeedsDigit = false,
                .suffix = lexer::NumberRules::Suffix::oneOf,
                .suffixLetters = u"n",
            },
        .punctuation =
            {
                {u"!==", TokKind::op},
                {u"!=", TokKind::op},
                {u"!", TokKind::bang},
                {u"=>", TokKind::arrow},
                {u"===", TokKind::op},
                {u"==", TokKind::op},
                {u"=", TokKind::eq},
                {u"<<=", TokKind::op},
                {u"<<", TokKind::op},
                {u"<=", TokKind::op},
                {u"<", TokKind::op},
                {u">>>=", TokKind::op},
                {u">>>", TokKind::op},
                {u">>=", TokKind::op},
                {u">>", TokKind::op},
                {u">=", TokKind::op},
                {u">", TokKind::op},
                {u"&&=", TokKind::op},
                {u"&&", TokKind::op},
                {u"&=", TokKind::op},
                {u"&", TokKind::op},
                {u"||=", TokKind::op},
                {u"||", TokKind::op},
                {u"|=", TokKind::op},
                {u"|", TokKind::op},
                {u"**=", TokKind::op},
                {u"**", TokKind::op},
                {u"*=", TokKind::op},
                {u"*", TokKind::op},
                {u"++", TokKind::op},
                {u"+=", TokKind::op},
                {u"+", TokKind::op},
                {u"--", TokKind::op},
                {u"-=", TokKind::op},
                {u"-", TokKind::op},
                {u"%=", TokKind::op},
                {u"%", TokKind::op},
                {u"^=", TokKind::op},
                {u"^", TokKind::op},
                {u"/=", TokKind::op},
                {u"/", TokKind::op},
                {u"?\?=", TokKind::op},
                {u"??", TokKind::op},
                {u"?.", TokKind::op},
                {u"?", TokKind::question},
                {u"...", TokKind::op},
                {u".", TokKind::dot},
                {u"~", TokKind::op},
                {u"{", TokKind::lbrace},
                {u"}", TokKind::rbrace},
                {u",", TokKind::comma},
                {u":", TokKind::colon},
                {u";", TokKind::semi},
                {u"@", kAtToken},
                // Only "(" and "[" hold off the automatic ";"; braces do not.
                {u"(", TokKind::lparen, 1},
                {u")", TokKind::rparen, -1},
                {u"[", TokKind::lbracket, 1},
                {u"]", TokKind::rbracket, -1},
            },
        .hook = &scriptHook,
        .hookChars = u"/#",
        .endsStatement = &mayEndStatement,
        .semicolonsAtDepthZero = true,
    };
}

const lexer::LexerTable& javaScriptTable() {
    static const lexer::LexerTable table(scriptRules(false));
    return table;
}

const lexer::LexerTable& typeScriptTable() {
    static const lexer::LexerTable table(scriptRules(true));
    return table;
}

} // namespace

QString tsjsKindName(TokKind kind) {
    if (kind == kRegexToken)
        return QStringLiteral("_TokKind.regex");
    if (kind == kAtToken)
        return QStringLiteral("_TokKind.at");
    return toString(kind);
}

bool isJavaScriptKeyword(QStringView word) {
    return javaScriptTable().isKeyword(word);
}

bool isTypeScriptKeyword(QStringView word) {
    return typeScriptTable().isKeyword(word);
}

TokenList tokenizeJavaScript(const QString& text) {
    return Lexer(javaScriptTable(), text).run();
}

TokenList tokenizeTypeScript(const QString& text) {
    return Lexer(typeScriptTable(), text).run();
}

} // namespace kestrany::frontends
