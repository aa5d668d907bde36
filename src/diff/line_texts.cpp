#include "diff/line_texts.h"

#include <QStringDecoder>
#include <QUtf8StringView>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrany {

namespace {

// Calls visit(offset) for every byte of [data, data + size) that is `first` or
// `second`, in order. Files of blank lines hold a line end every byte or two,
// where a memchr call per line costs more than the search itself: the bytes are
// compared sixteen at a time and the hits taken from the mask.
template <typename Visit>
void forEachBreakByte(const char* data, qsizetype size, char first, char second, Visit visit) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(first);
    const __m128i b = _mm_set1_epi8(second);
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b))));
        while (mask != 0) {
            visit(i + std::countr_zero(mask));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == first || data[i] == second)
            visit(i);
    }
}

// Calls visit(offset) for every line end: each LF, or with ignoreLineEndings
// each CR and each LF that does not complete a CR LF.
template <typename Visit>
void forEachLineEnd(const char* data, qsizetype from, qsizetype size, bool ignoreLineEndings,
                    Visit visit) {
    if (!ignoreLineEndings) {
        forEachBreakByte(data + from, size - from, '\n', '\n',
                         [&](qsizetype at) { visit(from + at); });
        return;
    }
    forEachBreakByte(data + from, size - from, '\r', '\n', [&](qsizetype at) {
        const qsizetype offset = from + at;
        if (data[offset] == '\n' && offset > from && data[offset - 1] == '\r')
            return; // the second half of a CR LF
        visit(offset);
    });
}

} // namespace

qsizetype utf16LengthOfUtf8(QByteArrayView bytes) {
    qsizetype length = 0;
    for (const char c : bytes) {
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
    std::size_t breaks = 0;
    forEachLineEnd(data, begin, size, ignoreLineEndings, [&](qsizetype) { ++breaks; });
    texts.ends_.reserve(breaks + 1);
    forEachLineEnd(data, begin, size, ignoreLineEndings,
                   [&](qsizetype at) { texts.ends_.push_back(static_cast<uint32_t>(at)); });
    texts.ends_.push_back(static_cast<uint32_t>(size));
    return texts;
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
