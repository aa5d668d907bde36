#pragma once

// Tokens as every front end's parsers see them.

#include <QString>
#include <QStringView>
#include <string_view>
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
    SourceToken() = default;
    SourceToken(TokKind kind, QStringView text, int line) : text(text), line(line), kind(kind) {}

    // The view first and the kind last: 24 bytes a token rather than 32, for
    // the lexer's stores, the copies of function bodies and their keys.
    QStringView text;
    int line = 1;
    TokKind kind = TokKind::eof;
};

using TokenList = std::vector<SourceToken>;

// Whether a token's text is `word`. Inline, lengths first: most tests of a
// token against a keyword end at the length, with no call and no count of
// the literal's length.
inline bool textIs(QStringView text, std::u16string_view word) {
    if (static_cast<std::size_t>(text.size()) != word.size())
        return false;
    const char16_t* const units = text.utf16();
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (units[k] != word[k])
            return false;
    }
    return true;
}

} // namespace kestrany::frontends
