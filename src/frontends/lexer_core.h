#pragma once

// One lexer for the brace languages, driven by a table per language: white
// space, line and block comments, string forms, numbers, words and keywords,
// punctuation by longest match. What a table cannot say (a Rust lifetime, a
// script's regular expression, a C directive) a language adds as a hook that
// runs before the table's own rules for the characters it names. The layout of
// Python has its own loop and calls the scanners one by one.
//
// Every scanner works on UTF-16 code units; only ASCII has a meaning of its
// own. A code unit that no rule takes becomes an `other` token, so lexing
// never fails.

#include "frontends/source_token.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kestrany::frontends::lexer {

// Embedded expressions inside a string literal, skipped as part of it.
enum class Interpolation : unsigned char {
    none,
    // "${" … "}" by counting braces only (Dart).
    braces,
    // "${" … "}" with quoted strings and nested templates inside (scripts).
    templateLiteral,
};

// One way to write a string literal. The forms of a table are tried in their
// order at the code unit where `open` begins; the first that matches wins.
struct StringForm {
    std::u16string_view open{};
    std::u16string_view close{};
    // A backslash takes the code unit after it into the literal.
    bool escapes = true;
    // False: an unescaped line feed ends the literal before it, left open.
    bool multiLine = false;
    // Rust raw strings: `open` is followed by some '#'s and then `close`; the
    // literal ends at `close` followed by as many '#'s. No '#'s, no quote: no
    // literal.
    bool hashFence = false;
    Interpolation interpolation = Interpolation::none;
};

// Numbers begin with an ASCII digit.
struct NumberRules {
    enum class RadixBody : unsigned char { hexDigits, hexDigitsAndSeparators, wordParts };
    enum class Suffix : unsigned char { none, oneOf, anyOf, wordParts };
    // The letters that make a leading "0" a radix prefix ("xXbB").
    std::u16string_view radixLetters{};
    RadixBody radixBody = RadixBody::hexDigits;
    // "_" among the digits of the integer and fraction parts.
    bool separators = false;
    // A "." joins the number only when a digit follows it.
    bool fractionNeedsDigit = true;
    // After the digits (and exponent): one or any number of `suffixLetters`,
    // or any word parts.
    Suffix suffix = Suffix::none;
    std::u16string_view suffixLetters{};
    // The suffix also follows a radix number.
    bool radixSuffix = false;
};

// One punctuation token. Longest match among the entries that begin with the
// same code unit; `depth` moves the bracket depth (never below 0).
struct Punct {
    constexpr Punct(std::u16string_view text, TokKind kind, signed char depth = 0)
        : text(text), kind(kind), depth(depth) {}
    std::u16string_view text;
    TokKind kind;
    signed char depth;
};

class Lexer;

// The description of one language, with the dispatch built from it once.
struct LexerRules {
    // Words: ASCII letters, "_" and these (ASCII), digits after the first
    // code unit; with `nonAsciiWords`, every code unit above ASCII too.
    std::u16string_view extraWordStarts{};
    bool nonAsciiWords = false;
    // The words that make keyword tokens (ASCII); every other word is an ident.
    std::vector<std::u16string_view> keywords{};
    // A word written after this prefix is an identifier without the prefix,
    // keyword or not (Rust "r#type").
    std::u16string_view rawIdentifierPrefix{};

    std::u16string_view lineComment = u"//";
    std::u16string_view blockOpen = u"/*";
    std::u16string_view blockClose = u"*/";
    bool nestedComments = false;

    std::vector<StringForm> strings{};
    // Letters that may stand before a string form's opening quote, and how
    // many of them (Python's "rb", "f").
    std::u16string_view stringPrefixLetters{};
    int maxStringPrefix = 0;

    NumberRules numbers{};
    std::vector<Punct> punctuation{};

    // Runs for the code units in `hookChars` (ASCII) after white space and
    // comments, before the table's own rules; true when it took something (the
    // position moved or a token was made), false to leave the code unit to
    // the table.
    bool (*hook)(Lexer& lexer) = nullptr;
    std::u16string_view hookChars{};

    // Implicit ";" tokens at every line feed and at the end of the text after
    // a token for which this is true; with `semicolonsAtDepthZero`, only where
    // the brackets that the punctuation counts are all closed.
    bool (*endsStatement)(const SourceToken& last) = nullptr;
    bool semicolonsAtDepthZero = false;

    // The token list reserves text length / this.
    int reserveDivisor = 4;
};

class LexerTable {
  public:
    explicit LexerTable(LexerRules rules);

    const LexerRules& rules() const { return rules_; }
    bool isKeyword(QStringView word) const;
    // The same for `length` code units at `word`; inline, as every word of a
    // text asks it.
    bool isKeyword(const char16_t* word, std::size_t length) const {
        if (length == 0 || word[0] >= 128)
            return false;
        const std::size_t bucket = keywordBucket(word[0], length);
        for (std::size_t k = keywordStart_[bucket]; k < keywordStart_[bucket + 1]; ++k) {
            const std::u16string_view candidate = keywords_[k];
            if (candidate.size() != length)
                continue;
            // Short words: the first code units are equal by the bucket, the
            // rest compared one by one rather than by a call to memcmp.
            std::size_t u = 1;
            while (u < length && candidate[u] == word[u])
                ++u;
            if (u == length)
                return true;
        }
        return false;
    }

  private:
    friend class Lexer;

    // What a code unit below 128 may start.
    enum Flag : std::uint8_t {
        kLineFeed = 1,
        kBlank = 2,
        kComment = 4,
        kHook = 8,
        kString = 16,
        kWordStart = 32,
        kDigit = 64,
        // The first code unit of the raw identifier prefix.
        kRawStart = 128,
    };

    bool isWordStart(char16_t u) const { return u < 128 ? (word_[u] & 1) : rules_.nonAsciiWords; }
    bool isWordPart(char16_t u) const { return u < 128 ? (word_[u] & 2) : rules_.nonAsciiWords; }

    LexerRules rules_;
    std::array<std::uint8_t, 128> flags_{};
    // Bit 1: word start, bit 2: word part.
    std::array<std::uint8_t, 128> word_{};
    // The string forms and punctuation by first code unit: [first, last).
    std::array<std::uint8_t, 129> formStart_{};
    std::vector<StringForm> forms_;
    std::array<std::uint16_t, 129> punctStart_{};
    std::vector<Punct> punct_;
    std::array<bool, 128> prefixLetter_{};
    // For a code unit that begins nothing but one punctuation token of its
    // own length: that token's kind plus one, and its depth; else 0.
    std::array<std::uint8_t, 128> single_{};
    std::array<signed char, 128> singleDepth_{};
    // The keywords by first code unit and length (modulo 16), so that most
    // words meet no candidate at all.
    static std::size_t keywordBucket(char16_t first, std::size_t length) {
        return std::size_t{first} * 16 + (length & 15);
    }
    std::vector<std::u16string_view> keywords_;
    std::array<std::uint16_t, 128 * 16 + 1> keywordStart_{};
};

// One run over one text. The source must outlive the tokens (they view it).
class Lexer {
  public:
    Lexer(const LexerTable& table, const QString& text);

    // The whole text, with the eof token.
    TokenList run();

    // Primitives for hooks and for a tokenizer with its own loop. Each scans
    // at the position and moves it past what it took.
    bool lexComment();
    // A string form here (after the table's prefix letters); false, with
    // nothing taken, when none matches.
    bool lexString();
    void lexWord();
    void lexNumber();
    void lexPunctuation();

    // The end of a literal of `form` whose body begins at `from` and which
    // ends after `close`, counting the line feeds inside; the end of the
    // text when it is not closed.
    qsizetype scanLiteral(const StringForm& form, qsizetype from, std::u16string_view close);
    // Whether a string form (or a prefix letter) may begin with `u`.
    bool mayStartString(char16_t u) const {
        return u < 128 && (table_.flags_[u] & LexerTable::kString);
    }

    qsizetype position() const { return i_; }
    void setPosition(qsizetype i) { i_ = i; }
    qsizetype size() const { return n_; }
    char16_t at(qsizetype offset) const {
        const qsizetype j = i_ + offset;
        return j < n_ ? s_[j] : u'\0';
    }
    char16_t unit(qsizetype index) const { return s_[index]; }
    QStringView view(qsizetype start, qsizetype end) const {
        return QStringView(s_ + start, end - start);
    }
    bool startsWith(qsizetype index, std::u16string_view what) const {
        if (static_cast<qsizetype>(what.size()) > n_ - index)
            return false;
        for (std::size_t k = 0; k < what.size(); ++k) {
            if (s_[index + static_cast<qsizetype>(k)] != what[k])
                return false;
        }
        return true;
    }
    int line() const { return line_; }
    void addLines(int count) { line_ += count; }
    int depth() const { return depth_; }
    bool atLineStart() const { return lineStart_; }
    void setLineStart(bool value) { lineStart_ = value; }
    bool isWordStart(char16_t u) const { return table_.isWordStart(u); }
    bool isWordPart(char16_t u) const { return table_.isWordPart(u); }

    void push(TokKind kind, qsizetype start, qsizetype end, int line) {
        append({kind, QStringView(s_ + start, end - start), line});
    }
    // A token whose text is not in the source (";" inserted, layout tokens).
    void pushFixed(TokKind kind, QStringView text, int line) { append({kind, text, line}); }
    // The tokens made so far.
    std::span<const SourceToken> tokens() const { return {tokens_.data(), count_}; }
    TokenList take() {
        tokens_.resize(count_);
        count_ = 0;
        return std::move(tokens_);
    }

    // The implicit ";" of a line end, when the table asks for one.
    void endOfLine();

  private:
    template <bool kEscapes, bool kInterpolation>
    qsizetype scanBody(const StringForm& form, qsizetype from, std::u16string_view close);
    qsizetype scanFenced(const StringForm& form, qsizetype from, int fence);
    qsizetype skipInterpolation(const StringForm& form, qsizetype j);
    qsizetype skipQuoted(qsizetype j);

    // Appending is the innermost step of every rule: the list is kept sized
    // ahead of the tokens made, so that an append is a store and a count,
    // and only a full list takes a call.
    void append(const SourceToken& token) {
        if (count_ == tokens_.size()) [[unlikely]]
            grow();
        tokens_[count_++] = token;
    }
    void grow();
    // The bodies of lexWord and lexPunctuation, inlined into the main loop,
    // which meets a word or a punctuation mark at most tokens.
    [[gnu::always_inline]] inline void scanWord();
    // A word at `at`, a code unit that begins no raw identifier prefix; the
    // position after it.
    [[gnu::always_inline]] inline qsizetype scanPlainWord(qsizetype at);
    [[gnu::always_inline]] inline void scanPunctuation();

    const LexerTable& table_;
    const char16_t* s_;
    const qsizetype n_;
    qsizetype i_ = 0;
    int line_ = 1;
    int depth_ = 0;
    bool lineStart_ = true;
    // [0, count_) are the tokens made; the rest is room for more.
    TokenList tokens_;
    std::size_t count_ = 0;
};

} // namespace kestrany::frontends::lexer
