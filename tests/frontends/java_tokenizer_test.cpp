/*
 * Prints the token list that tokenizeJava gives for a text, the closing eof token included, and
 * compares it with one expected string per table row. Kind, text and line are checked together, so
 * a token split, merged or counted on the wrong line shows up as a difference.
 */
#include "frontends/java/java_front_end.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

namespace kestrany::frontends {
namespace {

// "kind:text@line" per token, blank-separated, the eof token included.
QString tokens(const QString& text) {
    QString out;
    for (const SourceToken& t : tokenizeJava(text)) {
        if (!out.isEmpty())
            out += u' ';
        // The annotation sign has a kind of Java's own and is named by hand. For the others the
        // first nine characters of the printed name are cut, as many as "TokKind::" has.
        const QString kind =
            t.kind == kJavaAtToken ? QStringLiteral("at") : toString(t.kind).mid(9);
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
    {"carriage returns alone are no line ends", u"a\rb\r\nc",
     u"ident:a@1 ident:b@1 ident:c@2 eof:@2"},
    {"generics closing with >>", u"List<List<String>> m;",
     u"ident:List@1 op:<@1 ident:List@1 op:<@1 ident:String@1 op:>>@1 ident:m@1 semi:;@1 eof:@1"},
    {"unsigned shift assignment splits", u"a >>>= b",
     u"ident:a@1 op:>>>@1 eq:=@1 ident:b@1 eof:@1"},
    {"lambda, decrement, method reference", u"x -> x-- + String::valueOf",
     u"ident:x@1 arrow:->@1 ident:x@1 op:--@1 op:+@1 ident:String@1 op:::@1 ident:valueOf@1 "
     u"eof:@1"},
    {"annotation and annotation type", u"@Override @interface",
     u"at:@@1 ident:Override@1 at:@@1 keyword:interface@1 eof:@1"},
    {"numbers", u"1.5e-3f 0x1FL 0b1010 1_000_000 07 1.e5",
     u"number:1.5e-3f@1 number:0x1FL@1 number:0b1010@1 number:1_000_000@1 number:07@1 "
     u"number:1@1 dot:.@1 ident:e5@1 eof:@1"},
    {"character literals", u"'\\'' '\\n' 'a'",
     u"string:'\\''@1 string:'\\n'@1 string:'a'@1 eof:@1"},
    {"unclosed string ends at the line end", u"\"abc\nx", u"string:\"abc@1 ident:x@2 eof:@2"},
    {"text block over three lines", u"s = \"\"\"\n  a \\\"\"\" b\n  \"\"\"; t",
     u"ident:s@1 eq:=@1 string:\"\"\"\n  a \\\"\"\" b\n  \"\"\"@1 semi:;@3 ident:t@3 eof:@3"},
    {"unclosed text block", u"\"\"\"\nabc", u"string:\"\"\"\nabc@1 eof:@2"},
    {"non-sealed is one keyword", u"non-sealed class A",
     u"keyword:non-sealed@1 keyword:class@1 ident:A@1 eof:@1"},
    {"non - sealed with blanks", u"non - sealed", u"ident:non@1 op:-@1 keyword:sealed@1 eof:@1"},
    {"non-sealedX is no keyword", u"non-sealedX", u"ident:non@1 op:-@1 ident:sealedX@1 eof:@1"},
    {"contextual words are keywords", u"var record = yield;",
     u"keyword:var@1 keyword:record@1 eq:=@1 keyword:yield@1 semi:;@1 eof:@1"},
    {"primitive types are identifiers", u"int boolean goto",
     u"ident:int@1 ident:boolean@1 ident:goto@1 eof:@1"},
    {"a letter outside ASCII splits a word", u"caf\u00e9s",
     u"ident:caf@1 other:\u00e9@1 ident:s@1 eof:@1"},
    {"block comment spanning lines", u"a /* x\ny */ b /*/ c */ d",
     u"ident:a@1 ident:b@2 ident:d@2 eof:@2"},
    {"unclosed block comment", u"a /* b\nc", u"ident:a@1 eof:@2"},
    {"varargs and hash", u"String... a # b",
     u"ident:String@1 op:...@1 ident:a@1 other:#@1 ident:b@1 eof:@1"},
};

TEST(JavaTokenizer, TokenizesTheTable) {
    // A mismatch does not end the loop, so one run lists all failing rows by name.
    for (const TokenCase& c : kTokenCases)
        EXPECT_EQ(tokens(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected)) << c.name;
}

} // namespace
} // namespace kestrany::frontends
