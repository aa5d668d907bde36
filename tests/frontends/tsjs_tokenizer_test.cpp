/*
 * Checks the token stream of the JavaScript and TypeScript tokenizers, mainly by turning it into
 * text and comparing that with tables. Two matters take up most of the cases: where a line end
 * adds a semicolon, and whether a slash divides or opens a regular expression. The slash tests run
 * both tokenizers on the same inputs and find the token by its position in memory. The last tests
 * compare the keyword sets and feed unusual characters.
 */
#include "frontends/tsjs/tsjs_front_end.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

#include <span>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;

// "kind:text@line" per token, blank-separated, the eof token included.
QString tokens(const TokenList& list) {
    QString out;
    for (const SourceToken& t : list) {
        if (!out.isEmpty())
            out += u' ';
        // The first nine characters of the kind name are cut off, so the tables can write ident or
        // op. The line is the one where the token starts: a template over three lines is @1
        // although the operator after it is @3.
        out +=
            tsjsKindName(t.kind).mid(9) + u':' + t.text.toString() + u'@' + QString::number(t.line);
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
    {"two lines get two semicolons", u"a\nb", u"ident:a@1 semi:;@1 ident:b@2 semi:;@2 eof:@2"},
    {"no semicolon inside parentheses", u"f(a\n, b)",
     u"ident:f@1 lparen:(@1 ident:a@1 comma:,@2 ident:b@2 rparen:)@2 semi:;@2 eof:@2"},
    {"no semicolon after an opening brace", u"x = {\n}",
     u"ident:x@1 eq:=@1 lbrace:{@1 rbrace:}@2 semi:;@2 eof:@2"},
    {"semicolon after a brace body inside a brace", u"{ a\n}",
     u"lbrace:{@1 ident:a@1 semi:;@1 rbrace:}@2 semi:;@2 eof:@2"},
    {"increment ends a statement", u"a++\nb",
     u"ident:a@1 op:++@1 semi:;@1 ident:b@2 semi:;@2 eof:@2"},
    {"operator at line end does not", u"a +\nb", u"ident:a@1 op:+@1 ident:b@2 semi:;@2 eof:@2"},
    {"value keyword ends a statement", u"return\nx",
     u"keyword:return@1 semi:;@1 ident:x@2 semi:;@2 eof:@2"},
    {"a line comment keeps the semicolon", u"a // note\nb",
     u"ident:a@1 semi:;@1 ident:b@2 semi:;@2 eof:@2"},
    {"no semicolon for a line feed in a comment", u"a /* x\ny */ b",
     u"ident:a@1 ident:b@2 semi:;@2 eof:@2"},
    {"unclosed block comment", u"a /* b\nc", u"ident:a@1 semi:;@2 eof:@2"},
    {"division chain", u"a / b / c",
     u"ident:a@1 op:/@1 ident:b@1 op:/@1 ident:c@1 semi:;@1 eof:@1"},
    {"regular expression after =", u"x = /ab+c/gi.test(s)",
     u"ident:x@1 eq:=@1 regex:/ab+c/gi@1 dot:.@1 ident:test@1 lparen:(@1 ident:s@1 "
     u"rparen:)@1 semi:;@1 eof:@1"},
    {"division after )", u"(a) / 2 / b",
     u"lparen:(@1 ident:a@1 rparen:)@1 op:/@1 number:2@1 op:/@1 ident:b@1 semi:;@1 eof:@1"},
    {"regular expression after }", u"} /x/.test(s)",
     u"rbrace:}@1 regex:/x/@1 dot:.@1 ident:test@1 lparen:(@1 ident:s@1 rparen:)@1 semi:;@1 "
     u"eof:@1"},
    {"regular expression after return", u"return /a?b:c/.test(x) ? 1 : 2",
     u"keyword:return@1 regex:/a?b:c/@1 dot:.@1 ident:test@1 lparen:(@1 ident:x@1 rparen:)@1 "
     u"question:?@1 number:1@1 colon::@1 number:2@1 semi:;@1 eof:@1"},
    {"slash inside a character class", u"r = /[/]+/",
     u"ident:r@1 eq:=@1 regex:/[/]+/@1 semi:;@1 eof:@1"},
    {"escaped slash", u"r = /a\\/b/", u"ident:r@1 eq:=@1 regex:/a\\/b/@1 semi:;@1 eof:@1"},
    {"no regular expression across a line end", u"x = /a\nb",
     u"ident:x@1 eq:=@1 op:/@1 ident:a@1 semi:;@1 ident:b@2 semi:;@2 eof:@2"},
    {"template over three lines", u"t = `a${b + `c${d}`}\n${'}'}\nz` + y",
     u"ident:t@1 eq:=@1 string:`a${b + `c${d}`}\n${'}'}\nz`@1 op:+@3 ident:y@3 semi:;@3 eof:@3"},
    {"template with braces in its expression", u"`${ {a: 1}.a }` x",
     u"string:`${ {a: 1}.a }`@1 ident:x@1 semi:;@1 eof:@1"},
    {"unclosed string ends at the line end", u"'abc\nd",
     u"string:'abc@1 semi:;@1 ident:d@2 semi:;@2 eof:@2"},
    {"escaped line feed in a string", u"'a\\\nb' c",
     u"string:'a\\\nb'@1 ident:c@2 semi:;@2 eof:@2"},
    {"private name", u"this.#priv", u"keyword:this@1 dot:.@1 ident:#priv@1 semi:;@1 eof:@1"},
    {"hash before a digit", u"#1", u"other:#@1 number:1@1 semi:;@1 eof:@1"},
    {"numeric forms", u"1_000.5e-3n 0xFF_FFn 0B101 1.toString 7n",
     u"number:1_000.5e-3n@1 number:0xFF_FFn@1 number:0B101@1 number:1.@1 ident:toString@1 "
     u"number:7n@1 semi:;@1 eof:@1"},
    {"leading dot and sign", u"-.5", u"op:-@1 dot:.@1 number:5@1 semi:;@1 eof:@1"},
    {"longest operators", u"a >>>= b **= c ?\?= d &&= e ||= f !== g === h => i ... j",
     u"ident:a@1 op:>>>=@1 ident:b@1 op:**=@1 ident:c@1 op:?\?=@1 ident:d@1 op:&&=@1 ident:e@1 "
     u"op:||=@1 ident:f@1 op:!==@1 ident:g@1 op:===@1 ident:h@1 arrow:=>@1 ident:i@1 op:...@1 "
     u"ident:j@1 semi:;@1 eof:@1"},
    {"optional chaining and conditional", u"a?.b ? c : d ?\? e",
     u"ident:a@1 op:?.@1 ident:b@1 question:?@1 ident:c@1 colon::@1 ident:d@1 op:?\?@1 ident:e@1 "
     u"semi:;@1 eof:@1"},
    {"decorator", u"@dec\nclass", u"at:@@1 ident:dec@1 semi:;@1 keyword:class@2 eof:@2"},
    {"brackets never go below zero", u")\na", u"rparen:)@1 semi:;@1 ident:a@2 semi:;@2 eof:@2"},
};

TEST(ScriptTokenizer, TokenizesTheTable) {
    for (const TokenCase& c : kTokenCases) {
        EXPECT_EQ(tokens(tokenizeJavaScript(QString::fromUtf16(c.input))),
                  QString::fromUtf16(c.expected))
            << c.name;
    }
}

// Whether the "/" of "/a/" opens a regular expression, by what stands before
// it: an operand starts after these keywords and punctuation, an operator
// follows values, names and closing brackets.
const char16_t* const kRegexOpens[] = {
    u"/a/ 1",         u"return /a/ 1", u"typeof /a/ 1", u"case /a/ 1",  u"do /a/ 1",
    u"else /a/ 1",    u"x in /a/ 1",   u"x of /a/ 1",   u"new /a/ 1",   u"delete /a/ 1",
    u"void /a/ 1",    u"throw /a/ 1",  u"yield /a/ 1",  u"await /a/ 1", u"x instanceof /a/ 1",
    u"x = /a/ 1",     u"f(/a/ 1",      u"f(x, /a/ 1",   u"[/a/ 1",      u"{ /a/ 1",
    u"} /a/ 1",       u"; /a/ 1",      u"x: /a/ 1",     u"c ? /a/ 1",   u"!/a/ 1",
    u"return !/a/ 1", u"x && /a/ 1",   u"x || /a/ 1",   u"x + /a/ 1",   u"() => /a/ 1",
};

// The keyword kind alone does not decide. After a dot or ?. a word such as default or return is a
// member name, so the slash divides. The same holds for type and get, which can be plain names,
// and for a ! that follows an operand, whereas a leading ! opens an expression.
const char16_t* const kSlashDivides[] = {
    u"x! /a/ 1",    u"f()! /a/ 1",     u"x /a/ 1",    u"1 /a/ 1",   u"'s' /a/ 1",
    u"`t` /a/ 1",   u"(x) /a/ 1",      u"x[0] /a/ 1", u"/r/ /a/ 1", u"this /a/ 1",
    u"true /a/ 1",  u"null /a/ 1",     u"i++ /a/ 1",  u"i-- /a/ 1", u"x.default /a/ 1",
    u"x?.in /a/ 1", u"x.return /a/ 1", u"type /a/ 1", u"get /a/ 1",
};

TEST(ScriptTokenizer, SlashOpensARegularExpressionWhereAnOperandStarts) {
    for (const bool regex : {true, false}) {
        // The two arrays differ in length and so in type; the spans give both arms of the
        // conditional a common type.
        for (const char16_t* text : regex ? std::span<const char16_t* const>(kRegexOpens)
                                          : std::span<const char16_t* const>(kSlashDivides)) {
            const QString input = QString::fromUtf16(text);
            // The token that begins at the "/" of "/a/".
            const qsizetype at = input.indexOf(u"/a/");
            // The token texts point into input, so input must stay alive and unchanged while the
            // lists are examined.
            for (const TokenList& list : {tokenizeJavaScript(input), tokenizeTypeScript(input)}) {
                const SourceToken* slash = nullptr;
                for (const SourceToken& t : list) {
                    // Compares addresses, not contents, which picks the exact slash even if the
                    // text holds others: in "/r/ /a/ 1" it is the one at index 4. An added
                    // semicolon cannot match, as its text lies outside input. The eof token has an
                    // empty text and is skipped.
                    if (!t.text.isEmpty() && t.text.data() == input.constData() + at) {
                        slash = &t;
                        break;
                    }
                }
                ASSERT_NE(slash, nullptr) << input.toStdString();
                // For the dividing inputs this asks only that the token is no regular expression;
                // the table above covers the exact operator kind.
                EXPECT_EQ(slash->kind == kRegexToken, regex)
                    << input.toStdString() << " gives " << slash->text.toString().toStdString();
            }
        }
    }
}

// Runs one text through both tokenizers. The words interface, enum and type change from ident to
// keyword, of and get are keywords in both, and module stays an identifier even in TypeScript.
TEST(ScriptTokenizer, KeywordSetsDifferOnlyInTypeScriptWords) {
    const QString text = QStringLiteral("interface enum type of get module");
    EXPECT_EQ(tokens(tokenizeJavaScript(text)),
              u"ident:interface@1 ident:enum@1 ident:type@1 keyword:of@1 keyword:get@1 "
              u"ident:module@1 semi:;@1 eof:@1"_s);
    EXPECT_EQ(tokens(tokenizeTypeScript(text)),
              u"keyword:interface@1 keyword:enum@1 keyword:type@1 keyword:of@1 keyword:get@1 "
              u"ident:module@1 semi:;@1 eof:@1"_s);
}

// The blanks between the characters give no token. The closing semicolon shows that a word of
// non-ASCII letters ends a statement like any other identifier.
TEST(ScriptTokenizer, EveryCodeUnitLandsInOneTokenOrIsSkipped) {
    // Control characters, a lone backslash and a form feed become tokens;
    // characters from 128 up are word characters.
    EXPECT_EQ(tokens(tokenizeJavaScript(QStringLiteral("\\ \f \u00e9t\u00e9"))),
              u"other:\\@1 other:\f@1 ident:\u00e9t\u00e9@1 semi:;@1 eof:@1"_s);
}

} // namespace
} // namespace kestrany::frontends
