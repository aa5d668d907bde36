#include "diff/line_texts.h"

#include <QStringDecoder>
#include <QUtf8StringView>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrany {

namespace {

// Calls visit(mask, base) with a bit set in `mask` for every line end among
// the bytes [base, base + 16) of [data, data + size): each LF, or with
// ignoreLineEndings each CR and each LF that does not complete a CR LF. Files
// of blank lines hold a line end every byte or two, where a memchr call per
// line costs more than the search itself: the bytes are compared sixteen at a
// time, and counting the ends is a population count.
template <typename Visit>
void forEachLineEndBlock(const char* data, qsizetype size, bool ignoreLineEndings, Visit visit) {
    qsizetype i = 0;
    // Whether the byte before the current block is a CR.
    uint32_t carry = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto lfMask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        if (!ignoreLineEndings) {
            if (lfMask != 0)
                visit(lfMask, i);
            continue;
        }
        const auto crMask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        const uint32_t mask = crMask | (lfMask & ~((crMask << 1) | carry));
        carry = (crMask >> 15) & 1;
        if (mask != 0)
            visit(mask, i);
    }
#endif
    for (; i < size; i += 16) {
        uint32_t mask = 0;
        const qsizetype count = std::min<qsizetype>(16, size - i);
        for (qsizetype k = 0; k < count; ++k) {
            const char c = data[i + k];
            if (c == '\n' && !(ignoreLineEndings && (k > 0 ? data[i + k - 1] == '\r' : carry != 0)))
                mask |= 1u << k;
            else if (c == '\r' && ignoreLineEndings)
                mask |= 1u << k;
        }
        carry = count > 0 && data[i + count - 1] == '\r' ? 1 : 0;
        if (mask != 0)
            visit(mask, i);
    }
}

// std::popcount becomes a library call on the baseline x86-64 target (no
// POPCNT instruction); this is a few instructions inline.
inline unsigned bitCount(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

} // namespace

qsizetype utf16LengthOfUtf8(QByteArrayView bytes) {
    qsizetype length = 0;
    qsizetype i = 0;
    // ASCII eight bytes at a time: one unit per byte.
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0)
            break;
        length += 8;
    }
    for (const char c : bytes.sliced(i)) {
        const auto u = static_cast<unsigned char>(c);
        // A continuation byte adds nothing; a lead byte of four adds a surrogate pair.
        length += (u & 0xC0) != 0x80 ? 1 : 0;
        length += u >= 0xF0 ? 1 : 0;
    }
    return length;
}

std::optional<LineTexts> LineTexts::fromUtf8(const QByteArray& bytes, bool ignoreLineEndings) {
    if (bytes.size() >= qsizetype(std::numeric_limits<uint32_t>::max()))
        return std::nullopt;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    // One leading byte-order mark is dropped; any other U+FEFF stays text.
    const qsizetype begin = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    // A sequence never spans a line end (CR and LF are single bytes in UTF-8),
    // so the whole text is valid exactly when every line is.
    if (!QUtf8StringView(data + begin, size - begin).isValidUtf8())
        return std::nullopt;

    LineTexts texts;
    texts.utf8_ = true;
    texts.ignoreLineEndings_ = ignoreLineEndings;
    texts.bytes_ = bytes;
    texts.begin_ = begin;
    const char* const body = data + begin;
    std::size_t breaks = 0;
    forEachLineEndBlock(body, size - begin, ignoreLineEndings,
                        [&](uint32_t mask, qsizetype) { breaks += bitCount(mask); });
    texts.ends_.resize(breaks + 1);
    uint32_t* out = texts.ends_.data();
    forEachLineEndBlock(body, size - begin, ignoreLineEndings, [&](uint32_t mask, qsizetype at) {
        const auto offset = static_cast<uint32_t>(begin + at);
        do {
            *out++ = offset + static_cast<uint32_t>(std::countr_zero(mask));
            mask &= mask - 1;
        } while (mask != 0);
    });
    *out = static_cast<uint32_t>(size);
    return texts;
}

int LineTexts::linesEndedBefore(qsizetype offset) const {
    // ends_ holds the line ends and then the end of the text, which ends no line.
    const auto breaks = ends_.end() - 1;
    return static_cast<int>(
        std::lower_bound(ends_.begin(), breaks,
                         static_cast<uint64_t>(std::max<qsizetype>(0, offset))) -
        ends_.begin());
}

int LineTexts::linesAfterBreakFrom(qsizetype offset) const {
    const auto breaks = ends_.end() - 1;
    return static_cast<int>(
        breaks - std::lower_bound(ends_.begin(), breaks,
                                  static_cast<uint64_t>(std::max<qsizetype>(0, offset))));
}

LineTexts LineTexts::fromStrings(QStringList lines) {
    LineTexts texts;
    texts.strings_ = std::move(lines);
    return texts;
}

QString LineTexts::decodeUtf8(QByteArrayView bytes) {
    // QString::fromUtf8 would drop a byte-order mark that starts a line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

qsizetype LineTexts::utf16Length(qsizetype i) const {
    return isUtf8() ? utf16LengthOfUtf8(utf8(i)) : strings_.at(i).size();
}

QStringList LineTexts::toStrings() const {
    if (!isUtf8())
        return strings_;
    QStringList lines;
    lines.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        lines.append(text(i));
    return lines;
}

} // namespace kestrany
