/*
 * Runs the C and C++ tokenizers over short texts, renders each token list into one line of text
 * and compares that with an expected string. Tokens of kind hash hold a whole directive or
 * conditional block, so render passes them through readPreprocessorToken and prints the parts it
 * finds. The closing eof token is left out of the rendering and checked separately, both that it
 * comes last and which line it reports.
 */
#include "frontends/c/c_front_end.h"

#include <gtest/gtest.h>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;

// kind:text@line per token, eof left out; preprocessor tokens as
// include:path / define:name=value / block@line-endLine.
std::string render(const TokenList& tokens) {
    QStringList parts;
    for (const SourceToken& t : tokens) {
        if (t.kind == TokKind::eof)
            continue;
        // A hash token's own text is the raw directive, so it is split up here and leaves the loop
        // through the continue below; only the other kinds reach the plain kind:text@line form.
        if (t.kind == TokKind::hash) {
            const c::PreprocessorToken pp = c::readPreprocessorToken(t);
            switch (pp.kind) {
            case c::PreprocessorKind::include:
                // The name stands without its brackets or quotes. For #include CONFIG_FILE it is
                // empty, which prints as include: with nothing after it.
                parts << u"include:"_s + pp.name;
                break;
            case c::PreprocessorKind::define:
                // The = appears only if the macro has a value, so #define EMPTY prints as
                // define:EMPTY@1-1 and stays distinct from a macro with one. For a function-like
                // macro the parameter list is part of the value, as in MAX=(a, b) and so on. A
                // continued define shows both of its line numbers, as in 1-3.
                parts << u"define:"_s + pp.name +
                             (pp.defineValue ? u'=' + *pp.defineValue : QString()) +
                             u"@%1-%2"_s.arg(pp.line).arg(pp.endLine);
                break;
            case c::PreprocessorKind::block:
                parts << u"block@%1-%2"_s.arg(pp.line).arg(pp.endLine);
                break;
            case c::PreprocessorKind::other:
                parts << u"other:"_s + t.text.toString() + u"@%1"_s.arg(pp.line);
                break;
            // A hash token that is read as no directive still prints a mark, so it cannot vanish
            // from the comparison.
            case c::PreprocessorKind::none:
                parts << u"?"_s;
                break;
            }
            continue;
        }
        // sliced(9) drops as many characters as "TokKind::" has, which leaves a short name such as
        // ident. It requires a name of at least nine characters.
        parts << toString(t.kind).sliced(9) + u':' + t.text.toString() + u'@' +
                     QString::number(t.line);
    }
    return parts.join(u' ').toStdString();
}

struct TokenCase {
    const char* name;
    bool cpp;
    const char16_t* input;
    const char* expected;
};

const TokenCase kCases[] = {
    {"empty", false, u"", ""},
    {"include forms", false, u"#include <stdio.h>\n#include \"util.h\"\n#include CONFIG_FILE",
     "include:stdio.h include:util.h include:"},
    {"function-like define", false, u"#define MAX(a, b) ((a) > (b) ? (a) : (b))",
     "define:MAX=(a, b) ((a) > (b) ? (a) : (b))@1-1"},
    {"define without value and with a comment", false, u"#define EMPTY\n#define N 10 // ten",
     "define:EMPTY@1-1 define:N=10 // ten@2-2"},
    {"continued define", false, u"#define A 1 \\\n  + 2 \\\n  + 3\nx",
     "define:A=1 + 2 + 3@1-3 ident:x@4"},
    {"escapes in a define stay", false, u"#define S \"a\\n\"", "define:S=\"a\\n\"@1-1"},
    {"include guard is one block", false, u"#ifndef A_H\n#define A_H\nint f(void);\n#endif\n",
     "block@1-4"},
    {"nested blocks and else", false, u"#if A\n#ifdef B\n#endif\n#else\n#endif\nx",
     "block@1-5 ident:x@6"},
    {"unclosed block swallows the rest", false, u"#if X\nint a;\n", "block@1-3"},
    // Directives the parsers do not read are kept as their text, so an edit to
    // one is still a change (a trailing carriage return is not).
    {"other directives are kept as text", false,
     u"#pragma once\n#undef X\r\n#error text\n#endif\nx",
     "other:#pragma once@1 other:#undef X@2 other:#error text@3 other:#endif@4 ident:x@5"},
    // C++ raw strings are one token over their lines: a "//" or a quote inside
    // is text. C has none, and R or u alone are names.
    {"raw string over lines", true, u"s = R\"(a\n// b\n)\";\nx",
     "ident:s@1 eq:=@1 string:R\"(a\n// b\n)\"@1 semi:;@3 ident:x@4"},
    {"raw string with a delimiter and a prefix", true, u"uR\"d(q)\")d\" y",
     "string:uR\"d(q)\")d\"@1 ident:y@1"},
    {"no raw strings in C", false, u"R\"(a)\"", "ident:R@1 string:\"(a)\"@1"},
    {"R and u as names", true, u"R + u8 - L", "ident:R@1 op:+@1 ident:u8@1 op:-@1 ident:L@1"},
    {"# inside a line is an operator", false, u"int a; #define X 1",
     "keyword:int@1 ident:a@1 semi:;@1 op:#@1 ident:define@1 ident:X@1 number:1@1"},
    {"directive after a comment", false, u"/* c */ #define X 1", "define:X=1@1-1"},
    {"token pasting", false, u"a ## b", "ident:a@1 op:##@1 ident:b@1"},
    {"arrow and scope in C++", true, u"p->next; std::string",
     "ident:p@1 op:->@1 ident:next@1 semi:;@1 ident:std@1 coloncolon:::@1 ident:string@1"},
    {"scope in C is two colons", false, u"std::string",
     "ident:std@1 colon::@1 colon::@1 ident:string@1"},
    {"closing template brackets", true, u"vector<vector<int>> v;",
     "ident:vector@1 op:<@1 ident:vector@1 op:<@1 keyword:int@1 op:>>@1 ident:v@1 semi:;@1"},
    {"stars", false, u"char **argv; x *= 2",
     "keyword:char@1 op:*@1 op:*@1 ident:argv@1 semi:;@1 ident:x@1 op:*=@1 number:2@1"},
    {"numbers", false, u"1.5e-3f 0xFFu 10UL 0b1010 0755 1.e5",
     "number:1.5e-3f@1 number:0xFFu@1 number:10UL@1 number:0b1010@1 number:0755@1 number:1@1 "
     "dot:.@1 ident:e5@1"},
    {"open string ends at the line", false, u"\"abc\nx", "string:\"abc@1 ident:x@2"},
    {"continued string", false, u"\"a\\\nb\" x", "string:\"a\\\nb\"@1 ident:x@2"},
    {"prefix before a literal", false, u"L\"w\"", "ident:L@1 string:\"w\"@1"},
    {"C++ words in C", false, u"class nullptr", "ident:class@1 ident:nullptr@1"},
    {"C++ words in C++", true, u"class nullptr", "keyword:class@1 keyword:nullptr@1"},
    {"non-ASCII splits a word", false, u"caf\u00e9x", "ident:caf@1 other:\xC3\xA9@1 ident:x@1"},
    {"block comment lines", false, u"/* a\n b */ x", "ident:x@2"},
};

TEST(CTokenizer, Cases) {
    for (const TokenCase& c : kCases) {
        // The string needs a name of its own because the tokens refer to its text; it has to live
        // until render has read them.
        const QString input = QString::fromUtf16(c.input);
        const TokenList tokens = c.cpp ? c::tokenizeCpp(input) : c::tokenizeC(input);
        EXPECT_EQ(render(tokens), std::string(c.expected)) << c.name;
        // back() on an empty list is undefined, so this has to stop the test before the next line.
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().kind, TokKind::eof) << c.name;
    }
}

TEST(CTokenizer, EofLine) {
    EXPECT_EQ(c::tokenizeC(QString()).back().line, 1);
    EXPECT_EQ(c::tokenizeC(u"a\nb\n"_s).back().line, 3);
}

} // namespace
} // namespace kestrany::frontends
