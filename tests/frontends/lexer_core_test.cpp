#include "frontends/lexer_core.h"

#include "frontends/qstring_print.h"

#include <algorithm>
#include <gtest/gtest.h>

// The lexer core under two small tables: one with every table feature a
// language uses, one with the opposite choices, so that each case shows the
// feature it exercises by the difference.

namespace kestrany::frontends::lexer {
namespace {

bool endsStatement(const SourceToken& last) {
    return last.kind == TokKind::ident || last.kind == TokKind::rparen;
}

// Nested comments, hash-fenced raw strings, a template form, prefix letters,
// suffixes on numbers, implicit ";" outside brackets, a hook.
bool dropTilde(Lexer& lx) {
    if (lx.at(1) != u'~')
        return false;
    lx.setPosition(lx.position() + 2); // "~~" vanishes; a lone "~" is punctuation
    return true;
}

const LexerTable& richTable() {
    static const LexerTable table(LexerRules{
        .extraWordStarts = u"$",
        .keywords = {u"if", u"fn", u"iff"},
        .rawIdentifierPrefix = u"r#",
        .nestedComments = true,
        .strings =
            {
                {.open = u"r",
                 .close = u"\"",
                 .escapes = false,
                 .multiLine = true,
                 .hashFence = true},
                {.open = u"\"\"\"", .close = u"\"\"\"", .multiLine = true},
                {.open = u"\"", .close = u"\""},
                {.open = u"`",
                 .close = u"`",
                 .multiLine = true,
                 .interpolation = Interpolation::templateLiteral},
                {.open = u"'", .close = u"'", .interpolation = Interpolation::braces},
            },
        .stringPrefixLetters = u"bf",
        .maxStringPrefix = 2,
        .numbers =
            {
                .radixLetters = u"xX",
                .radixBody = NumberRules::RadixBody::hexDigitsAndSeparators,
                .separators = true,
                .fractionNeedsDigit = false,
                .suffix = NumberRules::Suffix::anyOf,
                .suffixLetters = u"uL",
                .radixSuffix = true,
            },
        .punctuation =
            {
                {u">>>", TokKind::op},
                {u">>=", TokKind::op},
                {u">>", TokKind::op},
                {u">", TokKind::op},
                {u"=", TokKind::eq},
                {u"->", TokKind::arrow},
                {u"-", TokKind::op},
                {u"(", TokKind::lparen, 1},
                {u")", TokKind::rparen, -1},
                {u";", TokKind::semi},
                {u".", TokKind::dot},
                {u"~", TokKind::op},
            },
        .hook = &dropTilde,
        .hookChars = u"~",
        .endsStatement = &endsStatement,
        .semicolonsAtDepthZero = true,
    });
    return table;
}

// Flat comments, one-line strings only, no separators or suffixes, a fraction
// only before a digit, words beyond ASCII.
const LexerTable& plainTable() {
    static const LexerTable table(LexerRules{
        .nonAsciiWords = true,
        .strings = {{.open = u"\"", .close = u"\""}},
        .numbers = {.radixLetters = u"x"},
        .punctuation = {{u".", TokKind::dot}, {u"-", TokKind::op}},
    });
    return table;
}

// "kind:text@line" per token, the eof token included.
QString dump(const LexerTable& table, const QString& text) {
    QString out;
    for (const SourceToken& t : Lexer(table, text).run()) {
        if (!out.isEmpty())
            out += u' ';
        out += toString(t.kind).mid(9) + u':' + t.text.toString() + u'@' + QString::number(t.line);
    }
    return out;
}

struct Case {
    const char* name;
    bool rich;
    const char16_t* input;
    const char16_t* expected;
};

const Case kCases[] = {
    // Comments.
    {"nested block comment", true, u"/* a /* b */ c */ x", u"ident:x@1 semi:;@1 eof:@1"},
    {"flat block comment ends at the first closer", false, u"/* a /* b */ c */",
     u"ident:c@1 other:*@1 other:/@1 eof:@1"},
    {"unterminated nested comment runs to eof, lines counted", true, u"x /* /* */\n\n",
     u"ident:x@1 semi:;@3 eof:@3"},
    {"unterminated comment at eof", false, u"a /* b\nc", u"ident:a@1 eof:@2"},
    {"line comment stops before its line feed", true, u"a // b\nc",
     u"ident:a@1 semi:;@1 ident:c@2 semi:;@2 eof:@2"},

    // Strings and their lines.
    {"multi-line form counts its lines", true, u"\"\"\"a\nb\nc\"\"\" x",
     u"string:\"\"\"a\nb\nc\"\"\"@1 ident:x@3 semi:;@3 eof:@3"},
    {"one-line string left open at a line feed", true, u"\"ab\nx",
     u"string:\"ab@1 ident:x@2 semi:;@2 eof:@2"},
    {"escaped line feed stays in a one-line string", true, u"\"a\\\nb\" x",
     u"string:\"a\\\nb\"@1 ident:x@2 semi:;@2 eof:@2"},
    {"unterminated string at eof", false, u"\"abc", u"string:\"abc@1 eof:@1"},
    {"unterminated multi-line string at eof", true, u"\"\"\"a\n", u"string:\"\"\"a\n@1 eof:@2"},
    {"backslash as the last code unit", false, u"\"a\\", u"string:\"a\\@1 eof:@1"},
    {"hash fence: a quote inside does not close", true, u"r#\"a\"b\"# x",
     u"string:r#\"a\"b\"#@1 ident:x@1 semi:;@1 eof:@1"},
    {"hash fence: too few hashes do not close", true, u"r##\"a\"#\"## x",
     u"string:r##\"a\"#\"##@1 ident:x@1 semi:;@1 eof:@1"},
    {"hash fence without its quote is a word", true, u"r#x r##y",
     u"ident:x@1 ident:r@1 other:#@1 other:#@1 ident:y@1 semi:;@1 eof:@1"},
    {"raw form takes no escapes", true, u"r\"\\\" x",
     u"string:r\"\\\"@1 ident:x@1 semi:;@1 eof:@1"},
    {"template: quotes, braces and templates inside an embedded expression", true,
     u"`a${ \"}\" + `${1}` + {} }b` x",
     u"string:`a${ \"}\" + `${1}` + {} }b`@1 ident:x@1 semi:;@1 eof:@1"},
    {"template counts the lines of its embedded expression", true, u"`${\n}` x",
     u"string:`${\n}`@1 ident:x@2 semi:;@2 eof:@2"},
    {"brace interpolation crosses a line feed", true, u"'${\n}' x",
     u"string:'${\n}'@1 ident:x@2 semi:;@2 eof:@2"},
    {"prefix letters before a quote", true, u"bf\"x\" bbf\"y\"",
     u"string:bf\"x\"@1 ident:bbf@1 string:\"y\"@1 eof:@1"},

    // Numbers.
    {"exponent and suffix", true, u"1_000.5e-3uL x",
     u"number:1_000.5e-3uL@1 ident:x@1 semi:;@1 eof:@1"},
    {"radix number with separators and suffix", true, u"0xFF_FFu", u"number:0xFF_FFu@1 eof:@1"},
    {"no separators, no suffix", false, u"1_0 0x1Fu",
     u"number:1@1 ident:_0@1 number:0x1F@1 ident:u@1 eof:@1"},
    {"fraction only before a digit", false, u"1.x 1.5",
     u"number:1@1 dot:.@1 ident:x@1 number:1.5@1 eof:@1"},
    {"fraction without a digit", true, u"1.x", u"number:1.@1 ident:x@1 semi:;@1 eof:@1"},
    {"exponent sign without digits", false, u"2e-", u"number:2e-@1 eof:@1"},

    // Words, punctuation, the hook, implicit semicolons.
    {"keyword lookup: same first letter and length, or a length 16 longer, is no keyword", true,
     u"iff ifx ifxxxxxxxxxxxxxxxx fn",
     u"keyword:iff@1 ident:ifx@1 ident:ifxxxxxxxxxxxxxxxx@1 keyword:fn@1 eof:@1"},
    {"keywords and raw identifiers", true, u"if r#if $x",
     u"keyword:if@1 ident:if@1 ident:$x@1 semi:;@1 eof:@1"},
    {"non-ASCII: a word or one other token per code unit", false, u"\u00e9t\u00e9 $",
     u"ident:\u00e9t\u00e9@1 other:$@1 eof:@1"},
    {"longest match", true, u">>>= >>= ->-", u"op:>>>@1 eq:=@1 op:>>=@1 arrow:->@1 op:-@1 eof:@1"},
    {"a longer match cut off by the end of the text", true, u"x >>", u"ident:x@1 op:>>@1 eof:@1"},
    {"a longer match that differs in its last code unit", true, u">>=>>>>",
     u"op:>>=@1 op:>>>@1 op:>@1 eof:@1"},
    {"hook takes what it names, the rest is punctuation", true, u"a~~b ~c",
     u"ident:a@1 ident:b@1 op:~@1 ident:c@1 semi:;@1 eof:@1"},
    {"no semicolon inside brackets", true, u"f(a\n)\nx",
     u"ident:f@1 lparen:(@1 ident:a@1 rparen:)@2 semi:;@2 ident:x@3 semi:;@3 eof:@3"},
    // U+00A8 and U+00BB end in the bits of "(" and ";": above ASCII, a code
    // unit that no rule takes is one other token, and no bracket.
    {"a code unit above ASCII is no punctuation, whatever its low bits", true, u"\u00a8a\n\u00bb\n",
     u"other:\u00a8@1 ident:a@1 semi:;@1 other:\u00bb@2 eof:@3"},
    {"a stray closer does not take the depth below zero", true, u")\na\n",
     u"rparen:)@1 semi:;@1 ident:a@2 semi:;@2 eof:@3"},
    {"no semicolon after a token that cannot end a statement", true, u"a =\nb",
     u"ident:a@1 eq:=@1 ident:b@2 semi:;@2 eof:@2"},
};

TEST(LexerCore, TokenizesTheTable) {
    for (const Case& c : kCases) {
        const LexerTable& table = c.rich ? richTable() : plainTable();
        EXPECT_EQ(dump(table, QString::fromUtf16(c.input)).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << c.name;
    }
}

// Words are scanned eight code units at a time while they are lower-case
// letters: a digit, "_", an upper-case letter or an extra word part continues
// the word wherever it falls against those steps, and anything else ends it
// there (a code unit above ASCII only where the table has no such words).
TEST(LexerCore, EndsAWordWhereverItsFirstNonLetterFalls) {
    struct Part {
        char16_t unit;
        bool partOfRich;  // richTable: "$" is a word part, non-ASCII is not
        bool partOfPlain; // plainTable: every code unit above ASCII is
    };
    const Part parts[] = {
        {u'7', true, true},   {u'_', true, true},       {u'Q', true, true},
        {u'$', true, false},  {u'\u00e9', false, true}, {u'\u8000', false, true},
        {u'-', false, false},
    };
    for (int length = 1; length <= 24; ++length) {
        for (int at = 1; at < length; ++at) {
            for (const Part& part : parts) {
                QString word(length, u'k');
                word[at] = QChar(part.unit);
                const QString text = word + QString::fromUtf16(u" z");
                for (const bool rich : {true, false}) {
                    const TokenList tokens = Lexer(rich ? richTable() : plainTable(), text).run();
                    ASSERT_FALSE(tokens.empty());
                    const bool whole = rich ? part.partOfRich : part.partOfPlain;
                    EXPECT_EQ(tokens.front().text.toString(), whole ? word : word.left(at))
                        << length << " at " << at << " " << int(part.unit) << (rich ? " rich" : "");
                }
            }
        }
    }
}

// Texts with more tokens than code units a token is reserved for: every token
// is kept, and the implicit ";" still sees the last token made.
TEST(LexerCore, KeepsEveryTokenPastTheRoomReserved) {
    QString brackets(300, u'(');
    brackets += u"if";
    const TokenList opened = Lexer(richTable(), brackets).run();
    ASSERT_EQ(opened.size(), 302u);
    EXPECT_TRUE(std::all_of(opened.begin(), opened.begin() + 300,
                            [](const SourceToken& t) { return t.kind == TokKind::lparen; }));
    EXPECT_EQ(opened[300].kind, TokKind::keyword);
    EXPECT_EQ(opened[300].text, u"if");
    EXPECT_EQ(opened[301].kind, TokKind::eof);

    QString chain;
    for (int i = 0; i < 200; ++i)
        chain += u"a.";
    chain += u"b\nc";
    const TokenList tokens = Lexer(richTable(), chain).run();
    ASSERT_EQ(tokens.size(), 405u);
    EXPECT_EQ(tokens[399].kind, TokKind::dot);
    EXPECT_EQ(tokens[400].text, u"b");
    EXPECT_EQ(tokens[401].kind, TokKind::semi);
    EXPECT_EQ(tokens[402].text, u"c");
    EXPECT_EQ(tokens[403].kind, TokKind::semi);
    EXPECT_EQ(tokens[404].kind, TokKind::eof);
    EXPECT_EQ(tokens[404].line, 2);
}

// The tokens view the caller's text, a literal's static storage included.
TEST(LexerCore, TokensViewTheSourceText) {
    const QString text = QStringLiteral("abc \"d\"");
    const TokenList tokens = Lexer(plainTable(), text).run();
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text.data(), text.constData());
    EXPECT_EQ(tokens[1].text.data(), text.constData() + 4);
}

} // namespace
} // namespace kestrany::frontends::lexer
