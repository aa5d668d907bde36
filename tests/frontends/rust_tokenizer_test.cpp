/*
 * Checks the Rust tokenizer by writing its tokens out as one text and comparing that with a table
 * of expected texts. A second test feeds it one text cut off at each possible length and looks
 * only at where eof stands. Lines count from 1, and a token over several lines carries the line on
 * which it starts. Comments yield no token, but the line feeds in them still count.
 */
#include "frontends/rust/rust_front_end.h"

#include <gtest/gtest.h>

namespace kestrany::frontends {
namespace {

// "kind:text@line" per token, blank-separated, the eof token included.
QString tokens(const QString& text) {
    QString out;
    // The tokens view the text, so the caller's string must live until this call has returned.
    for (const SourceToken& t : tokenizeRust(text)) {
        if (!out.isEmpty())
            out += u' ';
        // Lifetimes get their label here; the other kinds use their name without its first nine
        // characters, such as ident.
        const QString kind =
            t.kind == TokKind::lifetime ? QStringLiteral("lifetime") : toString(t.kind).mid(9);
        // With the colon as separator, a path separator reads coloncolon:::, which is the kind,
        // the colon and then the text ::.
        out += kind + u':' + t.text.toString() + u'@' + QString::number(t.line);
    }
    return out;
}

struct TokenCase {
    const char* name;
    const char16_t* input;
    const char16_t* expected;
};

const TokenCase kTokenCases[] = {
    {"empty text", u"", u"eof:@1"},
    {"final line feed", u"a\n", u"ident:a@1 eof:@2"},
    {"nested block comment", u"/* a /* b */ c */ fn", u"keyword:fn@1 eof:@1"},
    {"line comment and doc comment", u"x // y\n/// doc\nz", u"ident:x@1 ident:z@3 eof:@3"},
    {"string over three lines", u"\"a\nb\nc\" x", u"string:\"a\nb\nc\"@1 ident:x@3 eof:@3"},
    {"escaped quote in string", u"\"a\\\"b\" c", u"string:\"a\\\"b\"@1 ident:c@1 eof:@1"},
    {"raw identifier", u"r#type", u"ident:type@1 eof:@1"},
    {"raw string with a quote inside", u"r#\"a\"b\"# x", u"string:r#\"a\"b\"#@1 ident:x@1 eof:@1"},
    {"raw byte string", u"br\"\\x\" b'a' b\"s\"",
     u"string:br\"\\x\"@1 string:b'a'@1 string:b\"s\"@1 eof:@1"},
    {"character literal", u"'a' '\\n'", u"string:'a'@1 string:'\\n'@1 eof:@1"},
    {"lifetime kept", u"&'a str", u"op:&@1 lifetime:'a@1 ident:str@1 eof:@1"},
    {"static and anonymous lifetimes", u"&'static T<'_>",
     u"op:&@1 lifetime:'static@1 ident:T@1 op:<@1 lifetime:'_@1 op:>@1 eof:@1"},
    {"loop label kept", u"'outer: loop { break 'outer; }",
     u"lifetime:'outer@1 colon::@1 keyword:loop@1 lbrace:{@1 keyword:break@1 "
     u"lifetime:'outer@1 semi:;@1 rbrace:}@1 eof:@1"},
    {"character literals stay strings", u"'x' '_' '\\n' '\\u{1F600}' '\\'' b'a'",
     u"string:'x'@1 string:'_'@1 string:'\\n'@1 string:'\\u{1F600}'@1 string:'\\''@1 "
     u"string:b'a'@1 eof:@1"},
    {"lifetime next to a character literal", u"f::<'a>('a')",
     u"ident:f@1 coloncolon:::@1 op:<@1 lifetime:'a@1 op:>@1 lparen:(@1 string:'a'@1 "
     u"rparen:)@1 eof:@1"},
    {"ranges", u"x..=y a..b c...d",
     u"ident:x@1 op:..=@1 ident:y@1 ident:a@1 op:..@1 ident:b@1 ident:c@1 op:...@1 ident:d@1 "
     u"eof:@1"},
    {"shift assign and arrows", u"a>>=b a->b a=>b",
     u"ident:a@1 op:>>=@1 ident:b@1 ident:a@1 arrow:->@1 ident:b@1 ident:a@1 fatarrow:=>@1 "
     u"ident:b@1 eof:@1"},
    {"numbers", u"0xFF_u8 1e-3 1.0.max 1..2",
     u"number:0xFF_u8@1 number:1e-3@1 number:1.0@1 dot:.@1 ident:max@1 number:1@1 op:..@1 "
     u"number:2@1 eof:@1"},
    {"punctuation", u"#![x] a::b; c?, !d != e == f",
     u"hash:#@1 bang:!@1 lbracket:[@1 ident:x@1 rbracket:]@1 ident:a@1 coloncolon:::@1 ident:b@1 "
     u"semi:;@1 ident:c@1 question:?@1 comma:,@1 bang:!@1 ident:d@1 op:!=@1 ident:e@1 op:==@1 "
     u"ident:f@1 eof:@1"},
    {"lone dollar and keyword", u"$ Self self macro_rules",
     u"other:$@1 keyword:Self@1 keyword:self@1 ident:macro_rules@1 eof:@1"},
    {"unterminated string ends at the end", u"\"abc", u"string:\"abc@1 eof:@1"},
    {"unterminated block comment", u"a /* b\nc", u"ident:a@1 eof:@2"},
};

TEST(RustTokenizer, TokenizesTheTable) {
    for (const TokenCase& c : kTokenCases)
        EXPECT_EQ(tokens(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected)) << c.name;
}

TEST(RustTokenizer, EndsWithExactlyOneEofWhateverTheInput) {
    // Every character ends in a token or is skipped; nothing runs past the end.
    const QString nasty = QStringLiteral("r#\" b' '\\ \"\\ /* r## 0x 'a");
    // The bound is inclusive, so both the empty text and the whole one are run.
    for (qsizetype cut = 0; cut <= nasty.size(); ++cut) {
        // left() returns a temporary that is gone after this statement, and the tokens view their
        // text, so the checks below may read the kinds but not the texts.
        const TokenList list = tokenizeRust(nasty.left(cut));
        // ASSERT, because back() on an empty list is undefined.
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().kind, TokKind::eof);
        // The condition leaves out the last token, the one place where eof is allowed.
        for (std::size_t i = 0; i + 1 < list.size(); ++i)
            EXPECT_NE(list[i].kind, TokKind::eof);
    }
}

} // namespace
} // namespace kestrany::frontends
