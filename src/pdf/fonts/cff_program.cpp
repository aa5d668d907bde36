/*
 * Reads a CFF font program into a CffProgram and answers name and private-data lookups on it.
 * parseCff walks four INDEXes in a row, each starting where the previous one ended, then follows
 * the offsets in the first Top DICT to the charstrings, charset and private information.
 * Name-keyed and CID-keyed programs fill different members, so later lookups branch on cidKeyed.
 * Spans are positions in the program's own bytes and mean nothing with another buffer. Broken
 * structure throws, while many unusable numbers fall back to a default.
 */
#include "pdf/fonts/cff_program.h"

#include "pdf/fonts/font_bytes.h"
#include "pdf/fonts/font_tables_data.h"

#include <QHash>
#include <cmath>

namespace kestrany {

namespace {

using font_bytes::Reader;

[[noreturn]] void formatError(const QString& message) {
    throw PdfFormatException(message);
}

// DICT numbers are held as doubles. A missing, non-finite or out-of-range operand gives the
// fallback, so a caller that must tell such a case from a real 0 passes -1.
int operandInt(const std::vector<double>& operands, size_t index, int fallback = 0) {
    if (index >= operands.size() || !std::isfinite(operands[index]))
        return fallback;
    // Dropping the fraction first lets 2147483647.5 pass as 2147483647. The range test has to come
    // before the cast, since converting a double that does not fit an int is undefined.
    double value = std::trunc(operands[index]);
    if (value > 2147483647.0 || value < -2147483648.0)
        return fallback;
    return int(value);
}

const std::vector<double>* find(const CffDict& dict, int op) {
    auto it = dict.find(op);
    return it == dict.end() ? nullptr : &it->second;
}

// Decodes a real number packed as one character per half byte, with 0xF as the end mark. On entry
// pos is just after the byte 30, and on return it is just after the byte holding the end mark. The
// bytes E2 A2 5F spell "-", "2", ".", "2", "5", end, which is -2.25.
double parseReal(const Reader& in, qsizetype& pos, qsizetype end) {
    static const char* const kNibbleText[16] = {"0", "1", "2", "3", "4",  "5", "6", "7",
                                                "8", "9", ".", "E", "E-", "",  "-", ""};
    QByteArray text;
    while (true) {
        if (pos >= end)
            in.fail(pos);
        uint8_t byte = in.u8(pos++);
        int high = byte >> 4;
        int low = byte & 0xF;
        // An end mark in the high half makes the low half padding, so it is not looked at.
        if (high == 0xF)
            break;
        // No real number of a font needs more than a few digits; a longer run
        // is read to its end but not kept.
        if (text.size() < 64)
            text += kNibbleText[high];
        if (low == 0xF)
            break;
        if (text.size() < 64)
            text += kNibbleText[low];
    }
    bool ok = false;
    double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

} // namespace

// An INDEX is a count, an offset size, count + 1 offsets and then the data. Offsets count from 1,
// relative to the byte before the data. With pos 10, count 2, one-byte offsets 1, 4, 6, the data
// starts at 16, the elements are 16 (length 3) and 19 (length 2), and end is 21.
CffIndex readCffIndex(QByteArrayView bytes, qsizetype pos) {
    Reader in(bytes, "CFF");
    CffIndex index;
    int count = in.u16(pos);
    // An empty INDEX consists of the two count bytes alone. Reading an offset size here would take
    // a byte of whatever follows.
    if (count == 0) {
        index.end = pos + 2;
        return index;
    }
    int offSize = in.u8(pos + 2);
    if (offSize < 1 || offSize > 4)
        formatError(QStringLiteral("CFF: bad offSize %1.").arg(offSize));
    qsizetype offsets = pos + 3;
    in.require(offsets, qsizetype(count + 1) * offSize);
    qsizetype data = offsets + qsizetype(count + 1) * offSize;
    index.elements.reserve(size_t(count));
    qsizetype previous = in.uN(offsets, offSize);
    if (previous < 1)
        formatError(QStringLiteral("CFF: INDEX offset before its data."));
    for (int i = 1; i <= count; ++i) {
        qsizetype next = in.uN(offsets + qsizetype(i) * offSize, offSize);
        // Equal offsets are fine and give an empty element; a falling one would give a negative
        // length.
        if (next < previous)
            formatError(QStringLiteral("CFF: INDEX element %1 ends before it starts.").arg(i - 1));
        qsizetype begin = data + previous - 1;
        // Each span is checked against the bytes here because view() later slices with it and does
        // no check of its own.
        in.require(begin, next - previous);
        index.elements.push_back({begin, next - previous});
        previous = next;
    }
    index.end = data + previous - 1;
    return index;
}

// Operands pile up until an operator byte claims them all, so they come before their operator. If
// an operator is repeated, its last operands win; operands left over at the end are dropped.
CffDict parseCffDict(QByteArrayView bytes, qsizetype begin, qsizetype end) {
    Reader in(bytes, "CFF");
    in.require(begin, end - begin);
    CffDict dict;
    std::vector<double> operands;
    qsizetype pos = begin;
    // Measures against the DICT's own end, so a number cut off there cannot borrow bytes from the
    // data behind it.
    auto need = [&](qsizetype count) {
        if (end - pos < count)
            in.fail(end);
    };
    while (pos < end) {
        uint8_t b0 = in.u8(pos);
        if (b0 <= 21 && b0 != 12) {
            dict[b0] = operands;
            operands.clear();
            pos += 1;
        } else if (b0 == 12) {
            // The second byte selects the operator: 12 7 is stored under 1207, the key of
            // cff_op::fontMatrix.
            need(2);
            dict[1200 + in.u8(pos + 1)] = operands;
            operands.clear();
            pos += 2;
        } else if (b0 == 28) {
            need(3);
            operands.push_back(in.s16(pos + 1));
            pos += 3;
        } else if (b0 == 29) {
            need(5);
            // The cast to int32_t restores the sign: FF FF FF FF becomes -1, not 4294967295.
            operands.push_back(double(int32_t(in.u32(pos + 1))));
            pos += 5;
        } else if (b0 == 30) {
            pos += 1;
            operands.push_back(parseReal(in, pos, end));
        } else if (b0 >= 32 && b0 <= 246) {
            // One byte covers -107 (byte 32) to 107 (byte 246), with 139 as zero.
            operands.push_back(b0 - 139);
            pos += 1;
        } else if (b0 >= 247 && b0 <= 250) {
            need(2);
            // Carries on where the one-byte form stops: 247 0 is 108 and 250 255 is 1131. The next
            // branch mirrors it, from -108 to -1131.
            operands.push_back((b0 - 247) * 256 + in.u8(pos + 1) + 108);
            pos += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            need(2);
            operands.push_back(-(b0 - 251) * 256 - in.u8(pos + 1) - 108);
            pos += 2;
        } else {
            pos += 1; // 22 to 27, 31 and 255 are reserved
        }
        // A DICT's operands belong to the next operator; one that never comes
        // cannot make the list grow past what its bytes hold.
    }
    return dict;
}

// Takes a Top DICT or an FDArray font DICT. A missing entry or a range outside the bytes yields
// the defaults, but malformed content inside a range that fits still throws.
CffPrivateDict readCffPrivateDict(QByteArrayView bytes, const CffDict& dict) {
    const std::vector<double>* entry = find(dict, cff_op::privateDict);
    if (!entry || entry->size() < 2)
        return {};
    // The entry's operands are the size first, then the offset. The -1 fallback makes an unusable
    // one fail the test below.
    qsizetype size = operandInt(*entry, 0, -1);
    qsizetype offset = operandInt(*entry, 1, -1);
    if (offset < 0 || size < 0 || offset + size > bytes.size())
        return {};
    CffDict privateDict = parseCffDict(bytes, offset, offset + size);
    CffPrivateDict result;
    if (const auto* v = find(privateDict, cff_op::defaultWidthX); v && !v->empty())
        result.defaultWidthX = v->front();
    if (const auto* v = find(privateDict, cff_op::nominalWidthX); v && !v->empty())
        result.nominalWidthX = v->front();
    // The Subrs offset counts from the start of the Private DICT, not of the program: with the
    // DICT at 500 and an operand of 40, the INDEX is read at 540.
    if (const auto* v = find(privateDict, cff_op::subrs); v && !v->empty())
        result.localSubrs = readCffIndex(bytes, offset + operandInt(*v, 0)).elements;
    return result;
}

// Returns one entry per glyph. The stored formats leave out glyph 0, which keeps the value 0, so
// filling starts at glyph 1.
std::vector<int> readCffCharset(QByteArrayView bytes, qsizetype offset, int glyphCount) {
    std::vector<int> charset(static_cast<size_t>(glyphCount), 0);
    if (offset >= 0 && offset <= 2) {
        for (int i = 0; i < glyphCount; ++i)
            charset[size_t(i)] = i;
        return charset;
    }
    Reader in(bytes, "CFF");
    int format = in.u8(offset);
    qsizetype pos = offset + 1;
    if (format == 0) {
        for (int i = 1; i < glyphCount; ++i, pos += 2)
            charset[size_t(i)] = in.u16(pos);
    } else if (format == 1 || format == 2) {
        int filled = 1;
        // A range gives its first id and how many more follow, so first 34 with left 2 fills 34,
        // 35, 36. Even left 0 fills one glyph, which guarantees that the loop ends. A last range
        // reaching beyond glyphCount is cut off.
        while (filled < glyphCount) {
            int first = in.u16(pos);
            int left = format == 1 ? in.u8(pos + 2) : in.u16(pos + 2);
            pos += format == 1 ? 3 : 4;
            for (int k = 0; k <= left && filled < glyphCount; ++k)
                charset[size_t(filled++)] = first + k;
        }
    } else {
        formatError(QStringLiteral("CFF: unknown charset format %1.").arg(format));
    }
    return charset;
}

// Returns the FDArray position for each glyph. The positions are not checked against the FDArray
// here; privateDictFor does that when it uses them.
std::vector<int> readCffFdSelect(QByteArrayView bytes, qsizetype offset, int glyphCount) {
    std::vector<int> select(static_cast<size_t>(glyphCount), 0);
    Reader in(bytes, "CFF");
    int format = in.u8(offset);
    if (format == 0) {
        for (int i = 0; i < glyphCount; ++i)
            select[size_t(i)] = in.u8(offset + 1 + i);
    } else if (format == 3) {
        int ranges = in.u16(offset + 1);
        qsizetype pos = offset + 3;
        // A range stores no length and ends where the next one starts: first 0 with fd 1, followed
        // by first 10, gives glyphs 0 to 9 the value 1. Glyphs that no range covers stay at 0.
        for (int r = 0; r < ranges; ++r, pos += 3) {
            int first = in.u16(pos);
            int fd = in.u8(pos + 2);
            int next = in.u16(pos + 3); // the next range's first glyph, or the sentinel
            for (int g = first; g < next && g < glyphCount; ++g)
                select[size_t(g)] = fd;
        }
    } else {
        formatError(QStringLiteral("CFF: unknown FDSelect format %1.").arg(format));
    }
    return select;
}

// The order of the steps matters: the charstrings come before the charset and FDSelect, since
// those tables do not store the number of glyphs, and the charset comes before the hashes built
// from it.
std::shared_ptr<const CffProgram> parseCff(const QByteArray& bytes) {
    if (bytes.size() < 4)
        formatError(QStringLiteral("CFF: program too short."));
    Reader in(bytes, "CFF");
    int major = in.u8(0);
    if (major != 1)
        throw PdfUnsupportedException(
            QStringLiteral("CFF: unsupported major version %1 (only CFF 1.x is supported).")
                .arg(major));
    auto program = std::make_shared<CffProgram>();
    program->bytes = bytes;
    QByteArrayView data(program->bytes);

    // Byte 2 is the header's size, so a header longer than the usual four bytes is stepped over
    // correctly.
    CffIndex names = readCffIndex(data, in.u8(2));
    CffIndex topDicts = readCffIndex(data, names.end);
    CffIndex strings = readCffIndex(data, topDicts.end);
    CffIndex globalSubrs = readCffIndex(data, strings.end);
    // Only the first font of the set is read; further Top DICTs are ignored.
    if (topDicts.elements.empty())
        formatError(QStringLiteral("CFF: empty Top DICT INDEX."));
    const CffSpan& top = topDicts.elements.front();
    CffDict topDict = parseCffDict(data, top.offset, top.offset + top.length);
    program->strings = std::move(strings.elements);
    program->globalSubrs = std::move(globalSubrs.elements);

    const std::vector<double>* charStrings = find(topDict, cff_op::charStrings);
    if (!charStrings || charStrings->empty())
        formatError(QStringLiteral("CFF: missing CharStrings offset."));
    program->charStrings = readCffIndex(data, operandInt(*charStrings, 0, -1)).elements;
    int glyphCount = program->glyphCount();

    if (const auto* matrix = find(topDict, cff_op::fontMatrix);
        matrix && !matrix->empty() && matrix->front() != 0) {
        // The matrix scales font units to text units, so its first number is the inverse of the
        // em: 0.001 gives 1000 and 0.00048828125 gives 2048. Negative, tiny or huge results fall
        // back to 1000 before the cast to int can overflow.
        double upm = std::round(1.0 / matrix->front()); // halves away from zero
        program->unitsPerEm_ = upm < 1 || !std::isfinite(upm) || upm > 1e6 ? 1000 : int(upm);
    }

    const std::vector<double>* charset = find(topDict, cff_op::charset);
    program->charset = readCffCharset(
        data, charset && !charset->empty() ? operandInt(*charset, 0) : 0, glyphCount);

    // The ROS operator marks a CID-keyed program: its charset holds CIDs, and each glyph finds its
    // private information through FDSelect and FDArray.
    if (find(topDict, cff_op::ros)) {
        program->cidKeyed = true;
        const auto* fdArray = find(topDict, cff_op::fdArray);
        const auto* fdSelect = find(topDict, cff_op::fdSelect);
        if (!fdArray || !fdSelect || fdArray->empty() || fdSelect->empty())
            formatError(QStringLiteral("CFF: CIDFont without FDArray / FDSelect."));
        for (const CffSpan& fd : readCffIndex(data, operandInt(*fdArray, 0, -1)).elements) {
            CffDict fontDict = parseCffDict(data, fd.offset, fd.offset + fd.length);
            // An entry is added even when its Private DICT is unusable, to keep positions in step
            // with the numbers in fdSelect.
            program->fdPrivateDicts.push_back(readCffPrivateDict(data, fontDict));
        }
        program->fdSelect = readCffFdSelect(data, operandInt(*fdSelect, 0, -1), glyphCount);
        // QHash::insert replaces an existing value, so the contains test is what makes the first
        // glyph of a repeated CID win.
        for (int gid = 0; gid < glyphCount; ++gid)
            if (!program->cidToGlyph.contains(program->charset[size_t(gid)]))
                program->cidToGlyph.insert(program->charset[size_t(gid)], gid);
    } else {
        program->privateDict = readCffPrivateDict(data, topDict);
        for (int gid = 0; gid < glyphCount; ++gid) {
            if (!program->glyphOfStringId.contains(program->charset[size_t(gid)]))
                program->glyphOfStringId.insert(program->charset[size_t(gid)], gid);
        }
    }
    return program;
}

// The table directory starts at byte 12 with 16 bytes per table: tag, checksum, offset, length. A
// directory cut short ends the search.
std::optional<QByteArray> findOpenTypeCffTable(const QByteArray& bytes) {
    if (bytes.size() < 12)
        return std::nullopt;
    Reader in(bytes, "CFF");
    int tables = in.u16(4);
    for (int i = 0; i < tables; ++i) {
        qsizetype record = 12 + qsizetype(i) * 16;
        if (!in.contains(record, 16))
            break;
        if (bytes.mid(record, 4) != QByteArrayView("CFF "))
            continue;
        qint64 offset = in.u32(record + 8);
        qint64 length = in.u32(record + 12);
        // The 64-bit sum cannot wrap as a 32-bit one could. The test is needed because mid() would
        // quietly return a shortened table.
        if (offset + length > bytes.size())
            return std::nullopt;
        return bytes.mid(qsizetype(offset), qsizetype(length));
    }
    return std::nullopt;
}

std::optional<int> cffStandardStringId(QStringView name) {
    // Built on the first call and shared by later ones.
    static const QHash<QString, int> ids = [] {
        QHash<QString, int> map;
        for (int i = 0; i < 391; ++i)
            map.insert(QString::fromLatin1(font_tables::kCffStandardStrings[i]), i);
        return map;
    }();
    auto it = ids.constFind(name.toString());
    if (it == ids.constEnd())
        return std::nullopt;
    return *it;
}

QString cffStandardString(int id) {
    if (id < 0 || id >= 391)
        return {};
    return QString::fromLatin1(font_tables::kCffStandardStrings[id]);
}

// Standard strings are tried first. The font's own are numbered after them, so the third element
// of its String INDEX has id 393.
std::optional<int> CffProgram::stringId(QStringView name) const {
    if (auto id = cffStandardStringId(name))
        return id;
    QByteArray latin1 = name.toLatin1();
    for (size_t i = 0; i < strings.size(); ++i) {
        // toLatin1 substitutes characters it cannot represent, often with "?". Converting back and
        // comparing stops such a name from matching a font string that really contains "?".
        if (view(strings[i]) == QByteArrayView(latin1) && QString::fromLatin1(latin1) == name)
            return 391 + int(i);
    }
    return std::nullopt;
}

std::optional<int> CffProgram::glyphIdForName(QStringView name) const {
    std::optional<int> sid = stringId(name);
    if (!sid)
        return std::nullopt;
    if (!cidKeyed) {
        auto it = glyphOfStringId.constFind(*sid);
        return it == glyphOfStringId.constEnd() ? std::nullopt : std::optional<int>(*it);
    }
    for (size_t gid = 0; gid < charset.size(); ++gid) {
        if (charset[gid] == *sid)
            return int(gid);
    }
    return std::nullopt;
}

// Returns a reference into the program, or to a static default, so the result must not outlive the
// program. In a CID-keyed program a glyph outside fdSelect uses entry 0.
const CffPrivateDict& CffProgram::privateDictFor(int glyphId) const {
    static const CffPrivateDict empty;
    if (cidKeyed) {
        int fd = glyphId >= 0 && size_t(glyphId) < fdSelect.size() ? fdSelect[size_t(glyphId)] : 0;
        if (fd >= 0 && size_t(fd) < fdPrivateDicts.size())
            return fdPrivateDicts[size_t(fd)];
        return empty;
    }
    return privateDict ? *privateDict : empty;
}

// Leaves composeAccents at its default, so accented characters are drawn with their pieces.
PdfPath CffProgram::glyphOutline(int glyphId) const {
    return cffGlyphOutline(*this, glyphId);
}

} // namespace kestrany
