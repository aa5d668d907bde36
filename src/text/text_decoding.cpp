#include "text/text_decoding.h"

#include "base/file_io.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace kestrany {

namespace {

const QString kUtf8 = QStringLiteral("UTF-8");
const QString kUtf16Le = QStringLiteral("UTF-16 LE");
const QString kUtf16Be = QStringLiteral("UTF-16 BE");
const QString kLatin1 = QStringLiteral("Latin-1");

// Windows-1252 for 0x80..0x9F as the WHATWG index gives it; the five codes the
// code page leaves undefined map to the C1 control of the same value.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

// Code units taken as they are, unpaired surrogates included; an odd last byte
// becomes U+FFFD, so that a file that differs from another only in it does not
// compare equal.
QString decodeUtf16Units(const QByteArray& bytes, qsizetype from, bool bigEndian) {
    const qsizetype count = bytes.size() > from ? (bytes.size() - from) / 2 : 0;
    const bool oddByte = bytes.size() > from && (bytes.size() - from) % 2 != 0;
    QString text(count + (oddByte ? 1 : 0), Qt::Uninitialized);
    if (oddByte)
        text[count] = QChar::ReplacementCharacter;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData()) + from;
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype j = 0; j < count; ++j) {
        const unsigned first = in[2 * j];
        const unsigned second = in[2 * j + 1];
        out[j] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return text;
}

// QString::count(QChar) is a plain loop; indexOf is vectorised and about twice
// as fast on large texts.
qsizetype countOf(const QString& text, char16_t c) {
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(QChar(c)); at >= 0; at = text.indexOf(QChar(c), at + 1))
        ++count;
    return count;
}

// Every CRLF and then every remaining CR becomes LF, in one pass.
QString normaliseLineBreaks(const QString& text) {
    QString result(text.size(), Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    qsizetype written = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (in[i] == u'\r') {
            out[written++] = u'\n';
            if (i + 1 < size && in[i + 1] == u'\n')
                ++i;
        } else {
            out[written++] = in[i];
        }
    }
    result.truncate(written);
    return result;
}

// The line-ending label from the raw bytes of a UTF-8 text: CR and LF are the
// same bytes there as in the decoded text.
QString detectLineEndingInBytes(const char* data, qsizetype size) {
    qsizetype crLfCount = 0;
    qsizetype lfCount = 0;
    bool hasLoneCr = false;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\n', size_t(data + size - p)))); ++p) {
        ++lfCount;
        if (p > data && p[-1] == '\r')
            ++crLfCount;
    }
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\r', size_t(data + size - p)))); ++p) {
        if (p + 1 == data + size || p[1] != '\n') {
            hasLoneCr = true;
            break;
        }
    }
    const bool hasLoneLf = lfCount > crLfCount;
    if (crLfCount > 0)
        return (hasLoneLf || hasLoneCr) ? QStringLiteral("Mixed") : QStringLiteral("CRLF");
    if (hasLoneCr)
        return QStringLiteral("CR");
    if (lfCount > 0)
        return QStringLiteral("LF");
    return QStringLiteral("\u2013");
}

// Strict UTF-8 decoded line by line, straight from the bytes: LF and CR never
// occur inside a multi-byte sequence, so splitting the bytes first gives the
// same lines as splitting the decoded text, without holding the whole text
// twice. Nothing when any line is not valid UTF-8.
std::optional<DecodedText> decodeUtf8Lines(const QByteArray& bytes, bool ignoreLineEndings) {
    const char* data = bytes.constData();
    qsizetype size = bytes.size();
    // One leading byte-order mark is dropped; any other U+FEFF stays text.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    const char* const end = data + size;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QStringList lines;
    qsizetype breaks = 0;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))); ++p)
        ++breaks;
    lines.reserve(breaks + 1);

    const auto take = [&](const char* from, const char* to) {
        QString line = decoder.decode(QByteArrayView(from, to - from));
        if (decoder.hasError())
            return false;
        lines.append(std::move(line));
        return true;
    };
    const char* start = data;
    if (!ignoreLineEndings) {
        for (const char* lf;
             (lf = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start))));
             start = lf + 1) {
            if (!take(start, lf))
                return std::nullopt;
        }
    } else {
        // CR LF, lone CR and lone LF all end a line.
        const char* nextLf =
            static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
        const char* nextCr =
            static_cast<const char*>(std::memchr(start, '\r', size_t(end - start)));
        while (nextLf || nextCr) {
            const char* brk = (nextLf && (!nextCr || nextLf < nextCr)) ? nextLf : nextCr;
            if (!take(start, brk))
                return std::nullopt;
            start = (*brk == '\r' && brk + 1 < end && brk[1] == '\n') ? brk + 2 : brk + 1;
            if (nextLf && nextLf < start)
                nextLf = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
            if (nextCr && nextCr < start)
                nextCr = static_cast<const char*>(std::memchr(start, '\r', size_t(end - start)));
        }
    }
    if (!take(start, end))
        return std::nullopt;
    return DecodedText{kUtf8, detectLineEndingInBytes(data, size), std::move(lines)};
}

DecodedText makeDecoded(const QString& encoding, const QString& text, bool ignoreLineEndings) {
    return DecodedText{encoding, detectLineEnding(text), splitTextLines(text, ignoreLineEndings)};
}

} // namespace

QString decodeWindows1252(const QByteArray& bytes) {
    // Latin-1 first (vectorised), then the few code points of 0x80..0x9F fixed up.
    QString text = QString::fromLatin1(bytes);
    char16_t* units = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (units[i] >= 0x80 && units[i] <= 0x9F)
            units[i] = kWindows1252High[units[i] - 0x80];
    }
    return text;
}

QString detectLineEnding(const QString& text) {
    // Vectorised searches instead of a loop over every character: a CRLF is a CR directly followed
    // by LF, and lone LFs exist exactly when there are more LFs than CRLF pairs.
    const qsizetype lfCount = countOf(text, u'\n');
    qsizetype crLfCount = 0;
    bool hasLoneCr = false;
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', cr + 1)) {
        if (cr + 1 < text.size() && text[cr + 1] == u'\n')
            ++crLfCount;
        else
            hasLoneCr = true;
    }
    const bool hasLoneLf = lfCount > crLfCount;
    if (crLfCount > 0)
        return (hasLoneLf || hasLoneCr) ? QStringLiteral("Mixed") : QStringLiteral("CRLF");
    if (hasLoneCr)
        return QStringLiteral("CR");
    if (hasLoneLf)
        return QStringLiteral("LF");
    return QStringLiteral("\u2013");
}

QStringList splitTextLines(const QString& text, bool ignoreLineEndings) {
    QString normalised;
    const QString* source = &text;
    if (ignoreLineEndings && text.contains(u'\r')) {
        normalised = normaliseLineBreaks(text);
        source = &normalised;
    }
    QStringList lines;
    lines.reserve(countOf(*source, u'\n') + 1);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = source->indexOf(u'\n', start);
        if (end < 0)
            break;
        lines.append(source->mid(start, end - start));
        start = end + 1;
    }
    lines.append(source->mid(start));
    return lines;
}

bool looksLikeText(const QByteArray& bytes) {
    const qsizetype probe = std::min<qsizetype>(bytes.size(), 8192);
    return probe == 0 || std::memchr(bytes.constData(), 0, static_cast<size_t>(probe)) == nullptr;
}

DecodedText decodeTextBytes(const QByteArray& bytes, bool ignoreLineEndings) {
    if (std::optional<DecodedText> decoded = decodeUtf8Lines(bytes, ignoreLineEndings))
        return std::move(*decoded);
    // Valid UTF-8 never holds FF or FE, so a byte-order mark only decides for
    // bytes that are not UTF-8.
    if (bytes.startsWith("\xFF\xFE"))
        return makeDecoded(kUtf16Le, decodeUtf16Units(bytes, 2, false), ignoreLineEndings);
    if (bytes.startsWith("\xFE\xFF"))
        return makeDecoded(kUtf16Be, decodeUtf16Units(bytes, 2, true), ignoreLineEndings);
    return makeDecoded(kLatin1, decodeWindows1252(bytes), ignoreLineEndings);
}

DecodedText decodeFetchedText(const QByteArray& bytes, bool ignoreLineEndings) {
    return decodeTextBytes(bytes, ignoreLineEndings);
}

std::optional<DecodedText> readTextFile(const QString& path, bool ignoreLineEndings) {
    const std::optional<QByteArray> bytes = readFileBytesOrNull(path);
    if (!bytes)
        return std::nullopt;
    return decodeTextBytes(*bytes, ignoreLineEndings);
}

std::optional<QStringList> redecodeWithEncoding(const QString& path, const QString& encoding,
                                                bool ignoreLineEndings) {
    const std::optional<QByteArray> bytes = readFileBytesOrNull(path);
    if (!bytes)
        return std::nullopt;
    QString text;
    // A hand-picked encoding never fails and keeps a byte-order mark as U+FEFF.
    if (encoding == kUtf8) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        text = decoder.decode(*bytes);
    } else if (encoding == kUtf16Le) {
        text = decodeUtf16Units(*bytes, 0, false);
    } else if (encoding == kUtf16Be) {
        text = decodeUtf16Units(*bytes, 0, true);
    } else {
        // ISO-8859-1 proper: 0x80..0x9F stay C1 controls here.
        text = QString::fromLatin1(*bytes);
    }
    return splitTextLines(text, ignoreLineEndings);
}

namespace {

qsizetype utf8Length(QStringView text) {
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                 QChar::isLowSurrogate(text[i + 1].unicode())) {
            length += 4;
            ++i;
        } else {
            length += 3;
        }
    }
    return length;
}

} // namespace

std::vector<qsizetype> decodedLineEnds(const QByteArray& bytes, const DecodedText& decoded,
                                       bool ignoreLineEndings) {
    const bool utf16 = decoded.encoding == kUtf16Le || decoded.encoding == kUtf16Be;
    const bool bigEndian = decoded.encoding == kUtf16Be;
    const qsizetype unit = utf16 ? 2 : 1;
    qsizetype at = 0;
    if (utf16)
        at = 2;
    else if (decoded.encoding == kUtf8 && bytes.startsWith("\xEF\xBB\xBF"))
        at = 3;
    const auto unitAt = [&](qsizetype offset) -> char16_t {
        if (offset + unit > bytes.size())
            return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
        if (!utf16)
            return p[0];
        return char16_t(bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
    };
    std::vector<qsizetype> ends;
    ends.reserve(size_t(decoded.lines.size()));
    for (qsizetype i = 0; i < decoded.lines.size(); ++i) {
        const QString& line = decoded.lines[i];
        if (i + 1 == decoded.lines.size()) {
            ends.push_back(bytes.size()); // the last line runs to the end, odd bytes included
            break;
        }
        at += decoded.encoding == kUtf8 ? utf8Length(line) : line.size() * unit;
        // The terminator: LF, or with line endings ignored CR LF, CR or LF.
        if (ignoreLineEndings && unitAt(at) == u'\r' && unitAt(at + unit) == u'\n')
            at += 2 * unit;
        else
            at += unit;
        ends.push_back(std::min(at, bytes.size()));
    }
    return ends;
}

} // namespace kestrany
