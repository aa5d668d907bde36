/*
 * Turns the text of a CMap into tables and looks codes up in them. parseCMapData makes one pass
 * over the lexer's tokens, collects what lies between a begin keyword and its end, and hands each
 * batch to that section's reader. ToUnicodeCMap keeps the Unicode part of the result, CidCMap the
 * codespace and CID parts. For a string, splitCodes cuts the bytes into codes and cidForCode maps
 * each one. In both lookups an entry for a single code beats a range, and the first matching range
 * beats later ones.
 */
#include "pdf/fonts/cmap.h"

#include "pdf/pdf_lexer.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

namespace kestrany {

namespace {

constexpr int kMaxCodeBytes = 4;

bool isString(const PdfToken& token) {
    return token.kind == TokenType::string;
}
bool isInteger(const PdfToken& token) {
    return token.kind == TokenType::integer;
}

// Reads the bytes with the highest first: 01 2C is 300. An empty string gives 0. The length is
// lost, so 41 and 00 41 become the same code; where it matters, it has to be kept separately, as
// readCodespace does.
std::optional<CMapCode> codeOf(const PdfToken& token) {
    if (token.bytes.size() > kMaxCodeBytes)
        return std::nullopt;
    CMapCode code = 0;
    for (char byte : token.bytes)
        code = code << 8 | uint8_t(byte);
    return code;
}

// The token's integer can exceed an int, so it is checked before narrowing; negative numbers are
// refused too.
std::optional<int> cidOf(const PdfToken& token) {
    if (token.intValue < 0 || token.intValue > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(token.intValue);
}

void readCodespace(const std::vector<PdfToken>& t, CMapData& data) {
    for (size_t i = 0; i + 1 < t.size(); i += 2) {
        if (!isString(t[i]) || !isString(t[i + 1]))
            continue;
        auto low = codeOf(t[i]), high = codeOf(t[i + 1]);
        // The low string's length becomes the range's byte count. It must not be 0: splitCodes
        // would match such a range without moving forward and never finish.
        if (low && high && !t[i].bytes.isEmpty())
            data.codespaceRanges.push_back({int(t[i].bytes.size()), *low, *high});
    }
}

// Reads triples of low code, high code and the CID of the low code. A triple with a wrong token is
// skipped whole, and an incomplete one at the end is dropped.
void readCidRanges(const std::vector<PdfToken>& t, CMapData& data) {
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        if (!isString(t[i]) || !isString(t[i + 1]) || !isInteger(t[i + 2]))
            continue;
        auto low = codeOf(t[i]), high = codeOf(t[i + 1]);
        auto cid = cidOf(t[i + 2]);
        if (low && high && cid)
            data.cidRanges.push_back({*low, *high, *cid});
    }
}

void readCidChars(const std::vector<PdfToken>& t, CMapData& data) {
    for (size_t i = 0; i + 1 < t.size(); i += 2) {
        if (!isString(t[i]) || !isInteger(t[i + 1]))
            continue;
        auto code = codeOf(t[i]);
        auto cid = cidOf(t[i + 1]);
        // A repeated code replaces the earlier entry, so the last one wins here, while among
        // ranges the first one does.
        if (code && cid)
            data.cidChars.insert(*code, *cid);
    }
}

void readBfChars(const std::vector<PdfToken>& t, CMapData& data) {
    for (size_t i = 0; i + 1 < t.size(); i += 2) {
        if (!isString(t[i]) || !isString(t[i + 1]))
            continue;
        // The text may be longer than one character, as for a ligature: 00 66 00 69 is "fi".
        if (auto code = codeOf(t[i]))
            data.bfChars.insert(*code, decodeUtf16Be(t[i + 1].bytes));
    }
}

// The third item is either a string or an array of any length, so entries have no fixed size and
// the position is moved by hand.
void readBfRanges(const std::vector<PdfToken>& t, CMapData& data) {
    size_t j = 0;
    while (j + 1 < t.size()) {
        if (!isString(t[j]) || !isString(t[j + 1])) {
            j += 1; // find the next string pair again
            continue;
        }
        if (j + 2 >= t.size())
            break;
        const PdfToken& lowToken = t[j];
        const PdfToken& highToken = t[j + 1];
        const PdfToken& destination = t[j + 2];
        // Steps over the "[" as well when the destination is an array, so the loop below starts at
        // its first element.
        j += 3;
        auto low = codeOf(lowToken), high = codeOf(highToken);
        if (isString(destination)) {
            if (low && high) {
                BfRange range;
                range.low = *low;
                range.high = *high;
                range.startUnits = decodeUtf16Be(destination.bytes);
                data.bfRanges.push_back(std::move(range));
            }
        } else if (destination.kind == TokenType::arrayOpen) {
            BfRange range;
            // The 0 is a placeholder for a code that was too long. The array is still read to its
            // end, or its strings would be taken for the next entry's codes; the range itself is
            // dropped below.
            range.low = low.value_or(0);
            range.high = high.value_or(0);
            range.isArray = true;
            while (j < t.size() && t[j].kind != TokenType::arrayClose) {
                if (isString(t[j]))
                    range.texts.append(decodeUtf16Be(t[j].bytes));
                j += 1;
            }
            if (j < t.size())
                j += 1; // the "]"
            if (low && high)
                data.bfRanges.push_back(std::move(range));
        }
    }
}

} // namespace

// Units are copied as they come, so a surrogate pair stays two QChars. An odd last byte forms a
// unit of its own: the single byte 41 gives "A".
QString decodeUtf16Be(const QByteArray& bytes) {
    QString text;
    text.reserve((bytes.size() + 1) / 2);
    qsizetype i = 0;
    // The casts to uint8_t matter where char is signed: without them E9 would extend to FFE9 and
    // overwrite the high byte.
    for (; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]))));
    if (i < bytes.size())
        text.append(QChar(char16_t(uint8_t(bytes[i]))));
    return text;
}

// Tokens outside the known sections are passed over, including the entry count before a begin
// keyword, so a wrong count has no effect.
CMapData parseCMapData(const QByteArray& bytes) {
    static const std::pair<const char*, const char*> kSections[] = {
        {"begincodespacerange", "endcodespacerange"},
        {"begincidrange", "endcidrange"},
        {"begincidchar", "endcidchar"},
        {"beginbfchar", "endbfchar"},
        {"beginbfrange", "endbfrange"},
    };
    CMapData data;
    PdfLexer lexer(bytes);
    while (true) {
        PdfToken token = lexer.nextToken();
        if (token.kind == TokenType::eof)
            break;
        if (token.kind != TokenType::keyword)
            continue;
        int section = -1;
        // A section's place in kSections is also its case number in the switch below, so the two
        // must change together.
        for (int s = 0; s < 5; ++s) {
            if (token.text == QLatin1StringView(kSections[s].first))
                section = s;
        }
        if (section < 0)
            continue;
        std::vector<PdfToken> tokens;
        // Other keywords inside a section are kept as tokens; the readers' type checks then reject
        // the entries they fall into. A section without its end keyword runs to the end of the
        // data.
        while (true) {
            PdfToken next = lexer.nextToken();
            if (next.kind == TokenType::eof ||
                (next.kind == TokenType::keyword &&
                 next.text == QLatin1StringView(kSections[section].second)))
                break;
            tokens.push_back(std::move(next));
        }
        switch (section) {
        case 0:
            readCodespace(tokens, data);
            break;
        case 1:
            readCidRanges(tokens, data);
            break;
        case 2:
            readCidChars(tokens, data);
            break;
        case 3:
            readBfChars(tokens, data);
            break;
        default:
            readBfRanges(tokens, data);
            break;
        }
    }
    return data;
}

ToUnicodeCMap ToUnicodeCMap::parse(const QByteArray& bytes) {
    CMapData data = parseCMapData(bytes);
    ToUnicodeCMap cmap;
    cmap.bfChars = std::move(data.bfChars);
    cmap.bfRanges = std::move(data.bfRanges);
    return cmap;
}

QString ToUnicodeCMap::lookup(CMapCode code) const {
    if (auto it = bfChars.constFind(code); it != bfChars.constEnd())
        return *it;
    for (const BfRange& range : bfRanges) {
        if (code < range.low || code > range.high)
            continue;
        CMapCode offset = code - range.low;
        // The array is indexed by the distance from low. A code beyond its last text gives an
        // empty string, and later ranges are not tried.
        if (range.isArray)
            return offset < CMapCode(range.texts.size()) ? range.texts[qsizetype(offset)]
                                                         : QString();
        // Must come before the last unit is touched, since an empty text has none.
        if (range.startUnits.isEmpty())
            return {};
        QString text = range.startUnits;
        qsizetype last = text.size() - 1;
        // Only the last unit counts up: for the range 10 to 12 (hex) starting at "A", code 12
        // gives "C". The sum wraps within 16 bits and never carries into the unit before it.
        text[last] = QChar(char16_t((text[last].unicode() + offset) & 0xFFFF));
        return text;
    }
    return {};
}

CidCMap CidCMap::identityCMap() {
    CidCMap cmap;
    cmap.identity = true;
    return cmap;
}

CidCMap CidCMap::parse(const QByteArray& bytes) {
    CMapData data = parseCMapData(bytes);
    CidCMap cmap;
    cmap.codespaceRanges = std::move(data.codespaceRanges);
    cmap.cidRanges = std::move(data.cidRanges);
    cmap.cidChars = std::move(data.cidChars);
    return cmap;
}

// Consumes the bytes from front to back without gaps, so the byte counts of the result add up to
// the input's size.
std::vector<CMapCodeUnit> CidCMap::splitCodes(const QByteArray& bytes) const {
    std::vector<CMapCodeUnit> codes;
    auto codeAt = [&bytes](qsizetype pos, int count) {
        CMapCode code = 0;
        for (int k = 0; k < count; ++k)
            code = code << 8 | uint8_t(bytes[pos + k]);
        return code;
    };
    qsizetype pos = 0;
    const qsizetype size = bytes.size();
    if (codespaceRanges.empty()) {
        int width = identity ? 2 : 1;
        while (pos < size) {
            // A leftover byte becomes a shorter code: with identity, 00 41 42 splits into 0041 and
            // the one-byte code 42.
            int count = int(std::min<qsizetype>(width, size - pos));
            codes.push_back({count, codeAt(pos, count)});
            pos += count;
        }
        return codes;
    }
    // The set removes duplicates and sorts, so shorter codes are tried first and lengths.front()
    // is the shortest. With one-byte codes 00 to 80 and two-byte codes 8140 to 9FFC, the bytes 41
    // 81 40 split into 41 and 8140.
    std::set<int> lengthSet;
    for (const CodespaceRange& range : codespaceRanges)
        lengthSet.insert(range.byteCount);
    const std::vector<int> lengths(lengthSet.begin(), lengthSet.end());
    while (pos < size) {
        std::optional<CMapCodeUnit> found;
        for (int length : lengths) {
            if (length > size - pos)
                continue;
            CMapCode code = codeAt(pos, length);
            for (const CodespaceRange& range : codespaceRanges) {
                if (range.byteCount == length && range.low <= code && code <= range.high) {
                    found = CMapCodeUnit{length, code};
                    break;
                }
            }
            if (found)
                break;
        }
        if (!found) {
            // Bytes that fit no range are still taken, as a code of the shortest length or
            // whatever is left, so the loop always moves forward.
            int count = int(std::min<qsizetype>(lengths.front(), size - pos));
            found = CMapCodeUnit{count, codeAt(pos, count)};
        }
        codes.push_back(*found);
        pos += found->byteCount;
    }
    return codes;
}

// Returns 0 for a code that nothing maps, and also when the CID would not fit an int.
int CidCMap::cidForCode(CMapCode code) const {
    if (auto it = cidChars.constFind(code); it != cidChars.constEnd())
        return *it;
    for (const CidRange& range : cidRanges) {
        if (range.low <= code && code <= range.high) {
            // Added in 64 bits, since a large first CID plus the distance can exceed an int. With
            // low 20 (hex) and first CID 1, code 41 gives 1 + 33 = 34.
            int64_t cid = int64_t(range.firstCid) + int64_t(code - range.low);
            return cid > std::numeric_limits<int>::max() ? 0 : int(cid);
        }
    }
    if (identity)
        return code > CMapCode(std::numeric_limits<int>::max()) ? 0 : int(code);
    return 0;
}

} // namespace kestrany
