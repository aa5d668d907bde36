/*
 * Turns the stored bytes of a stream into decoded data. decodeStream reads the filter names and
 * their parameters from the stream dictionary, pairs them by position, and feeds the output of one
 * decoder to the next. Flate and LZW output also passes through applyPredictor, which works out
 * row and pixel sizes and has the matching routine undo the row differences. The decoders share no
 * state: each takes a view of its input and returns a new array. Input that stops early gives what
 * was decoded up to there, while invalid bytes or codes that a decoder rejects end in a
 * PdfFormatException.
 */
#include "pdf/pdf_filters.h"

#include "pdf/pdf_error.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace kestrany {

namespace {

// Being noreturn, it can close a switch case without a break: the tooLarge cases below never run
// on into dataError.
[[noreturn]] void throwTooLarge(qsizetype maxOutput) {
    throw PdfFormatException(QStringLiteral("Decoded stream data exceeds ") +
                             QString::number(maxOutput) + QStringLiteral(" bytes"));
}

// A size equal to the limit passes. The decoders call this with the size they are about to reach,
// before appending, so their output never grows past the limit.
void checkSize(qsizetype size, qsizetype maxOutput) {
    if (size > maxOutput)
        throwTooLarge(maxOutput);
}

// dataError and tooLarge are kept apart because flateDecode retries after the first but gives up
// at once on the second.
enum class InflateStatus { ok, dataError, tooLarge };

// Inflates the whole input; input that ends before the end of the DEFLATE
// data gives what was decoded so far (truncated streams are common).
InflateStatus inflateInto(QByteArrayView data, int windowBits, qsizetype maxOutput, QByteArray& out,
                          QString& error) {
    z_stream zs{};
    // windowBits selects the format: 15 expects a zlib header and checksum, -15 expects bare
    // DEFLATE data.
    if (inflateInit2(&zs, windowBits) != Z_OK) {
        error = QStringLiteral("zlib initialisation failed");
        return InflateStatus::dataError;
    }
    // flateDecode passes the same array to a second attempt, so bytes left by a failed first one
    // must go.
    out.clear();
    constexpr qsizetype kChunk = 64 * 1024;
    const auto* next = reinterpret_cast<const Bytef*>(data.data());
    qsizetype remaining = data.size();
    InflateStatus status = InflateStatus::ok;
    char buffer[kChunk];
    for (;;) {
        // zlib counts its input in a uInt, which can be narrower than qsizetype, so larger input
        // is handed over in pieces, a new one only when the last is used up.
        if (zs.avail_in == 0 && remaining > 0) {
            const uInt take =
                uInt(std::min<qsizetype>(remaining, std::numeric_limits<uInt>::max()));
            zs.next_in = const_cast<Bytef*>(next);
            zs.avail_in = take;
            next += take;
            remaining -= take;
        }
        // The buffer is offered afresh on each round, and the limit is tested after each one, so
        // at most one 64 KiB chunk is inflated beyond it before the loop stops.
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = uInt(kChunk);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const qsizetype produced = kChunk - qsizetype(zs.avail_out);
        if (out.size() + produced > maxOutput) {
            status = InflateStatus::tooLarge;
            break;
        }
        out.append(buffer, produced);
        if (rc == Z_STREAM_END)
            break;
        // This must come before the general error test: Z_BUF_ERROR is not Z_OK, yet here it only
        // means that input ran out. The status stays ok, so empty input gives an empty result and
        // not an error.
        if (rc == Z_BUF_ERROR ||
            (rc == Z_OK && produced == 0 && zs.avail_in == 0 && remaining == 0)) {
            // No progress possible: the input ended early.
            break;
        }
        // zlib may leave msg unset, for instance when the data asks for a preset dictionary, hence
        // the fallback text. The message is copied before inflateEnd releases the stream.
        if (rc != Z_OK) {
            error = QString::fromLatin1(zs.msg ? zs.msg : "inflate error");
            status = InflateStatus::dataError;
            break;
        }
    }
    // Every exit from the loop is a break, so the zlib state is released on success and failure
    // alike.
    inflateEnd(&zs);
    return status;
}

// For callers that know the format: one attempt, with zlib's own message as the error text.
QByteArray inflateOrThrow(QByteArrayView data, int windowBits, qsizetype maxOutput) {
    QByteArray out;
    QString error;
    switch (inflateInto(data, windowBits, maxOutput, out, error)) {
    case InflateStatus::ok:
        return out;
    case InflateStatus::tooLarge:
        throwTooLarge(maxOutput);
    case InflateStatus::dataError:
        break;
    }
    throw PdfFormatException(error);
}

// Reads an integer parameter, following a reference when a resolver is given. No dictionary, a
// missing key and a value that is not a number all give nullopt, so callers supply the default
// with value_or.
std::optional<int64_t> intParam(const PdfDict* params, const char* key,
                                const PdfResolver& resolve) {
    if (!params)
        return std::nullopt;
    PdfObjectPtr value = params->get(QString::fromLatin1(key));
    if (!value)
        return std::nullopt;
    if (resolve)
        value = resolve(value);
    if (const PdfNumber* number = value ? value->asNumber() : nullptr)
        return number->intValue();
    return std::nullopt;
}

bool isWhite(char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

QString hexByte(uchar byte) {
    return QString::number(byte, 16);
}

} // namespace

QByteArray zlibInflate(QByteArrayView data, qsizetype maxOutput) {
    return inflateOrThrow(data, 15, maxOutput);
}

QByteArray rawInflate(QByteArrayView data, qsizetype maxOutput) {
    return inflateOrThrow(data, -15, maxOutput);
}

// Retries only after a data error. Truncated zlib data counts as ok and is returned as it is; the
// second attempt starts again at the first byte, and when it fails too, the message reported is
// the one from that attempt.
QByteArray flateDecode(QByteArrayView data, qsizetype maxOutput) {
    QByteArray out;
    QString error;
    switch (inflateInto(data, 15, maxOutput, out, error)) {
    case InflateStatus::ok:
        return out;
    case InflateStatus::tooLarge:
        throwTooLarge(maxOutput);
    case InflateStatus::dataError:
        break;
    }
    switch (inflateInto(data, -15, maxOutput, out, error)) {
    case InflateStatus::ok:
        return out;
    case InflateStatus::tooLarge:
        throwTooLarge(maxOutput);
    case InflateStatus::dataError:
        break;
    }
    throw PdfFormatException(QStringLiteral("FlateDecode failed: ") + error);
}

// Reads codes from the high bit down, starting 9 bits wide and growing to 12. Codes below 256
// stand for themselves, 256 clears the table, 257 ends the data, and learned entries start at 258.
// earlyChange moves the point at which the width grows.
QByteArray lzwDecode(QByteArrayView data, int earlyChange, qsizetype maxOutput) {
    constexpr int kClear = 256;
    constexpr int kEnd = 257;
    constexpr int kMaxWidth = 12;
    constexpr size_t kMaxEntries = 4096;
    // Entries as (start, length) into the output already written: every entry
    // is a run of bytes the decoder has produced before, so no copies are kept.
    struct Entry {
        qsizetype start;
        qsizetype length;
    };
    std::vector<Entry> table;
    QByteArray out;
    // The first 258 slots are placeholders that keep table indexes equal to codes; start -1 marks
    // them as having no run in the output.
    auto reset = [&] { table.assign(258, Entry{-1, 0}); };
    reset();
    int width = 9;
    Entry previous{0, 0};
    bool hasPrevious = false;
    qsizetype tableSize = 258; // including entries past 4096 that are never reachable
    int64_t bitBuffer = 0;
    int bits = 0;
    qsizetype index = 0;
    const qsizetype n = data.size();
    auto entryBytes = [&](int code, QByteArray& into) {
        if (code < 256) {
            into.append(char(code));
        } else {
            const Entry& e = table[size_t(code)];
            into.append(out.constData() + e.start, e.length);
        }
    };
    for (;;) {
        // At most 11 bits are left over when a byte is added, so the buffer stays far below 64
        // bits.
        while (bits < width && index < n) {
            bitBuffer = (bitBuffer << 8) | uchar(data[index++]);
            bits += 8;
        }
        if (bits < width)
            break;
        // Takes the top width bits and keeps the rest. With bytes 0x80 0x0B and width 9, the 16
        // bits give code 256 and leave the seven bits 0001011 for the next code.
        const int code = int((bitBuffer >> (bits - width)) & ((1 << width) - 1));
        bits -= width;
        bitBuffer &= (int64_t(1) << bits) - 1;
        if (code == kEnd)
            break;
        // Forgetting the previous code matters: the first code after a clear adds no entry, and
        // the encoder's numbering relies on that.
        if (code == kClear) {
            reset();
            tableSize = 258;
            width = 9;
            hasPrevious = false;
            continue;
        }
        const qsizetype outputStart = out.size();
        // A known code is copied to a separate piece first, because growing out can move the very
        // bytes the entry refers to.
        if (code < qsizetype(table.size()) && (code < 256 || table[size_t(code)].start >= 0)) {
            QByteArray piece;
            entryBytes(code, piece);
            checkSize(out.size() + piece.size(), maxOutput);
            out.append(piece);
        } else if (hasPrevious) {
            checkSize(out.size() + previous.length + 1, maxOutput);
            const QByteArray prev = out.mid(previous.start, previous.length);
            out.append(prev);
            out.append(prev.isEmpty() ? '\0' : prev[0]);
        } else {
            break;
        }
        const Entry current{outputStart, out.size() - outputStart};
        if (hasPrevious) {
            // The previous entry followed by this output's first byte: those
            // bytes sit contiguously in the output when previous came just before.
            if (table.size() < kMaxEntries)
                table.push_back(Entry{previous.start, previous.length + 1});
            ++tableSize;
        }
        previous = current;
        hasPrevious = true;
        // With earlyChange 1 the width becomes 10 once tableSize reaches 511, since 511 + 1 = 512;
        // with 0 it does so at 512, one code later. A width that is off by one code would misread
        // all the codes after it.
        if (tableSize + earlyChange >= (qsizetype(1) << width) && width < kMaxWidth)
            ++width;
    }
    return out;
}

// Pairs hex digits into bytes, skipping whitespace and stopping at '>' or at the end of the data.
QByteArray asciiHexDecode(QByteArrayView data) {
    QByteArray out;
    // The first digit of a pair waits here; -1 means none is waiting, as 0 is a valid digit.
    int high = -1;
    for (const char c : data) {
        if (isWhite(c))
            continue;
        if (c == '>')
            break;
        int value = -1;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        if (value < 0)
            throw PdfFormatException(QStringLiteral("Invalid byte 0x") + hexByte(uchar(c)) +
                                     QStringLiteral(" in ASCIIHexDecode"));
        if (high < 0) {
            high = value;
        } else {
            out.append(char(high * 16 + value));
            high = -1;
        }
    }
    // A last digit without a partner counts as the high half: "7>" gives 0x70.
    if (high >= 0)
        out.append(char(high * 16));
    return out;
}

// Five characters from '!' to 'u' are base-85 digits for four bytes. The output has no limit here;
// decodeStream checks it afterwards.
QByteArray ascii85Decode(QByteArrayView data) {
    QByteArray out;
    uint32_t group[5];
    int count = 0;
    // Five digits can reach 85^5 - 1, which is more than 32 bits hold, so the sum is made in 64
    // bits and only its low 32 are kept. The bytes are then written high one first.
    auto flush = [&](int bytes) {
        uint64_t value = 0;
        for (int i = 0; i < 5; ++i)
            value = value * 85 + group[i];
        const uint32_t word = uint32_t(value & 0xFFFFFFFFu);
        for (int i = 0; i < bytes; ++i)
            out.append(char((word >> (24 - 8 * i)) & 0xFF));
    };
    qsizetype i = 0;
    // The optional "<~" must be skipped: '<' is itself a valid digit, and '~' would end the data
    // at once.
    if (data.size() >= 2 && data[0] == '<' && data[1] == '~')
        i = 2;
    for (; i < data.size(); ++i) {
        const char c = data[i];
        if (c >= '!' && c <= 'u') {
            group[count++] = uint32_t(c - 33);
            if (count == 5) {
                flush(4);
                count = 0;
            }
        } else if (isWhite(c)) {
            continue;
        } else if (c == 'z') {
            if (count > 0)
                throw PdfFormatException(QStringLiteral("ASCII85 \"z\" inside a group"));
            out.append(4, '\0');
        } else if (c == '~') {
            break;
        } else {
            throw PdfFormatException(QStringLiteral("Invalid byte 0x") + hexByte(uchar(c)) +
                                     QStringLiteral(" in ASCII85Decode"));
        }
    }
    // A short group of k characters holds k - 1 bytes. It is filled up with the highest digit, 84,
    // so that the lost low digits cannot pull the kept bytes down: "@/" gives 0x61, where filling
    // with 0 would give 0x60. A single leftover character gives no byte.
    if (count > 0) {
        const int k = count;
        for (; count < 5; ++count)
            group[count] = 84;
        flush(k - 1);
    }
    return out;
}

// A length byte of 0 to 127 is followed by length + 1 literal bytes, 129 to 255 by one byte to
// repeat 257 - length times, and 128 ends the data. So 254 and 'A' give "AAA".
QByteArray runLengthDecode(QByteArrayView data, qsizetype maxOutput) {
    QByteArray out;
    qsizetype i = 0;
    const qsizetype n = data.size();
    while (i < n) {
        const int length = uchar(data[i++]);
        if (length == 128)
            break;
        if (length < 128) {
            // A literal run cut off by the end of the data gives the bytes that are there.
            const qsizetype take = std::min<qsizetype>(length + 1, n - i);
            checkSize(out.size() + take, maxOutput);
            out.append(data.data() + i, take);
            i += take;
        } else {
            if (i >= n)
                break;
            checkSize(out.size() + 257 - length, maxOutput);
            out.append(257 - length, data[i++]);
        }
    }
    return out;
}

// Each input row is one tag byte followed by rowLength bytes, and the tag picks the rule for that
// row. An incomplete last row is dropped.
QByteArray pngUnpredict(QByteArrayView data, qsizetype rowLength, qsizetype bytesPerPixel) {
    if (rowLength <= 0 || bytesPerPixel <= 0)
        return data.toByteArray();
    const qsizetype rows = data.size() / (rowLength + 1);
    if (rows == 0)
        return {}; // also keeps a huge row length from sizing the zero row below
    QByteArray out(rows * rowLength, '\0');
    auto* o = reinterpret_cast<uchar*>(out.data());
    const auto* in = reinterpret_cast<const uchar*>(data.data());
    // The first row has no row above it, so it is predicted from zeros.
    const std::vector<uchar> zeros(size_t(rowLength), 0);
    const uchar* previous = zeros.data();
    for (qsizetype r = 0; r < rows; ++r) {
        const uchar* src = in + r * (rowLength + 1);
        const int tag = src[0];
        ++src;
        uchar* row = o + r * rowLength;
        for (qsizetype i = 0; i < rowLength; ++i) {
            const int x = src[i];
            // a is the byte one pixel to the left, b the one above, c the one above a. a and b, c
            // included, come from rows already restored, so bytes must be handled left to right
            // and top to bottom.
            const int a = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
            const int b = previous[i];
            const int c = i >= bytesPerPixel ? previous[i - bytesPerPixel] : 0;
            int value = x;
            switch (tag) {
            case 1:
                value = x + a;
                break;
            case 2:
                value = x + b;
                break;
            case 3:
                value = x + (a + b) / 2;
                break;
            // Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 50,
            // b = 60, c = 40 the estimate is 70 and the distances are 20, 10 and 30, so b is
            // added.
            case 4: {
                const int q = a + b - c;
                const int pa = std::abs(q - a);
                const int pb = std::abs(q - b);
                const int pc = std::abs(q - c);
                value = x + (pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
                break;
            }
            // Tag 0 and unknown tags keep the bytes as stored.
            default:
                break;
            }
            row[i] = uchar(value & 0xFF);
        }
        previous = row;
    }
    return out;
}

// Adds to each byte the restored byte one pixel to its left, modulo 256, starting over on each
// row. With one color, 10, 5, 250 become 10, 15, 9. Component sizes other than 8 bits are returned
// unchanged.
QByteArray tiffUnpredict(const QByteArray& data, qsizetype rowLength, int64_t colors,
                         int64_t bitsPerComponent) {
    if (bitsPerComponent != 8 || rowLength <= 0 || colors < 1)
        return data;
    QByteArray out = data;
    auto* o = reinterpret_cast<uchar*>(out.data());
    const qsizetype rows = out.size() / rowLength;
    for (qsizetype r = 0; r < rows; ++r) {
        uchar* row = o + r * rowLength;
        for (qsizetype i = qsizetype(colors); i < rowLength; ++i)
            row[i] = uchar(row[i] + row[i - colors]);
    }
    return out;
}

// Undoes the differencing applied before compression. Parameters that give no usable row size
// return the data unchanged; none of them raises an error.
QByteArray applyPredictor(const QByteArray& data, const PdfDict* params,
                          const PdfResolver& resolve) {
    if (!params)
        return data;
    const int64_t predictor = intParam(params, "Predictor", resolve).value_or(1);
    if (predictor <= 1)
        return data;
    const int64_t colors = intParam(params, "Colors", resolve).value_or(1);
    const int64_t bpc = intParam(params, "BitsPerComponent", resolve).value_or(8);
    const int64_t columns = intParam(params, "Columns", resolve).value_or(1);
    // Parameters come from the file: any product that overflows leaves the data as it is.
    int64_t bitsPerPixel = 0;
    int64_t rowBits = 0;
    if (__builtin_mul_overflow(colors, bpc, &bitsPerPixel) ||
        __builtin_mul_overflow(bitsPerPixel, columns, &rowBits) ||
        rowBits > std::numeric_limits<int64_t>::max() - 8)
        return data;
    // Rounds up to whole bytes: 10 columns of one 1-bit color are 10 bits, and 17 / 8 gives 2
    // bytes. The test above leaves room for adding 7.
    const int64_t sum = rowBits + 7;
    if (sum < 0)
        return data;
    const int64_t rowLength = sum / 8;
    if (rowLength == 0)
        return data;
    if (predictor == 2)
        return tiffUnpredict(data, qsizetype(rowLength), colors, bpc);
    if (bitsPerPixel > std::numeric_limits<int64_t>::max() - 7)
        return data;
    // Pixels smaller than a byte use the byte before them as the left neighbour: 1 bit gives 8 / 8
    // = 1.
    const int64_t bytesPerPixel = (bitsPerPixel + 7) / 8;
    // Colors or BitsPerComponent below zero can leave no whole byte per pixel:
    // no row can then be read, and the data stays as it is.
    if (bytesPerPixel <= 0)
        return data;
    // Any predictor above 2 ends here, whatever its number, as the rows carry their own tags.
    return pngUnpredict(data, qsizetype(rowLength), qsizetype(bytesPerPixel));
}

DecodedStream decodeStream(const PdfStream& stream, const PdfResolver& resolve,
                           qsizetype maxOutput) {
    // A missing entry becomes the null object, so the type tests below need no pointer check of
    // their own.
    auto resolved = [&](const PdfObjectPtr& value) -> PdfObjectPtr {
        if (!value)
            return pdfNull();
        return resolve ? resolve(value) : value;
    };
    const PdfDict& dict = stream.dict();
    PdfObjectPtr filterValue = dict.get(QStringLiteral("Filter"));
    if (!filterValue)
        filterValue = dict.get(QStringLiteral("F"));
    filterValue = resolved(filterValue);
    QStringList filters;
    // A single name and an array of names both become a list; array items that are not names are
    // left out.
    if (const PdfName* name = filterValue->asName()) {
        filters << name->text();
    } else if (const PdfArray* array = filterValue->asArray()) {
        for (const PdfObjectPtr& item : array->items())
            if (const PdfName* name = resolved(item)->asName())
                filters << name->text();
    }
    DecodedStream result;
    if (filters.isEmpty()) {
        result.data = stream.rawData().toByteArray();
        return result;
    }
    PdfObjectPtr paramsValue = dict.get(QStringLiteral("DecodeParms"));
    if (!paramsValue)
        paramsValue = dict.get(QStringLiteral("DP"));
    paramsValue = resolved(paramsValue);
    // Keeps each parameter dictionary alive while it is used.
    std::vector<PdfObjectPtr> params(size_t(filters.size()));
    // One dictionary on its own belongs to the first filter. Slot 0 exists because an empty filter
    // list has already returned.
    if (paramsValue->asDict()) {
        params[0] = paramsValue;
    } else if (const PdfArray* array = paramsValue->asArray()) {
        for (qsizetype i = 0; i < filters.size() && i < array->size(); ++i) {
            PdfObjectPtr entry = resolved(array->items()[size_t(i)]);
            if (entry->asDict())
                params[size_t(i)] = entry;
        }
    }
    QByteArray data = stream.rawData().toByteArray();
    for (qsizetype i = 0; i < filters.size(); ++i) {
        const QString& name = filters[i];
        const PdfDict* p = params[size_t(i)] ? params[size_t(i)]->asDict() : nullptr;
        if (name == u"FlateDecode" || name == u"Fl") {
            data = applyPredictor(flateDecode(data, maxOutput), p, resolve);
        } else if (name == u"LZWDecode" || name == u"LZW") {
            const int64_t early = intParam(p, "EarlyChange", resolve).value_or(1);
            // Kept in a range where the width arithmetic cannot overflow.
            const int e = int(std::clamp<int64_t>(early, -4096, 4096));
            data = applyPredictor(lzwDecode(data, e, maxOutput), p, resolve);
        } else if (name == u"ASCIIHexDecode" || name == u"AHx") {
            data = asciiHexDecode(data);
        } else if (name == u"ASCII85Decode" || name == u"A85") {
            data = ascii85Decode(data);
        } else if (name == u"RunLengthDecode" || name == u"RL") {
            data = runLengthDecode(data, maxOutput);
        } else if (name == u"DCTDecode" || name == u"JPXDecode" || name == u"JBIG2Decode" ||
                   name == u"CCITTFaxDecode" || name == u"DCT" || name == u"CCF") {
            // The data stays as the earlier filters left it, still encoded by the codec, and
            // filters listed after the codec are not run.
            result.codec = name;
            break;
        } else {
            throw PdfUnsupportedFilterException(QStringLiteral("Unsupported stream filter: ") +
                                                name);
        }
        // The two ASCII decoders take no limit themselves, so this is where their output is held
        // to it.
        checkSize(data.size(), maxOutput);
    }
    result.data = std::move(data);
    return result;
}

} // namespace kestrany
