#include "frontends/rust/rust_front_end.h"

#include "frontends/lexer_core.h"

#include <iterator>
#include <string_view>

// Rust text to tokens. White space and comments are skipped, literals kept
// whole, lifetimes and loop labels kept as tokens of their own: `&'a str` and
// `&'b str`, or `break 'outer` and `break`, are different code. Letters are
// ASCII only; every other character ends up in a token of its own or is
// skipped, so this never fails.

namespace kestrany::frontends {

namespace {

using lexer::Lexer;

// A quote starts a character literal unless a word follows it without a
// closing quote right after its first letter: then it is a lifetime or a loop
// label, quote and word in one token.
bool lifetime(Lexer& lx) {
    const char16_t next = lx.at(1);
    if (!lx.isWordStart(next) || lx.at(2) == u'\'')
        return false;
    const qsizetype start = lx.position();
    qsizetype j = start + 1;
    while (j < lx.size() && lx.isWordPart(lx.unit(j)))
        ++j;
    lx.push(TokKind::lifetime, start, j, lx.line());
    lx.setPosition(j);
    return true;
}

constexpr std::u16string_view kKeywords[] = {
    u"as",   u"async",  u"await",  u"break",  u"const",  u"continue", u"crate", u"dyn",
    u"else", u"enum",   u"extern", u"false",  u"fn",     u"for",      u"if",    u"impl",
    u"in",   u"let",    u"loop",   u"match",  u"mod",    u"move",     u"mut",   u"pub",
    u"ref",  u"return", u"self",   u"Self",   u"static", u"struct",   u"super", u"trait",
    u"true", u"type",   u"union",  u"unsafe", u"use",    u"where",    u"while",
};
static_assert(std::size(kKeywords) == 39);

const lexer::LexerTable& rustTable() {
    static const lexer::LexerTable table(lexer::LexerRules{
        .keywords = {std::begin(kKeywords), std::end(kKeywords)},
        .rawIdentifierPrefix = u"r#",
        .nestedComments = true,
        .strings =
            {
                {.open = u"r",
                 .close = u"\"",
                 .escapes = false,
                 .multiLine = true,
                 .hashFence = true},
                {.open = u"br",
                 .close = u"\"",
                 .escapes = false,
                 .multiLine = true,
                 .hashFence = true},
                {.open = u"b\"", .close = u"\"", .multiLine = true},
                {.open = u"b'", .close = u"'"},
                {.open = u"\"", .close = u"\"", .multiLine = true},
                {.open = u"'", .close = u"'"},
            },
        .numbers =
            {
                .radixLetters = u"xXbBoO",
                .radixBody = lexer::NumberRules::RadixBody::hexDigitsAndSeparators,
                .separators = true,
                .suffix = lexer::NumberRules::Suffix::wordParts,
                .radixSuffix = true,
            },
        .punctuation =
            {
                {u"!=", TokKind::op},       {u"!", TokKind::bang},        {u"%=", TokKind::op},
                {u"%", TokKind::op},        {u"*=", TokKind::op},         {u"*", TokKind::op},
                {u"+=", TokKind::op},       {u"+", TokKind::op},          {u"^=", TokKind::op},
                {u"^", TokKind::op},        {u"/=", TokKind::op},         {u"/", TokKind::op},
                {u"&&", TokKind::op},       {u"&=", TokKind::op},         {u"&", TokKind::op},
                {u"||", TokKind::op},       {u"|=", TokKind::op},         {u"|", TokKind::op},
                {u"->", TokKind::arrow},    {u"-=", TokKind::op},         {u"-", TokKind::op},
                {u"...", TokKind::op},      {u"..=", TokKind::op},        {u"..", TokKind::op},
                {u".", TokKind::dot},       {u"::", TokKind::coloncolon}, {u":", TokKind::colon},
                {u"=>", TokKind::fatarrow}, {u"==", TokKind::op},         {u"=", TokKind::eq},
                {u"<<=", TokKind::op},      {u"<<", TokKind::op},         {u"<=", TokKind::op},
                {u"<", TokKind::op},        {u">>=", TokKind::op},        {u">>", TokKind::op},
                {u">=", TokKind::op},       {u">", TokKind::op},          {u"@", TokKind::op},
                {u"~", TokKind::op},        {u"#", TokKind::hash},        {u"(", TokKind::lparen},
                {u")", TokKind::rparen},    {u"[", TokKind::lbracket},    {u"]", TokKind::rbracket},
                {u"{", TokKind::lbrace},    {u"}", TokKind::rbrace},      {u",", TokKind::comma},
                {u";", TokKind::semi},      {u"?", TokKind::question},
            },
        .hook = &lifetime,
        .hookChars = u"'",
        .reserveDivisor = 3,
    });
    return table;
}

} // namespace

bool isRustKeyword(QStringView word) {
    return rustTable().isKeyword(word);
}

TokenList tokenizeRust(const QString& text) {
    return Lexer(rustTable(), text).run();
}

} // namespace kestrany::frontends
