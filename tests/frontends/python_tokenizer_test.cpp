/*
 * Checks the Python tokenizer by writing its tokens out as one text and comparing that with a
 * written-out expectation. One table holds inputs for logical lines and indentation, the other for
 * literals, operators and words, and one test walks each table. A row passes only if kind, text,
 * line and order of its tokens match, eof included. Lines count from 1, and a token that spans
 * lines carries the line it starts on.
 */
#include "frontends/python/python_front_end.h"

#include <gtest/gtest.h>

namespace kestrany::frontends {
namespace {

// "kind:text@line" per token, blank-separated, the eof token included.
std::string tokens(const char16_t* text) {
    // The tokens view the text, which must outlive them.
    const QString source = QString::fromUtf16(text);
    QString out;
    for (const SourceToken& t : tokenizePython(source)) {
        if (!out.isEmpty())
            out += u' ';
        out += python::tokKindName(t.kind).mid(9) + u':' + t.text.toString() + u'@' +
               QString::number(t.line);
    }
    return out.toStdString();
}

struct TokenCase {
    const char* name;
    // Read up to its terminating null, so a row cannot contain a null character.
    const char16_t* input;
    const char16_t* expected;
};

// Logical lines and the indentation stack.
const TokenCase kLayoutCases[] = {
    {"empty text", u"", u"eof:@1"},
    {"comments and blank lines only", u"# a\n\n   # b\n", u"eof:@4"},
    {"no final line feed", u"x = 1", u"ident:x@1 eq:=@1 number:1@1 newline:@1 eof:@1"},
    {"final line feed", u"x = 1\n", u"ident:x@1 eq:=@1 number:1@1 newline:@1 eof:@2"},
    {"one block", u"if a:\n    b\n",
     u"keyword:if@1 ident:a@1 colon::@1 newline:@1 indent:@2 ident:b@2 newline:@2 dedent:@3 "
     u"eof:@3"},
    {"two blocks closed at once", u"if a:\n  if b:\n    c\nd\n",
     u"keyword:if@1 ident:a@1 colon::@1 newline:@1 indent:@2 keyword:if@2 ident:b@2 colon::@2 "
     u"newline:@2 indent:@3 ident:c@3 newline:@3 dedent:@4 dedent:@4 ident:d@4 newline:@4 eof:@5"},
    {"levels 0, 4, 8, then a line at 6", u"a\n    b\n        c\n      d\ne\n",
     u"ident:a@1 newline:@1 indent:@2 ident:b@2 newline:@2 indent:@3 ident:c@3 newline:@3 "
     u"dedent:@4 ident:d@4 newline:@4 dedent:@5 ident:e@5 newline:@5 eof:@6"},
    {"levels 0, 8, then 4 replaces the bottom", u"a\n        b\n    c\nd\n",
     u"ident:a@1 newline:@1 indent:@2 ident:b@2 newline:@2 dedent:@3 ident:c@3 newline:@3 "
     u"ident:d@4 newline:@4 eof:@5"},
    {"a tab is eight columns", u"a\n\tb\n        c\n    \td\n",
     u"ident:a@1 newline:@1 indent:@2 ident:b@2 newline:@2 ident:c@3 newline:@3 ident:d@4 "
     u"newline:@4 dedent:@5 eof:@5"},
    {"brackets continue the line", u"foo(a,\n    b)\n",
     u"ident:foo@1 lparen:(@1 ident:a@1 comma:,@1 ident:b@2 rparen:)@2 newline:@2 eof:@3"},
    {"backslash continues the line", u"x = 1 + \\\n    2\n",
     u"ident:x@1 eq:=@1 number:1@1 op:+@1 number:2@2 newline:@2 eof:@3"},
    {"carriage returns", u"a\r\n  b\r\n",
     u"ident:a@1 newline:@1 indent:@2 ident:b@2 newline:@2 dedent:@3 eof:@3"},
    {"unclosed block at the end", u"def f():\n    pass",
     u"keyword:def@1 ident:f@1 lparen:(@1 rparen:)@1 colon::@1 newline:@1 indent:@2 "
     u"keyword:pass@2 newline:@2 dedent:@2 eof:@2"},
};

// Strings keep their prefix and quotes, and an escaped quote does not close them: after a\" the
// next three quotes end the triple-quoted string. Text that fits no single token falls apart into
// shorter ones: 0B101 becomes the number 0 and the word B101, and **= becomes ** and =.
const TokenCase kLiteralCases[] = {
    {"triple-quoted over lines", u"'''a\nb'''\nx",
     u"string:'''a\nb'''@1 newline:@2 ident:x@3 newline:@3 eof:@3"},
    {"triple-quoted with an escaped line end", u"'''a\\\nb'''\nx",
     u"string:'''a\\\nb'''@1 newline:@2 ident:x@3 newline:@3 eof:@3"},
    {"escaped quotes stay inside", u"\"\"\"a\\\"\"\"\" \"b\\\"c\"",
     u"string:\"\"\"a\\\"\"\"\"@1 string:\"b\\\"c\"@1 newline:@1 eof:@1"},
    {"prefixed strings", u"b'\\x00' rb'.' F'{x}' u'x'",
     u"string:b'\\x00'@1 string:rb'.'@1 string:F'{x}'@1 string:u'x'@1 newline:@1 eof:@1"},
    {"three prefix letters make a word", u"rbf'x'", u"ident:rbf@1 string:'x'@1 newline:@1 eof:@1"},
    {"open string ends before the line feed", u"'abc\nx",
     u"string:'abc@1 newline:@1 ident:x@2 newline:@2 eof:@2"},
    {"numbers", u"0x1F 0o17 0b101 1_000 1.5e-3 1.",
     u"number:0x1F@1 number:0o17@1 number:0b101@1 number:1_000@1 number:1.5e-3@1 number:1.@1 "
     u"newline:@1 eof:@1"},
    {"no prefix in capitals, no suffix, no sign", u"0B101 1j -1 .5",
     u"number:0@1 ident:B101@1 number:1@1 ident:j@1 op:-@1 number:1@1 dot:.@1 number:5@1 "
     u"newline:@1 eof:@1"},
    {"two-character operators", u"a ** b // c -> d != e == f",
     u"ident:a@1 op:**@1 ident:b@1 op://@1 ident:c@1 op:->@1 ident:d@1 op:!=@1 ident:e@1 "
     u"op:==@1 ident:f@1 newline:@1 eof:@1"},
    {"no three-character operators but the ellipsis", u"a **= b >>= c ...",
     u"ident:a@1 op:**@1 eq:=@1 ident:b@1 op:>>@1 eq:=@1 ident:c@1 op:...@1 newline:@1 eof:@1"},
    // Read as ":" and "=", the walrus would end the header of its block.
    {"the walrus is one operator, a colon before = is not", u"while d := f(): x: int = 1",
     u"keyword:while@1 ident:d@1 op::=@1 ident:f@1 lparen:(@1 rparen:)@1 colon::@1 ident:x@1 "
     u"colon::@1 ident:int@1 eq:=@1 number:1@1 newline:@1 eof:@1"},
    {"matrix operator and decorator", u"@d\nx @ y",
     u"at:@@1 ident:d@1 newline:@1 ident:x@2 at:@@2 ident:y@2 newline:@2 eof:@2"},
    {"keywords and identifiers", u"None True False match case self größe",
     u"keyword:None@1 keyword:True@1 keyword:False@1 ident:match@1 ident:case@1 ident:self@1 "
     u"ident:größe@1 newline:@1 eof:@1"},
    {"other characters", u"a; b? $",
     u"ident:a@1 other:;@1 ident:b@1 other:?@1 other:$@1 "
     u"newline:@1 eof:@1"},
};

// Each indent in this table is matched by one dedent, at the end of the text at the latest. With
// levels 0 and 8, a line at 4 closes level 8 with one dedent and opens nothing, so the following
// line at 0 gives no second dedent. A tab moves to the next multiple of eight: four blanks and a
// tab make column 8, the same level as eight blanks, not 12.
TEST(PythonTokenizer, TracksLogicalLinesAndIndentation) {
    // Both sides become std::string, which gtest prints as readable text. EXPECT lets the
    // remaining rows run after a mismatch.
    for (const TokenCase& c : kLayoutCases)
        EXPECT_EQ(tokens(c.input), QString::fromUtf16(c.expected).toStdString()) << c.name;
}

TEST(PythonTokenizer, CutsLiteralsAndOperators) {
    for (const TokenCase& c : kLiteralCases)
        EXPECT_EQ(tokens(c.input), QString::fromUtf16(c.expected).toStdString()) << c.name;
}

} // namespace
} // namespace kestrany::frontends
