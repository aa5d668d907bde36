/*
 * Builds small CFF and TrueType programs in memory for tests to hand to the font readers. Both
 * halves rest on put16 and put32, which append big-endian numbers. For CFF, charstrings made with
 * CharString go into a CffRecipe, and buildCff measures the parts, works out their offsets and
 * joins them. For TrueType, the glyph and cmap builders supply the pieces of a TrueTypeRecipe,
 * from which buildTrueType writes a table directory and padded tables. The builders keep no state
 * between calls and do not check their input, so a recipe can describe a damaged font as well.
 */
#pragma once

// Byte-exact font programs for the font tests: CFF programs (INDEXes, DICTs,
// Type 2 charstrings) and TrueType programs (the tables the reader needs and
// glyphs from contours or components). Small on purpose, so a test shows the
// very bytes a rule is about.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace kestrany::testing {

// Big-endian; the masks keep the low 16 bits, so a negative value comes out in two's complement:
// -1 gives FF FF.
inline void put16(QByteArray& out, int value) {
    out += char((value >> 8) & 0xFF);
    out += char(value & 0xFF);
}
inline void put32(QByteArray& out, int64_t value) {
    put16(out, int((value >> 16) & 0xFFFF));
    put16(out, int(value & 0xFFFF));
}
inline QByteArray be16(int value) {
    QByteArray out;
    put16(out, value);
    return out;
}
inline QByteArray be32(int64_t value) {
    QByteArray out;
    put32(out, value);
    return out;
}

// ---------------------------------------------------------------- CFF

inline QByteArray cffIndex(const std::vector<QByteArray>& elements, int offSize = 0) {
    // One element "Test" gives 00 01, offSize 01, offsets 01 05 and the four letters: nine bytes.
    // An offSize other than 0 is used as given, whatever the data needs.
    QByteArray out;
    put16(out, int(elements.size()));
    // An empty INDEX is its two-byte count alone, without offSize or offsets.
    if (elements.empty())
        return out;
    // INDEX offsets count from the byte before the data, hence the 1. The sum is then the last and
    // largest offset, which decides the offset size: 254 data bytes still fit one-byte offsets,
    // 255 need two.
    int64_t total = 1;
    for (const QByteArray& e : elements)
        total += e.size();
    if (offSize == 0)
        offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    out += char(offSize);
    int64_t offset = 1;
    auto putOffset = [&](int64_t value) {
        for (int b = offSize - 1; b >= 0; --b)
            out += char((value >> (8 * b)) & 0xFF);
    };
    // There is one offset more than there are elements, so a reader gets an element's length from
    // two neighbours.
    putOffset(offset);
    for (const QByteArray& e : elements) {
        offset += e.size();
        putOffset(offset);
    }
    for (const QByteArray& e : elements)
        out += e;
    return out;
}

// A DICT integer in its five-byte form, so that offsets patched in later
// never change a DICT's length.
inline QByteArray cffInt5(int64_t value) {
    return QByteArray(1, char(29)) + be32(value);
}
inline QByteArray cffOp(int op) {
    // Two-byte operators are passed as 1200 plus their second byte: 1230 gives 12 30, while 17
    // stays a single byte.
    if (op >= 1200)
        return QByteArray(1, char(12)) + char(op - 1200);
    return QByteArray(1, char(op));
}

// Type 2 charstrings: numbers and operators in order.
class CharString {
  public:
    // The value picks the form. Whole numbers from -107 to 107 take one byte (0 is 139), other
    // 16-bit whole numbers take 28 and two bytes, and the rest take 255 and a 16.16 number, so 0.5
    // becomes FF 00 00 80 00.
    CharString& n(double value) {
        if (value == double(int(value)) && value >= -107 && value <= 107) {
            bytes += char(int(value) + 139);
        } else if (value == double(int(value)) && value >= -32768 && value <= 32767) {
            bytes += char(28);
            put16(bytes, int(value) & 0xFFFF);
        } else {
            bytes += char(255);
            put32(bytes, int64_t(value * 65536.0) & 0xFFFFFFFF);
        }
        return *this;
    }
    CharString& ns(std::initializer_list<double> values) {
        for (double v : values)
            n(v);
        return *this;
    }
    CharString& op(int code) {
        bytes += char(code);
        return *this;
    }
    CharString& esc(int code) {
        bytes += char(12);
        bytes += char(code);
        return *this;
    }
    // For bytes that are neither number nor operator, such as the mask that follows a hintmask.
    CharString& raw(const QByteArray& more) {
        bytes += more;
        return *this;
    }
    operator QByteArray() const { return bytes; }
    QByteArray bytes;
};

namespace t2 {
inline constexpr int hstem = 1, vstem = 3, vmoveto = 4, rlineto = 5, hlineto = 6, vlineto = 7,
                     rrcurveto = 8, callsubr = 10, ret = 11, endchar = 14, hstemhm = 18,
                     hintmask = 19, cntrmask = 20, rmoveto = 21, hmoveto = 22, vstemhm = 23,
                     rcurveline = 24, rlinecurve = 25, vvcurveto = 26, hhcurveto = 27,
                     callgsubr = 29, vhcurveto = 30, hvcurveto = 31;
// Second bytes of escaped operators, meant for esc(). Through op(), 34 would read as the number 34
// - 139 = -105.
inline constexpr int hflex = 34, flex = 35, hflex1 = 36, flex1 = 37;
} // namespace t2

// A set fdSelect makes the font CID-keyed; fdCount matters in that case alone, and withPrivate
// then has no effect.
struct CffRecipe {
    std::vector<QByteArray> charStrings;
    std::vector<QByteArray> globalSubrs;
    std::vector<QByteArray> localSubrs;
    std::vector<QByteArray> strings;
    // Bytes of the charset (format byte first); none: the predefined charset 0.
    std::optional<QByteArray> charset;
    // More Top DICT entries, written as they are (FontMatrix and so on).
    QByteArray extraTopDict;
    // More Private DICT entries.
    QByteArray extraPrivateDict;
    bool withPrivate = true;
    // CID-keyed: FDSelect bytes (format byte first) and one Private per font DICT.
    std::optional<QByteArray> fdSelect;
    // At least 1 for a CID-keyed font, since buildCff reads the first Private offset there too.
    int fdCount = 1;
    int majorVersion = 1;
};

// Layout: header, Name, Top DICT, String and Global Subr INDEXes, then the
// charset, FDSelect, CharStrings, FDArray, the Private DICTs and their Subrs.
inline QByteArray buildCff(const CffRecipe& recipe) {
    const bool cid = recipe.fdSelect.has_value();
    // The Subrs offset counts from the start of the Private DICT, not of the file.
    auto privateDict = [&](int64_t subrsOffset) {
        QByteArray dict = recipe.extraPrivateDict;
        if (!recipe.localSubrs.empty())
            dict += cffInt5(subrsOffset) + cffOp(19);
        return dict;
    };
    // The Private DICT has a fixed length whatever its Subrs offset.
    const qsizetype privateSize = privateDict(0).size();
    auto topDict = [&](int64_t charset, int64_t charStrings, int64_t privateOffset,
                       int64_t fdSelect, int64_t fdArray) {
        QByteArray dict;
        // ROS has to open the Top DICT of a CID-keyed font. The byte 139 is the number 0.
        if (cid)
            dict += QByteArray(1, char(139)) + char(139) + char(139) + cffOp(1230); // ROS 0 0 0
        dict += recipe.extraTopDict;
        if (recipe.charset)
            dict += cffInt5(charset) + cffOp(15);
        dict += cffInt5(charStrings) + cffOp(17);
        if (cid) {
            dict += cffInt5(fdSelect) + cffOp(1237);
            dict += cffInt5(fdArray) + cffOp(1236);
        } else if (recipe.withPrivate) {
            dict += cffInt5(privateSize) + cffInt5(privateOffset) + cffOp(18);
        }
        return dict;
    };
    QByteArray header;
    header += char(recipe.majorVersion);
    header += char(0);
    header += char(4);
    header += char(4);
    QByteArray names = cffIndex({QByteArrayLiteral("Test")});
    QByteArray strings = cffIndex(recipe.strings);
    QByteArray gsubrs = cffIndex(recipe.globalSubrs);
    QByteArray charStrings = cffIndex(recipe.charStrings);
    QByteArray localSubrs = cffIndex(recipe.localSubrs);
    // Measured with zero offsets. They take five bytes whatever they hold, so the final Top DICT
    // has the same length and the parts after it can be placed now.
    const qsizetype topSize = cffIndex({topDict(0, 0, 0, 0, 0)}).size();

    qsizetype pos = header.size() + names.size() + topSize + strings.size() + gsubrs.size();
    // Parts are placed here in the order in which they are joined below. Changing one order
    // without the other makes the offsets point at the wrong bytes.
    const qsizetype charsetAt = pos;
    pos += recipe.charset ? recipe.charset->size() : 0;
    const qsizetype fdSelectAt = pos;
    pos += recipe.fdSelect ? recipe.fdSelect->size() : 0;
    const qsizetype charStringsAt = pos;
    pos += charStrings.size();
    // FDArray: fdCount font DICTs, each with its own Private (same bytes).
    std::vector<qsizetype> privateAts;
    QByteArray fdArray;
    qsizetype fdArrayAt = pos;
    if (cid) {
        auto fontDict = [&](int64_t at) { return cffInt5(privateSize) + cffInt5(at) + cffOp(18); };
        // The first Private DICT can be placed once the FDArray's size is known. A font DICT takes
        // 5 + 5 + 1 = 11 bytes, so two of them give 2 + 1 + 3 + 22 = 28.
        const qsizetype fdArraySize =
            cffIndex(std::vector<QByteArray>(size_t(recipe.fdCount), fontDict(0))).size();
        pos += fdArraySize;
        std::vector<QByteArray> dicts;
        for (int i = 0; i < recipe.fdCount; ++i) {
            privateAts.push_back(pos);
            dicts.push_back(fontDict(pos));
            pos += privateSize + localSubrs.size();
        }
        fdArray = cffIndex(dicts);
    } else {
        // Filled in even when no Private DICT is written, because front() below needs an entry.
        privateAts.push_back(pos);
        pos += privateSize + localSubrs.size();
    }
    QByteArray out =
        header + names +
        cffIndex({topDict(charsetAt, charStringsAt, privateAts.front(), fdSelectAt, fdArrayAt)}) +
        strings + gsubrs;
    if (recipe.charset)
        out += *recipe.charset;
    if (recipe.fdSelect)
        out += *recipe.fdSelect;
    out += charStrings;
    out += fdArray;
    for (size_t i = 0; i < privateAts.size(); ++i) {
        if (!cid && !recipe.withPrivate)
            break;
        // The Subrs INDEX follows its DICT directly, so its offset is the DICT's own size: 6 when
        // the DICT holds nothing but the Subrs entry.
        out += privateDict(privateSize) + localSubrs;
    }
    return out;
}

// ---------------------------------------------------------------- TrueType

struct TtPoint {
    int x = 0, y = 0;
    bool on = true;
};

// A simple glyph with 16-bit coordinates, one flag per point.
inline QByteArray simpleGlyph(const std::vector<std::vector<TtPoint>>& contours) {
    QByteArray out;
    put16(out, int(contours.size()));
    for (int i = 0; i < 4; ++i)
        put16(out, 0); // bounding box, not read
    // Starts at -1 because the format wants the index of a contour's last point: contours of 3 and
    // 4 points give 2 and 6.
    int end = -1;
    for (const auto& contour : contours) {
        end += int(contour.size());
        put16(out, end);
    }
    put16(out, 0); // no instructions
    for (const auto& contour : contours)
        for (const TtPoint& p : contour)
            out += char(p.on ? 0x01 : 0x00);
    // Not reset between contours, as the deltas run through all points of the glyph: x values 0,
    // 10, 10 are written as 0, 10, 0.
    int last = 0;
    for (const auto& contour : contours)
        for (const TtPoint& p : contour) {
            put16(out, (p.x - last) & 0xFFFF);
            last = p.x;
        }
    last = 0;
    for (const auto& contour : contours)
        for (const TtPoint& p : contour) {
            put16(out, (p.y - last) & 0xFFFF);
            last = p.y;
        }
    return out;
}

struct TtComponent {
    int flags = 0x0001 | 0x0002; // 16-bit x and y offsets
    int glyph = 0;
    int arg1 = 0, arg2 = 0;
    std::vector<double> scales; // 0, 1, 2 or 4 values by the flags
};

inline QByteArray compositeGlyph(const std::vector<TtComponent>& components) {
    QByteArray out;
    put16(out, 0xFFFF); // -1 contours
    for (int i = 0; i < 4; ++i)
        put16(out, 0);
    for (size_t i = 0; i < components.size(); ++i) {
        const TtComponent& c = components[i];
        // The 0x0020 bit announces another component; a reader stops at the first one without it.
        // The scale bits are not derived from scales, so the caller sets them to match.
        int flags = c.flags | (i + 1 < components.size() ? 0x0020 : 0);
        put16(out, flags);
        put16(out, c.glyph);
        if (flags & 0x0001) {
            put16(out, c.arg1 & 0xFFFF);
            put16(out, c.arg2 & 0xFFFF);
        } else {
            out += char(c.arg1);
            out += char(c.arg2);
        }
        // Scales are 2.14 fixed numbers: 0.5 is written as 0x2000 and -1 as 0xC000.
        for (double s : c.scales)
            put16(out, int(s * 16384) & 0xFFFF);
    }
    return out;
}

// A format 4 cmap subtable from segments (start, end, idDelta, idRangeOffset)
// and the glyph index array that follows them.
struct CmapSegment {
    // With rangeOffset 0 the glyph is code + delta modulo 65536. Otherwise rangeOffset counts
    // bytes from its own entry into the glyph array: with two segments, 4 in the first reaches
    // glyphIds[0].
    int start = 0, end = 0, delta = 0, rangeOffset = 0;
};
inline QByteArray cmapFormat4(const std::vector<CmapSegment>& segments,
                              const std::vector<int>& glyphIds = {}) {
    QByteArray body;
    const int segCount = int(segments.size());
    put16(body, segCount * 2);
    put16(body, 0);
    put16(body, 0);
    put16(body, 0);
    for (const auto& s : segments)
        put16(body, s.end);
    put16(body, 0);
    for (const auto& s : segments)
        put16(body, s.start);
    for (const auto& s : segments)
        put16(body, s.delta & 0xFFFF);
    for (const auto& s : segments)
        put16(body, s.rangeOffset);
    for (int g : glyphIds)
        put16(body, g);
    QByteArray out;
    put16(out, 4);
    // The length covers format, length and language too: two segments without glyph ids give 26 +
    // 6 = 32.
    put16(out, int(body.size()) + 6);
    put16(out, 0);
    return out + body;
}

inline QByteArray cmapFormat12(const std::vector<std::tuple<int64_t, int64_t, int64_t>>& groups) {
    QByteArray out;
    put16(out, 12);
    put16(out, 0);
    put32(out, 16 + 12 * int64_t(groups.size()));
    put32(out, 0);
    put32(out, int64_t(groups.size()));
    for (const auto& [start, end, glyph] : groups) {
        put32(out, start);
        put32(out, end);
        put32(out, glyph);
    }
    return out;
}

// A cmap table from (platform, encoding, subtable) records.
inline QByteArray cmapTable(const std::vector<std::tuple<int, int, QByteArray>>& records) {
    QByteArray out;
    put16(out, 0);
    put16(out, int(records.size()));
    // Subtable offsets count from the start of the cmap table; with one record the first subtable
    // lies at 12.
    int64_t offset = 4 + 8 * int64_t(records.size());
    QByteArray subtables;
    for (const auto& [platform, encoding, subtable] : records) {
        put16(out, platform);
        put16(out, encoding);
        put32(out, offset + subtables.size());
        subtables += subtable;
    }
    return out + subtables;
}

struct TrueTypeRecipe {
    std::vector<QByteArray> glyphs; // glyf entries; an empty one is an empty glyph
    std::optional<QByteArray> cmap;
    int unitsPerEm = 1000;
    // 1 gives four-byte loca entries, any other value two-byte entries that hold half the offset.
    int indexToLocFormat = 1;
    QByteArray version = be32(0x00010000);
    // Tables left out, by tag.
    std::vector<QByteArray> omit;
    // A numGlyphs other than the glyph count (loca still has glyphs + 1 entries).
    std::optional<int> numGlyphs;
};

inline QByteArray buildTrueType(const TrueTypeRecipe& recipe) {
    QByteArray head(54, '\0');
    head[18] = char((recipe.unitsPerEm >> 8) & 0xFF);
    head[19] = char(recipe.unitsPerEm & 0xFF);
    head[50] = char((recipe.indexToLocFormat >> 8) & 0xFF);
    head[51] = char(recipe.indexToLocFormat & 0xFF);
    QByteArray maxp;
    put32(maxp, 0x00005000);
    put16(maxp, recipe.numGlyphs.value_or(int(recipe.glyphs.size())));
    QByteArray hhea(36, '\0');
    QByteArray hmtx(4, '\0');
    QByteArray glyf, loca;
    const bool longLoca = recipe.indexToLocFormat == 1;
    auto putLoca = [&](qsizetype offset) {
        if (longLoca)
            put32(loca, offset);
        else
            put16(loca, int(offset / 2));
    };
    for (const QByteArray& g : recipe.glyphs) {
        putLoca(glyf.size());
        glyf += g;
        // A short loca can't express an odd offset. A triangle from simpleGlyph takes 29 bytes and
        // gets one byte of padding here.
        if (glyf.size() % 2)
            glyf += '\0';
    }
    // The closing entry gives the last glyph its end. An empty glyph shows as two equal offsets.
    putLoca(glyf.size());
    std::vector<std::pair<QByteArray, QByteArray>> tables = {{"head", head}, {"maxp", maxp},
                                                             {"hhea", hhea}, {"hmtx", hmtx},
                                                             {"glyf", glyf}, {"loca", loca}};
    if (recipe.cmap)
        tables.push_back({"cmap", *recipe.cmap});
    std::vector<std::pair<QByteArray, QByteArray>> kept;
    for (auto& t : tables) {
        bool omitted = false;
        for (const QByteArray& tag : recipe.omit)
            omitted = omitted || tag == t.first;
        if (!omitted)
            kept.push_back(t);
    }
    QByteArray out = recipe.version;
    put16(out, int(kept.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    int64_t offset = 12 + 16 * int64_t(kept.size());
    QByteArray data;
    for (const auto& [tag, table] : kept) {
        out += tag;
        put32(out, 0);
        put32(out, offset + data.size());
        // The directory states the length without the padding added below, which keeps the next
        // table on a four-byte boundary.
        put32(out, table.size());
        data += table;
        while (data.size() % 4)
            data += '\0';
    }
    return out + data;
}

} // namespace kestrany::testing
