/*
 * Splits a text into tokens by rules that a language supplies as data. LexerTable turns those
 * rules once into arrays indexed by ASCII code unit, and Lexer::run looks up each code unit's
 * flags there to choose a scanner. The scanners share the position i_, the line line_ and the
 * bracket depth depth_, and each adds its tokens to one list. Those that may decline, for
 * comments, strings and hooks, return false with the position unmoved, and run then tries the
 * next. Nothing here reports an error: an unterminated literal or comment just ends early or at
 * the end of the text.
 */
#include "frontends/lexer_core.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrany::frontends::lexer {

namespace {

bool isDigit(char16_t u) {
    return u >= u'0' && u <= u'9';
}
bool isHexDigit(char16_t u) {
    return isDigit(u) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}
// The sets are a few letters: a loop of its own rather than a call to find.
bool contains(std::u16string_view set, char16_t u) {
    // NUL is never a member, so a missing code unit read as NUL cannot match a set.
    if (u == u'\0')
        return false;
    for (const char16_t member : set) {
        if (member == u)
            return true;
    }
    return false;
}

} // namespace

// The order of the steps matters: word_ feeds flags_, the sorted lists feed the start indexes, and
// single_ needs both the finished flags and the indexes. Code units that the rules use as an index
// here must be ASCII, as the arrays have 128 entries.
LexerTable::LexerTable(LexerRules rules) : rules_(std::move(rules)) {
    for (char16_t u = 0; u < 128; ++u) {
        // Bit 1 means "may start a word" and bit 2 "may continue one", so letters get 3 and digits
        // 2.
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_')
            word_[u] = 3;
        else if (isDigit(u))
            word_[u] = 2;
    }
    for (const char16_t u : rules_.extraWordStarts)
        word_[u] = 3;

    // These are plain assignments, so they must come before the steps below that add flags with
    // |=.
    flags_[u'\n'] = kLineFeed;
    flags_[u' '] = flags_[u'\t'] = flags_[u'\r'] = kBlank;
    for (char16_t u = 0; u < 128; ++u) {
        if (word_[u] & 1)
            flags_[u] |= kWordStart;
        if (isDigit(u))
            flags_[u] |= kDigit;
    }
    if (!rules_.rawIdentifierPrefix.empty())
        flags_[rules_.rawIdentifierPrefix[0]] |= kRawStart;
    if (!rules_.lineComment.empty())
        flags_[rules_.lineComment[0]] |= kComment;
    if (!rules_.blockOpen.empty())
        flags_[rules_.blockOpen[0]] |= kComment;
    if (rules_.hook) {
        // The extra flag also takes these code units off run's fast path for plain words, so that
        // the hook is asked before the word is scanned.
        for (const char16_t u : rules_.hookChars)
            flags_[u] |= kHook;
    }
    for (const char16_t u : rules_.stringPrefixLetters) {
        prefixLetter_[u] = true;
        flags_[u] |= kString;
    }

    // Forms and punctuation grouped by their first code unit, in table order
    // (forms) or longest first (punctuation).
    forms_ = rules_.strings;
    // The sort must be stable: lexString takes the first form that fits, so forms with the same
    // first code unit have to keep the order the language gave them.
    std::stable_sort(forms_.begin(), forms_.end(), [](const StringForm& a, const StringForm& b) {
        return a.open[0] < b.open[0];
    });
    for (const StringForm& form : forms_)
        flags_[form.open[0]] |= kString;
    punct_ = rules_.punctuation;
    // Longest first makes the first match the longest one: for ">>=" the entry ">>=" is met before
    // ">>" and ">".
    std::stable_sort(punct_.begin(), punct_.end(), [](const Punct& a, const Punct& b) {
        return a.text[0] != b.text[0] ? a.text[0] < b.text[0] : a.text.size() > b.text.size();
    });
    keywords_ = rules_.keywords;
    std::stable_sort(keywords_.begin(), keywords_.end(),
                     [](std::u16string_view a, std::u16string_view b) {
                         return keywordBucket(a[0], a.size()) < keywordBucket(b[0], b.size());
                     });
    std::size_t w = 0;
    for (std::size_t bucket = 0; bucket < keywordStart_.size(); ++bucket) {
        // A bucket without keywords gets the index of the next keyword, the same start as the
        // bucket after it, so its range is empty.
        while (w < keywords_.size() && keywordBucket(keywords_[w][0], keywords_[w].size()) < bucket)
            ++w;
        keywordStart_[bucket] = static_cast<std::uint16_t>(w);
    }

    std::size_t f = 0;
    std::size_t p = 0;
    // The loop goes on to 128 so that the range from [u] to [u + 1] exists for code unit 127 too.
    // With Java's three string forms, the double quote (34) starts at 0 and 35 starts at 2, so its
    // range is entries 0 and 1; the apostrophe (39) has entry 2 alone.
    for (char16_t u = 0; u <= 128; ++u) {
        while (f < forms_.size() && forms_[f].open[0] < u)
            ++f;
        while (p < punct_.size() && punct_[p].text[0] < u)
            ++p;
        formStart_[u] = static_cast<std::uint8_t>(f);
        punctStart_[u] = static_cast<std::uint16_t>(p);
    }
    // A code unit whose only punctuation is itself: its token needs no
    // longest match.
    for (char16_t u = 0; u < 128; ++u) {
        // In Java's table "(" qualifies, but ":" does not, because "::" shares its first code
        // unit. A code unit with any flag is left out too, as another scanner may claim it.
        if (flags_[u] == 0 && punctStart_[u + 1u] == punctStart_[u] + 1u &&
            punct_[punctStart_[u]].text.size() == 1) {
            const Punct& only = punct_[punctStart_[u]];
            // Stored as kind plus one, so that 0 can mean "no such token"; run subtracts the one
            // again.
            single_[u] = static_cast<std::uint8_t>(static_cast<int>(only.kind) + 1);
            singleDepth_[u] = only.depth;
        }
    }
}

bool LexerTable::isKeyword(QStringView word) const {
    return isKeyword(reinterpret_cast<const char16_t*>(word.utf16()),
                     static_cast<std::size_t>(word.size()));
}

// constData, not utf16: utf16 copies a string of static storage (a literal)
// to terminate it, and the tokens must view the caller's own storage.
Lexer::Lexer(const LexerTable& table, const QString& text)
    : table_(table), s_(reinterpret_cast<const char16_t*>(text.constData())), n_(text.size()) {
    // The added one keeps the estimate above zero for an empty text, which still yields an end
    // token.
    tokens_.reserve(static_cast<std::size_t>(n_ / table.rules_.reserveDivisor + 1));
    grow();
}

// The room reserved is an estimate, often well above the tokens a text gives:
// it is made ready a piece at a time, so that the tokens never made cost no
// stores.
void Lexer::grow() {
    constexpr std::size_t kPiece = 4096;
    const std::size_t size = tokens_.size();
    const std::size_t capacity = tokens_.capacity();
    // With a capacity of 10001 the sizes run 4096, 8192, 10001; only then does the list outgrow
    // its room, to 20018. The list is therefore longer than the tokens made so far, and count_
    // says how many are real.
    tokens_.resize(size < capacity ? std::min(capacity, size + kPiece) : size * 2 + 16);
}

TokenList Lexer::run() {
    const LexerRules& rules = table_.rules_;
    // Code units from 128 up have no table entry: they are all word starts or all without flags,
    // as the language chooses.
    const std::uint8_t nonAscii = rules.nonAsciiWords ? LexerTable::kWordStart : 0;
    // The position lives in a local between the rules that need the member:
    // token stores cannot then make the loop read it back from memory.
    const char16_t* const s = s_;
    const qsizetype n = n_;
    const std::uint8_t* const flagOf = table_.flags_.data();
    qsizetype i = i_;
    while (i < n) {
        const char16_t c = s[i];
        const std::uint8_t flags = c < 128 ? flagOf[c] : nonAscii;
        // The most common cases first: a code unit that can only begin a
        // word, one that is a punctuation token alone, one that begins
        // nothing but punctuation (or an `other`).
        if (flags == LexerTable::kWordStart) {
            lineStart_ = false;
            i = scanPlainWord(i);
            continue;
        }
        if (flags == 0) {
            lineStart_ = false;
            // The mask only keeps the index inside the array; the test of c then drops a non-ASCII
            // code unit that landed on another's entry.
            if (const std::uint8_t single = table_.single_[c & 127]; single != 0 && c < 128) {
                // The depth stops at 0, so a stray closing bracket does not make later, balanced
                // brackets count from below zero.
                if (const int depth = table_.singleDepth_[c]; depth != 0)
                    depth_ = std::max(0, depth_ + depth);
                append({static_cast<TokKind>(single - 1), QStringView(s + i, 1), line_});
                ++i;
                continue;
            }
            // The scanners work on the member, so the local position is written to it before such
            // a call and read back after it. Leaving out either half would repeat or skip text.
            i_ = i;
            scanPunctuation();
            i = i_;
            continue;
        }
        if (flags & LexerTable::kLineFeed) {
            i_ = i;
            // Called before the line is counted, so that a semicolon added here bears the number
            // of the line it ends.
            endOfLine();
            ++line_;
            ++i;
            lineStart_ = true;
            continue;
        }
        if (flags & LexerTable::kBlank) {
            // Most blanks stand alone between two tokens; indentation comes
            // in runs, skipped four at a step while it lasts.
            ++i;
            if (i < n && s[i] == u' ') {
                ++i;
                constexpr std::uint64_t kFourBlanks = 0x0020002000200020ull;
                for (std::uint64_t four; i + 4 <= n; i += 4) {
                    // The copy reads four code units without needing an aligned address, and as
                    // all four are equal the byte order does not matter. The loop after this one
                    // takes the blanks that are left, fewer than four.
                    std::memcpy(&four, s + i, sizeof four);
                    if (four != kFourBlanks)
                        break;
                }
                while (i < n && s[i] == u' ')
                    ++i;
            }
            continue;
        }
        i_ = i;
        // A first code unit is only a hint: a "/" that opens no comment comes back false and ends
        // up in scanPunctuation as an operator.
        if ((flags & LexerTable::kComment) && lexComment()) {
            i = i_;
            continue;
        }
        // The hook is asked while lineStart_ still tells whether a token came before it on this
        // line; the flag is cleared only afterwards.
        if ((flags & LexerTable::kHook) && rules.hook(*this)) {
            i = i_;
            continue;
        }
        lineStart_ = false;
        // Strings go before words because a prefix letter is also a word start. When no quote
        // follows the prefix, the letter is scanned as a word.
        if ((flags & LexerTable::kString) && lexString()) {
            i = i_;
            continue;
        }
        if (flags & LexerTable::kWordStart)
            scanWord();
        else if (flags & LexerTable::kDigit)
            lexNumber();
        else
            scanPunctuation();
        i = i_;
    }
    i_ = i;
    // The last line may have no line feed, so its end is handled here, before the end token.
    endOfLine();
    append({TokKind::eof, QStringView(), line_});
    return take();
}

void Lexer::endOfLine() {
    const LexerRules& rules = table_.rules_;
    // With semicolonsAtDepthZero, a line feed inside open brackets ends nothing, so an argument
    // list can run over several lines.
    if (!rules.endsStatement || count_ == 0 || (rules.semicolonsAtDepthZero && depth_ != 0))
        return;
    // The token before the line feed decides. After a blank line that token may be the semicolon
    // just added, and a second one follows only if endsStatement accepts it.
    if (rules.endsStatement(tokens_[count_ - 1]))
        append({TokKind::semi, QStringView(u";"), line_});
}

bool Lexer::lexComment() {
    const LexerRules& rules = table_.rules_;
    if (!rules.lineComment.empty() && startsWith(i_, rules.lineComment)) {
        // The line feed is left for run, which counts it and may end a statement there.
        while (i_ < n_ && s_[i_] != u'\n')
            ++i_;
        return true;
    }
    if (rules.blockOpen.empty() || !startsWith(i_, rules.blockOpen))
        return false;
    const auto open = static_cast<qsizetype>(rules.blockOpen.size());
    const auto close = static_cast<qsizetype>(rules.blockClose.size());
    // Only -1 when comments do not nest: no code unit matches it.
    const int nestOpen = rules.nestedComments ? rules.blockOpen[0] : -1;
    const char16_t closeFirst = rules.blockClose[0];
    // An unterminated comment runs to the end of the text.
    int depth = 1;
    i_ += open;
    while (i_ < n_) {
        const char16_t c = s_[i_];
        if (c == nestOpen && startsWith(i_, rules.blockOpen)) {
            ++depth;
            i_ += open;
        } else if (c == closeFirst && startsWith(i_, rules.blockClose)) {
            i_ += close;
            if (--depth == 0)
                break;
        } else {
            // Line feeds in a block comment are counted here and never reach endOfLine, so they
            // end no statement.
            if (c == u'\n')
                ++line_;
            ++i_;
        }
    }
    return true;
}

bool Lexer::lexString() {
    qsizetype q = i_;
    // Skips at most maxStringPrefix prefix letters to find the quote. The token still begins at
    // i_, so its text includes the prefix.
    for (int k = 0;
         k < table_.rules_.maxStringPrefix && q < n_ && s_[q] < 128 && table_.prefixLetter_[s_[q]];
         ++k)
        ++q;
    if (q >= n_ || s_[q] >= 128)
        return false;
    const char16_t c = s_[q];
    for (std::size_t k = table_.formStart_[c]; k < table_.formStart_[c + 1u]; ++k) {
        const StringForm& form = table_.forms_[k];
        if (!startsWith(q, form.open))
            continue;
        qsizetype body = q + static_cast<qsizetype>(form.open.size());
        int fence = 0;
        // A fenced form is its opener, any number of "#", then its quote. With opener r and a
        // double quote, r##"a"## has a fence of 2 and its body starts at offset 4.
        if (form.hashFence) {
            while (body + fence < n_ && s_[body + fence] == u'#')
                ++fence;
            if (!startsWith(body + fence, form.close))
                continue;
            body += fence + static_cast<qsizetype>(form.close.size());
        }
        // Kept before the scan, which moves line_ on through a literal of several lines; the token
        // must bear the line it starts on.
        const int line = line_;
        const qsizetype end =
            form.hashFence ? scanFenced(form, body, fence) : scanLiteral(form, body, form.close);
        push(TokKind::string, i_, end, line);
        i_ = end;
        return true;
    }
    return false;
}

qsizetype Lexer::scanFenced(const StringForm& form, qsizetype j, int fence) {
    const std::u16string_view close = form.close;
    while (j < n_) {
        const char16_t c = s_[j];
        if (c == u'\n') {
            ++line_;
        } else if (c == close[0] && startsWith(j, close)) {
            const qsizetype after = j + static_cast<qsizetype>(close.size());
            int hashes = 0;
            while (hashes < fence && after + hashes < n_ && s_[after + hashes] == u'#')
                ++hashes;
            // A quote with fewer hashes than the fence is part of the body. Hashes beyond the
            // fence are not taken and go to the next token.
            if (hashes == fence)
                return after + fence;
        }
        ++j;
    }
    return n_;
}

qsizetype Lexer::scanLiteral(const StringForm& form, qsizetype j, std::u16string_view close) {
    const bool interpolation = form.interpolation != Interpolation::none;
    if (form.escapes)
        return interpolation ? scanBody<true, true>(form, j, close)
                             : scanBody<true, false>(form, j, close);
    return interpolation ? scanBody<false, true>(form, j, close)
                         : scanBody<false, false>(form, j, close);
}

// One loop per combination of escapes and interpolation, so that a body's
// code units meet only the tests their form needs: this loop is where long
// literals spend their time.
template <bool kEscapes, bool kInterpolation>
qsizetype Lexer::scanBody(const StringForm& form, qsizetype j, std::u16string_view close) {
    const char16_t first = close[0];
    const bool multiLine = form.multiLine;
    const char16_t* const s = s_;
    const qsizetype n = n_;
    while (j < n) {
        const char16_t c = s[j];
        if (c == first) {
            // The first code unit alone does not close a longer closer: a lone quote inside a text
            // block is content, and the scan moves on by one.
            if (startsWith(j, close))
                return j + static_cast<qsizetype>(close.size());
            ++j;
        } else if (c == u'\n') {
            // A one-line literal without a closer stops before the line feed, which run then
            // counts; the damage stays within that line.
            if (!multiLine)
                return j;
            ++line_;
            ++j;
        } else if (kEscapes && c == u'\\') {
            // A backslash as the last code unit has nothing to skip, and adding 2 would put the
            // end past the text.
            if (j + 1 >= n)
                return n;
            // The skipped pair may hide a line feed, which has to be counted here. It also lets a
            // one-line literal go on to the next line.
            if (s[j + 1] == u'\n')
                ++line_;
            j += 2;
        } else if (kInterpolation && c == u'$' && j + 1 < n && s[j + 1] == u'{') {
            j = skipInterpolation(form, j + 2);
        } else {
            ++j;
        }
    }
    return n;
}

// From just after "${" through its closing "}".
qsizetype Lexer::skipInterpolation(const StringForm& form, qsizetype j) {
    int depth = 1;
    // In this mode only braces count, quoted or not. The other mode steps over quoted text, so in
    // ${ "}" } the brace between the quotes closes nothing.
    if (form.interpolation == Interpolation::braces) {
        while (j < n_ && depth > 0) {
            const char16_t c = s_[j];
            if (c == u'{')
                ++depth;
            else if (c == u'}')
                --depth;
            else if (c == u'\n')
                ++line_;
            ++j;
        }
        return j;
    }
    while (j < n_ && depth > 0) {
        const char16_t c = s_[j];
        if (c == u'\n') {
            ++line_;
            ++j;
        } else if (c == u'"' || c == u'\'') {
            j = skipQuoted(j);
        } else if (c == form.open[0] && startsWith(j, form.open)) {
            // A literal of the same form inside the expression is scanned whole, with its own
            // interpolations, so these methods call each other as deep as the text nests.
            j = scanLiteral(form, j + static_cast<qsizetype>(form.open.size()), form.close);
        } else {
            if (c == u'{')
                ++depth;
            else if (c == u'}')
                --depth;
            ++j;
        }
    }
    return j;
}

// A one-line quoted literal from its quote at j, as inside an embedded expression.
qsizetype Lexer::skipQuoted(qsizetype j) {
    const char16_t quote = s_[j];
    ++j;
    while (j < n_) {
        const char16_t c = s_[j];
        if (c == quote)
            return j + 1;
        // The line feed is not consumed: skipInterpolation meets it next and counts it.
        if (c == u'\n')
            return j;
        if (c == u'\\' && j + 1 < n_) {
            if (s_[j + 1] == u'\n')
                ++line_;
            j += 2;
        } else {
            ++j;
        }
    }
    return n_;
}

void Lexer::lexWord() {
    scanWord();
}

void Lexer::scanWord() {
    const std::u16string_view raw = table_.rules_.rawIdentifierPrefix;
    if (s_[i_] < 128 && (table_.flags_[s_[i_]] & LexerTable::kRawStart) && startsWith(i_, raw)) {
        const qsizetype from = i_ + static_cast<qsizetype>(raw.size());
        // With a prefix of "r#", the text r#type gives the identifier "type", without its prefix
        // and with no keyword lookup. If no word start follows the prefix, the plain scan below
        // takes over.
        if (from < n_ && isWordStart(s_[from])) {
            qsizetype j = from;
            while (j < n_ && isWordPart(s_[j]))
                ++j;
            push(TokKind::ident, from, j, line_);
            i_ = j;
            return;
        }
    }
    i_ = scanPlainWord(i_);
}

qsizetype Lexer::scanPlainWord(qsizetype at) {
    const LexerRules& rules = table_.rules_;
    // The first code unit is a word start, so the scan begins after it.
    const char16_t* const begin = s_ + at;
    const char16_t* const end = s_ + n_;
    const char16_t* p = begin + 1;
    const std::array<std::uint8_t, 128>& word = table_.word_;
    const bool nonAscii = rules.nonAsciiWords;
#if defined(__SSE2__)
    // Runs of lower-case letters, word parts in every table, eight code
    // units at a step; the loop below takes the rest. Signed compares: a
    // code unit from 0x8000 up is below 'a'.
    const __m128i beforeA = _mm_set1_epi16(static_cast<short>(u'a' - 1));
    const __m128i afterZ = _mm_set1_epi16(static_cast<short>(u'z' + 1));
    while (end - p >= 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int letters = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpgt_epi16(eight, beforeA), _mm_cmplt_epi16(eight, afterZ)));
        // In "lexString" the step starts at "exString": e and x set the low four mask bits, S
        // leaves the next two clear, so the count of 4 halves to 2 code units. The loop below then
        // goes on from S.
        if (letters != 0xffff) {
            // Two mask bits a code unit: the first clear one ends the run.
            p += __builtin_ctz(static_cast<unsigned>(~letters)) / 2;
            break;
        }
        p += 8;
    }
#endif
    while (p < end && (*p < 128 ? (word[*p] & 2) != 0 : nonAscii))
        ++p;
    const auto length = static_cast<std::size_t>(p - begin);
    // Keywords are looked up only once the whole word is known, so "classes" is not split at
    // "class".
    append({table_.isKeyword(begin, length) ? TokKind::keyword : TokKind::ident,
            QStringView(begin, static_cast<qsizetype>(length)), line_});
    return p - s_;
}

void Lexer::lexNumber() {
    const NumberRules& rules = table_.rules_.numbers;
    const qsizetype start = i_;
    qsizetype j = i_;
    const auto digits = [&](bool separators) {
        while (j < n_ && (isDigit(s_[j]) || (separators && s_[j] == u'_')))
            ++j;
    };
    // Only a "0" with a radix letter right after it counts, so "10x" is read as decimal digits.
    const bool radix = s_[j] == u'0' && contains(rules.radixLetters, at(1));
    if (radix) {
        j += 2;
        switch (rules.radixBody) {
        case NumberRules::RadixBody::hexDigits:
            while (j < n_ && isHexDigit(s_[j]))
                ++j;
            break;
        case NumberRules::RadixBody::hexDigitsAndSeparators:
            // Hex digits go first and take D and F, which are also suffix letters in Java: 0x1F is
            // all digits, while 0xFFL has the suffix L. Binary numbers use this loop too.
            while (j < n_ && (isHexDigit(s_[j]) || s_[j] == u'_'))
                ++j;
            break;
        case NumberRules::RadixBody::wordParts:
            while (j < n_ && isWordPart(s_[j]))
                ++j;
            break;
        }
    } else {
        digits(rules.separators);
        // With fractionNeedsDigit, the dot in "1.foo" or "1..5" is left to be a token of its own.
        if (j < n_ && s_[j] == u'.' &&
            (!rules.fractionNeedsDigit || (j + 1 < n_ && isDigit(s_[j + 1])))) {
            ++j;
            digits(rules.separators);
        }
        if (j < n_ && (s_[j] == u'e' || s_[j] == u'E')) {
            ++j;
            // The sign belongs to the number only right after the exponent letter: "1e-5" is one
            // token, "1-5" is three.
            if (j < n_ && (s_[j] == u'+' || s_[j] == u'-'))
                ++j;
            digits(false);
        }
    }
    if (!radix || rules.radixSuffix) {
        switch (rules.suffix) {
        case NumberRules::Suffix::none:
            break;
        case NumberRules::Suffix::oneOf:
            if (j < n_ && contains(rules.suffixLetters, s_[j]))
                ++j;
            break;
        case NumberRules::Suffix::anyOf:
            while (j < n_ && contains(rules.suffixLetters, s_[j]))
                ++j;
            break;
        case NumberRules::Suffix::wordParts:
            while (j < n_ && isWordPart(s_[j]))
                ++j;
            break;
        }
    }
    push(TokKind::number, start, j, line_);
    i_ = j;
}

void Lexer::lexPunctuation() {
    scanPunctuation();
}

// Takes the first entry that fits, which the table's order makes the longest. It always moves on
// by at least one code unit, which run needs in order to end.
void Lexer::scanPunctuation() {
    const char16_t c = s_[i_];
    if (c < 128) {
        const std::size_t last = table_.punctStart_[c + 1u];
        for (std::size_t k = table_.punctStart_[c]; k < last; ++k) {
            const Punct& p = table_.punct_[k];
            const std::size_t length = p.text.size();
            if (length > 1) {
                // The first code unit is `c`; the others must follow it.
                if (static_cast<qsizetype>(length) > n_ - i_)
                    continue;
                std::size_t u = 1;
                while (u < length && s_[i_ + static_cast<qsizetype>(u)] == p.text[u])
                    ++u;
                if (u < length)
                    continue;
            }
            if (p.depth != 0)
                depth_ = std::max(0, depth_ + p.depth);
            append({p.kind, QStringView(s_ + i_, static_cast<qsizetype>(length)), line_});
            i_ += static_cast<qsizetype>(length);
            return;
        }
    }
    // One code unit for each token: a character stored as a surrogate pair gives two of them when
    // non-ASCII code units are not words.
    push(TokKind::other, i_, i_ + 1, line_);
    ++i_;
}

} // namespace kestrany::frontends::lexer
