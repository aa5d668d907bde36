/*
 * Cuts PDF bytes into tokens for a caller that pulls them one at a time. nextToken skips
 * whitespace and comments, picks the token kind from the first byte and leaves pos just after the
 * token; pos is the only state that changes between calls. Numbers are tried as integers first and
 * then go through increasingly tolerant real parsing. Malformed input is repaired or skipped and
 * not reported, so a caller that needs strict syntax has to check the tokens itself.
 */
#include "pdf/pdf_lexer.h"

#include <QLocale>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

namespace kestrany {

bool isPdfWhitespace(char byte) {
    switch (byte) {
    case 0:
    case 9:
    case 10:
    case 12:
    case 13:
    case 32:
        return true;
    default:
        return false;
    }
}

// These bytes end a name or keyword with no space needed: "/Type/Page" is two names.
bool isPdfDelimiter(char byte) {
    switch (byte) {
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

namespace {

bool isDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

// Gives -1 for a byte that is not a hex digit, which callers use both to test and to convert.
int hexValue(char byte) {
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}

// Succeeds only if the whole text is one plain decimal number; exponents are not accepted.
// Leftover characters, as in "1.2.3", give nullopt and leave the text to parseLenientReal.
std::optional<double> parseDecimal(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars rejects a leading plus; the standard decimal parser takes it.
    const char* begin = text.data();
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '+' || *begin == '-')
            return std::nullopt;
    }
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Too many digits for a double: the standard parser gives infinity.
        return std::strtod(text.c_str(), nullptr);
    }
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Gives a value for any run of digits, signs and points. "1.2.3" becomes 1.23, "--5" becomes -5
// and "12-34" becomes 1234; a lone "-" has no digits and gives 0.
double parseLenientReal(const std::string& text) {
    if (auto value = parseDecimal(text))
        return *value;
    // Rebuild: digits, a sign only in front, the first point only.
    std::string rebuilt;
    bool point = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c))
            rebuilt += c;
        else if ((c == '+' || c == '-') && i == 0)
            rebuilt += c;
        else if (c == '.' && !point) {
            rebuilt += c;
            point = true;
        }
    }
    // A bare point at either end gets a zero beside it, so "." turns into "0.0".
    if (!rebuilt.empty() && rebuilt.back() == '.')
        rebuilt += '0';
    if (rebuilt.starts_with('.'))
        rebuilt.insert(0, "0");
    else if (rebuilt.starts_with("-."))
        rebuilt = "-0." + rebuilt.substr(2);
    else if (rebuilt.starts_with("+."))
        rebuilt = "0." + rebuilt.substr(2);
    if (auto value = parseDecimal(rebuilt))
        return *value;
    return 0;
}

// Fails on a value outside 64 bits as well as on bad text; nextToken then reads the same text as a
// real. A plus must be followed by a digit, or "+-5" would pass as -5.
std::optional<int64_t> parseInteger(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin == end || !isDigit(*begin))
            return std::nullopt;
    }
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

// A short form for messages: strings show only their length, and reals use the fewest digits that
// still read back as the same value.
QString PdfToken::toString() const {
    switch (kind) {
    case TokenType::integer:
        return QStringLiteral("int(") + QString::number(intValue) + QLatin1Char(')');
    case TokenType::real:
        return QStringLiteral("real(") +
               QString::number(realValue, 'g', QLocale::FloatingPointShortest) + QLatin1Char(')');
    case TokenType::name:
        return QStringLiteral("name(/") + text + QLatin1Char(')');
    case TokenType::string:
        return QStringLiteral("string(") + QString::number(bytes.size()) +
               QStringLiteral(" bytes)");
    case TokenType::keyword:
        return QStringLiteral("kw(") + text + QLatin1Char(')');
    case TokenType::arrayOpen:
        return QStringLiteral("arrayOpen");
    case TokenType::arrayClose:
        return QStringLiteral("arrayClose");
    case TokenType::dictOpen:
        return QStringLiteral("dictOpen");
    case TokenType::dictClose:
        return QStringLiteral("dictClose");
    case TokenType::eof:
        return QStringLiteral("eof");
    }
    return {};
}

// Reads a full token and puts pos back, so the next nextToken call reads the same bytes again.
PdfToken PdfLexer::peekToken() {
    const qsizetype saved = pos;
    PdfToken token = nextToken();
    pos = saved;
    return token;
}

PdfToken PdfLexer::nextToken() {
    const char* d = data_.constData();
    const qsizetype n = data_.size();
    if (pos < 0)
        pos = n; // nothing may be read before the data
    for (;;) {
        // Whitespace and comments.
        while (pos < n) {
            if (isPdfWhitespace(d[pos])) {
                ++pos;
            } else if (d[pos] == '%') {
                // The line end is left in place for the whitespace test to consume.
                while (pos < n && d[pos] != '\n' && d[pos] != '\r')
                    ++pos;
            } else {
                break;
            }
        }
        // A position beyond the data is pulled back to its end, so further calls keep giving the
        // same default token.
        if (pos >= n) {
            pos = n;
            return PdfToken{};
        }
        const char c = d[pos];
        PdfToken token;
        if (c == '(') {
            ++pos;
            token.kind = TokenType::string;
            // Unescaped parentheses may nest, and only the one that brings depth to 0 ends the
            // string: "(a(b)c)" holds a(b)c. If the data ends first, the bytes read so far are the
            // string.
            int depth = 1;
            while (pos < n) {
                const char b = d[pos++];
                if (b == '\\') {
                    if (pos >= n)
                        break;
                    const char e = d[pos++];
                    switch (e) {
                    case 'n':
                        token.bytes += '\n';
                        break;
                    case 'r':
                        token.bytes += '\r';
                        break;
                    case 't':
                        token.bytes += '\t';
                        break;
                    case 'b':
                        token.bytes += '\b';
                        break;
                    case 'f':
                        token.bytes += '\f';
                        break;
                    // A backslash before a line break joins the lines and adds no byte; CR LF
                    // counts as one break.
                    case '\r':
                        if (pos < n && d[pos] == '\n')
                            ++pos;
                        break;
                    case '\n':
                        break;
                    default:
                        // Takes up to three octal digits and keeps the low 8 bits: \101 is 65 and
                        // \400 is 0. Fewer digits are enough if another character follows.
                        if (e >= '0' && e <= '7') {
                            int value = e - '0';
                            for (int k = 0; k < 2 && pos < n && d[pos] >= '0' && d[pos] <= '7'; ++k)
                                value = value * 8 + (d[pos++] - '0');
                            token.bytes += char(value & 0xFF);
                        } else {
                            // Other escapes drop only the backslash. This covers \( and \), which
                            // therefore never change depth.
                            token.bytes += e;
                        }
                    }
                } else if (b == '(') {
                    ++depth;
                    token.bytes += b;
                } else if (b == ')') {
                    if (--depth == 0)
                        break;
                    token.bytes += b;
                } else if (b == '\r') {
                    if (pos < n && d[pos] == '\n')
                        ++pos;
                    token.bytes += '\n';
                } else {
                    token.bytes += b;
                }
            }
            return token;
        }
        // Takes the whole run of digits, signs and points before judging it, so a malformed number
        // becomes one token and not several.
        if (c == '+' || c == '-' || c == '.' || isDigit(c)) {
            const qsizetype start = pos;
            bool point = false;
            while (pos < n &&
                   (isDigit(d[pos]) || d[pos] == '+' || d[pos] == '-' || d[pos] == '.')) {
                point = point || d[pos] == '.';
                ++pos;
            }
            const std::string text(d + start, size_t(pos - start));
            // Text with a point is always a real, even "4.". Without one it is a real only when
            // parseInteger fails, as with 99999999999999999999.
            if (!point) {
                if (auto value = parseInteger(text)) {
                    token.kind = TokenType::integer;
                    token.intValue = *value;
                    return token;
                }
            }
            token.kind = TokenType::real;
            token.realValue = parseLenientReal(text);
            return token;
        }
        if (c == '/') {
            ++pos;
            token.kind = TokenType::name;
            QByteArray raw;
            while (pos < n && !isPdfWhitespace(d[pos]) && !isPdfDelimiter(d[pos])) {
                // '#' and two hex digits stand for one byte, so "/A#42" is the name AB. If two
                // digits do not follow within the data, '#' is kept as an ordinary character.
                if (d[pos] == '#' && pos + 2 < n && hexValue(d[pos + 1]) >= 0 &&
                    hexValue(d[pos + 2]) >= 0) {
                    raw += char(hexValue(d[pos + 1]) * 16 + hexValue(d[pos + 2]));
                    pos += 3;
                } else {
                    raw += d[pos++];
                }
            }
            // Latin-1 maps each byte to one character, so no byte value is lost or merged. A slash
            // alone gives an empty name.
            token.text = QString::fromLatin1(raw);
            return token;
        }
        if (c == '<') {
            // Must be tested before the hex string, which also starts with '<'.
            if (pos + 1 < n && d[pos + 1] == '<') {
                pos += 2;
                token.kind = TokenType::dictOpen;
                return token;
            }
            ++pos;
            token.kind = TokenType::string;
            int high = -1;
            while (pos < n) {
                const char b = d[pos++];
                if (b == '>')
                    break;
                const int v = hexValue(b);
                // Anything that is not a hex digit is passed over, whitespace included.
                if (v < 0)
                    continue;
                if (high < 0) {
                    high = v;
                } else {
                    token.bytes += char(high * 16 + v);
                    high = -1;
                }
            }
            // An odd last digit is taken as the high half: <4A5> gives the bytes 4A 50.
            if (high >= 0)
                token.bytes += char(high * 16);
            return token;
        }
        if (c == '>') {
            if (pos + 1 < n && d[pos + 1] == '>') {
                pos += 2;
                token.kind = TokenType::dictClose;
                return token;
            }
            ++pos; // a lone '>' is skipped
            continue;
        }
        if (c == '[' || c == ']') {
            ++pos;
            token.kind = c == '[' ? TokenType::arrayOpen : TokenType::arrayClose;
            return token;
        }
        // Each brace is a keyword of its own, so "{add}" gives three tokens without any spaces.
        if (c == '{' || c == '}') {
            ++pos;
            token.kind = TokenType::keyword;
            token.text = QString(QLatin1Char(c));
            return token;
        }
        const qsizetype start = pos;
        while (pos < n && !isPdfWhitespace(d[pos]) && !isPdfDelimiter(d[pos]))
            ++pos;
        // Every other delimiter was handled above. Without this step pos would stand still and the
        // loop would never end.
        if (pos == start) {
            ++pos; // a stray ')'
            continue;
        }
        // Whatever is left becomes a keyword, known or not; telling them apart is up to the
        // caller.
        token.kind = TokenType::keyword;
        token.text = QString::fromLatin1(d + start, pos - start);
        return token;
    }
}

} // namespace kestrany
