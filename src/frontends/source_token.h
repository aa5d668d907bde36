#pragma once

// Tokens as every front end's parsers see them.

#include <QString>
#include <QStringView>
#include <vector>

namespace kestrany::frontends {

// The kinds of tokens. The first members are the Rust front end's set; the
// kinds after `string` are those other languages add: "@" (Java, scripts,
// Python), Python's layout, the scripts' regular-expression literals. A
// tokenizer never produces kinds its language does not use.
enum class TokKind : unsigned char {
    arrow,
    bang,
    colon,
    coloncolon,
    comma,
    dot,
    eof,
    eq,
    fatarrow,
    hash,
    ident,
    keyword,
    lbrace,
    lbracket,
    lparen,
    number,
    op,
    other,
    question,
    rbrace,
    rbracket,
    rparen,
    semi,
    string,
    at,
    newline,
    indent,
    dedent,
    regex,
    lifetime, // Rust: 'a, 'static and loop labels, kept apart from character literals
};

// "_TokKind." followed by the member name.
QString toString(TokKind kind);

// One token. `text` views the source text (or a string literal of static
// storage), so the source must outlive the tokens; the eof token's text is
// empty. `line` is 1-based: the line on which the token begins.
struct SourceToken {
    TokKind kind = TokKind::eof;
    QStringView text;
    int line = 1;
};

using TokenList = std::vector<SourceToken>;

} // namespace kestrany::frontends
