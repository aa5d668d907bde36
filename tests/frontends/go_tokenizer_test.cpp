/*
 * Runs short Go snippets through tokenizeGo and compares the whole token list, flattened to one
 * string by tokens(), with the expected text. One table covers where semicolons are inserted, the
 * other how literals, operators and odd characters are cut. Kind, text and line are checked
 * together, and lines count from 1, unlike those in the usir trees.
 */
#include "frontends/go/go_front_end.h"

#include <gtest/gtest.h>

namespace kestrany::frontends {
namespace {

// "kind:text@line" per token, blank-separated, the eof token included.
QString tokens(const QString& text) {
    QString out;
    for (const SourceToken& t : tokenizeGo(text)) {
        if (!out.isEmpty())
            out += u' ';
        out += toString(t.kind).mid(9) + u':' + t.text.toString() + u'@' + QString::number(t.line);
    }
    return out;
}

struct TokenCase {
    const char* name;
    const char16_t* input;
    const char16_t* expected;
};

// Automatic semicolons: after the tokens that may end a statement, at a line
// feed and at the end of the text, never twice.
const TokenCase kSemicolonCases[] = {
    {"short declaration and line feed", u"x := 1\n",
     u"ident:x@1 op::=@1 number:1@1 semi:;@1 eof:@2"},
    {"end of text without line feed", u"x := 1", u"ident:x@1 op::=@1 number:1@1 semi:;@1 eof:@1"},
    {"opening brace continues", u"f {\n}", u"ident:f@1 lbrace:{@1 rbrace:}@2 semi:;@2 eof:@2"},
    {"comma and operator continue", u"a,\nb +\nc",
     u"ident:a@1 comma:,@1 ident:b@2 op:+@2 ident:c@3 semi:;@3 eof:@3"},
    {"closing paren and brace end", u"f()\n}\n",
     u"ident:f@1 lparen:(@1 rparen:)@1 semi:;@1 rbrace:}@2 semi:;@2 eof:@3"},
    {"return and break end, else and func do not", u"return\nbreak\nelse\nfunc\n",
     u"keyword:return@1 semi:;@1 keyword:break@2 semi:;@2 keyword:else@3 keyword:func@4 eof:@5"},
    {"increment ends, compound assignment ends on its number", u"x++\ny += 1\n",
     u"ident:x@1 op:++@1 semi:;@1 ident:y@2 op:+=@2 number:1@2 semi:;@2 eof:@3"},
    {"blank lines add no second semicolon", u"a\n\n\nb",
     u"ident:a@1 semi:;@1 ident:b@4 semi:;@4 eof:@4"},
    {"written semicolon is not doubled", u"a;\n", u"ident:a@1 semi:;@1 eof:@2"},
    {"line comment keeps the semicolon on its line", u"x // note\ny",
     u"ident:x@1 semi:;@1 ident:y@2 semi:;@2 eof:@2"},
    {"block comment over three lines inserts nothing", u"a /* one\ntwo\nthree */ b\nc",
     u"ident:a@1 ident:b@3 semi:;@3 ident:c@4 semi:;@4 eof:@4"},
    {"unterminated block comment", u"a /* open\nrest", u"ident:a@1 semi:;@2 eof:@2"},
    {"unterminated block comment after an operator", u"a + /* open", u"ident:a@1 op:+@1 eof:@1"},
};

const TokenCase kLiteralCases[] = {
    {"raw string over lines", u"`a\nb` x", u"string:`a\nb`@1 ident:x@2 semi:;@2 eof:@2"},
    {"escaped line feed in a string", u"\"a\\\nb\" x",
     u"string:\"a\\\nb\"@1 ident:x@2 semi:;@2 eof:@2"},
    {"unterminated string stops before the line feed", u"\"ab\nc",
     u"string:\"ab@1 semi:;@1 ident:c@2 semi:;@2 eof:@2"},
    {"rune", u"'\\'' r", u"string:'\\''@1 ident:r@1 semi:;@1 eof:@1"},
    {"numbers", u"0x1F 0o17 0b101 1_000 3.14 1e-9 2.5E+3 3i",
     u"number:0x1F@1 number:0o17@1 number:0b101@1 number:1_000@1 number:3.14@1 number:1e-9@1 "
     u"number:2.5E+3@1 number:3i@1 semi:;@1 eof:@1"},
    {"leading dot is no number", u".5", u"dot:.@1 number:5@1 semi:;@1 eof:@1"},
    {"and-not assign, receive, variadic", u"a &^= b <-c d...",
     u"ident:a@1 op:&^=@1 ident:b@1 op:<-@1 ident:c@1 ident:d@1 op:...@1 eof:@1"},
    {"receive between names", u"a<-b", u"ident:a@1 op:<-@1 ident:b@1 semi:;@1 eof:@1"},
    {"comparison and negation", u"!a != b == c",
     u"bang:!@1 ident:a@1 op:!=@1 ident:b@1 op:==@1 ident:c@1 semi:;@1 eof:@1"},
    {"shifts", u"a <<= b >> c", u"ident:a@1 op:<<=@1 ident:b@1 op:>>@1 ident:c@1 semi:;@1 eof:@1"},
    {"non-ASCII and no-break space in a name", u"größe a\u00a0b",
     u"ident:größe@1 ident:a\u00a0b@1 semi:;@1 eof:@1"},
    {"form feed and question mark are other", u"\f?", u"other:\f@1 other:?@1 eof:@1"},
    {"predeclared names are identifiers", u"nil true iota",
     u"ident:nil@1 ident:true@1 ident:iota@1 semi:;@1 eof:@1"},
};

TEST(GoTokenizer, InsertsSemicolons) {
    for (const TokenCase& c : kSemicolonCases)
        EXPECT_EQ(tokens(QString::fromUtf16(c.input)).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << c.name;
}

TEST(GoTokenizer, CutsLiteralsAndPunctuation) {
    for (const TokenCase& c : kLiteralCases)
        EXPECT_EQ(tokens(QString::fromUtf16(c.input)).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << c.name;
}

// No semicolon precedes the end token, as there is no token that could end a statement.
TEST(GoTokenizer, EmptyTextIsEofAlone) {
    EXPECT_EQ(tokens(QString()), QStringLiteral("eof:@1"));
}

} // namespace
} // namespace kestrany::frontends
