/*
 * Reads sfnt fonts with glyf outlines: recognises them, parses their tables, maps character codes
 * to glyphs and draws glyphs as paths. parseTrueType keeps the font bytes with the glyph offsets
 * and the chosen cmap subtable, and later calls read the rest from those bytes on demand. The cmap
 * arrays are checked once while parsing, so lookups can walk them directly. Glyph data is not
 * checked until a glyph is drawn, so one broken glyph does not stop the font from loading. Each
 * outline call gets its own builder, which holds the work budget for that outline.
 */
#include "pdf/fonts/truetype_program.h"

#include "pdf/fonts/font_bytes.h"

#include <QHash>

namespace kestrany {

namespace {

using font_bytes::Reader;

// Points and components one glyph outline may take, composites included.
// Eight levels of composites that each name many components multiply, so
// without a budget one small glyph could ask for billions of points; the
// largest real glyphs have a few thousand.
constexpr long kMaxGlyphWork = 1000000;

[[noreturn]] void formatError(const QString& message) {
    throw PdfFormatException(message);
}

struct TableEntry {
    int64_t offset = 0;
    int64_t length = 0;
};

QString tagAt(const QByteArray& bytes, qsizetype pos) {
    return QString::fromLatin1(bytes.mid(pos, 4));
}

// Draws one glyph with all its components into a path. The work count runs across the whole
// recursion, so a builder should serve one outline only; it refers to the program and must not
// outlive it.
class GlyphBuilder {
  public:
    explicit GlyphBuilder(const TrueTypeProgram& program)
        : program_(program), in_(program.bytes, "TrueType") {}

    // Adds the glyph, mapped through m, to whatever the path already holds. Ids outside the font
    // draw nothing, and neither does nesting beyond the depth limit, which also ends a composite
    // that names itself.
    void append(int gid, PdfPath& path, const PdfMatrix& m, int depth) {
        if (depth > kMaxCompositeDepth || gid < 0 || size_t(gid) + 1 >= program_.locaOffsets.size())
            return;
        int64_t start = program_.locaOffsets[size_t(gid)];
        int64_t end = program_.locaOffsets[size_t(gid) + 1];
        // Equal offsets mark a glyph without an outline, such as a space, so there is no header to
        // read.
        if (start >= end)
            return;
        qsizetype pos = qsizetype(program_.glyfOffset + start);
        int contours = in_.s16(pos);
        // Skips the contour count and the four bounding box values, two bytes each. A negative
        // count marks a composite.
        pos += 10;
        if (contours < 0)
            appendComposite(pos, path, m, depth);
        else
            appendSimple(pos, contours, path, m);
    }

  private:
    void spend(long amount) {
        work_ += amount;
        if (work_ > kMaxGlyphWork)
            formatError(QStringLiteral("TrueType: glyph outline too complex."));
    }

    // Reads component records until one lacks the 0x0020 flag. Each record's length depends on its
    // flags, so pos must advance past exactly the fields that are present or the next record is
    // misread.
    void appendComposite(qsizetype pos, PdfPath& path, const PdfMatrix& m, int depth) {
        uint16_t flags = 0;
        do {
            spend(1);
            flags = in_.u16(pos);
            int component = in_.u16(pos + 2);
            pos += 4;
            double arg1, arg2;
            if (flags & 0x0001) {
                arg1 = in_.s16(pos);
                arg2 = in_.s16(pos + 2);
                pos += 4;
            } else {
                // Byte arguments are signed as well: 0xF6 is an offset of -10.
                arg1 = int8_t(in_.u8(pos));
                arg2 = int8_t(in_.u8(pos + 1));
                pos += 2;
            }
            // Fixed point with 14 fraction bits: 0x2000 is 8192, which gives 0.5.
            auto f2dot14 = [&](qsizetype at) { return in_.s16(at) / 16384.0; };
            double A = 1, B = 0, C = 0, D = 1;
            if (flags & 0x0008) {
                A = D = f2dot14(pos);
                pos += 2;
            } else if (flags & 0x0040) {
                A = f2dot14(pos);
                D = f2dot14(pos + 2);
                pos += 4;
            } else if (flags & 0x0080) {
                A = f2dot14(pos);
                B = f2dot14(pos + 2);
                C = f2dot14(pos + 4);
                D = f2dot14(pos + 6);
                pos += 8;
            }
            double dx = 0, dy = 0;
            if (flags & 0x0002) {
                dx = arg1;
                dy = arg2;
            }
            // The component's own transform is applied first and the parent's second. With a scale
            // of 0.5, dx 100 and an identity parent, x = 200 goes to 200: the offset is added
            // after scaling and is not scaled itself.
            PdfMatrix child{A * m.a + B * m.c,         A * m.b + B * m.d,
                            C * m.a + D * m.c,         C * m.b + D * m.d,
                            dx * m.a + dy * m.c + m.e, dx * m.b + dy * m.d + m.f};
            append(component, path, child, depth + 1);
        } while (flags & 0x0020);
    }

    // One coordinate delta: a byte with its sign in sameOrPositive, the same
    // value again, or a signed 16-bit delta.
    double delta(uint8_t flag, uint8_t shortVector, uint8_t sameOrPositive, qsizetype& pos) {
        // With the short flag set, the second flag is the sign; without it, the same flag means
        // the coordinate does not change and no bytes are stored.
        if (flag & shortVector) {
            int value = in_.u8(pos);
            pos += 1;
            return (flag & sameOrPositive) ? value : -value;
        }
        if (flag & sameOrPositive)
            return 0;
        int value = in_.s16(pos);
        pos += 2;
        return value;
    }

    struct GlyphPoint {
        double x = 0, y = 0;
        bool onCurve = false;
    };

    void appendSimple(qsizetype pos, int contours, PdfPath& path, const PdfMatrix& m) {
        // Also needed for ends.back() below, which must not be called on an empty vector.
        if (contours == 0)
            return;
        std::vector<int> ends(static_cast<size_t>(contours));
        for (int k = 0; k < contours; ++k)
            ends[size_t(k)] = in_.u16(pos + 2 * k);
        pos += 2 * qsizetype(contours);
        // The last contour's end point is the highest point index, so an end of 7 means 8 points.
        int pointCount = ends.back() + 1;
        // Charged before the point arrays are allocated, so an outline over budget stops here.
        spend(pointCount);
        // The hinting instructions are skipped by their length; only the outline is used.
        int instructions = in_.u16(pos);
        pos += 2 + instructions;

        std::vector<uint8_t> flags(static_cast<size_t>(pointCount));
        for (int i = 0; i < pointCount;) {
            uint8_t flag = in_.u8(pos++);
            flags[size_t(i++)] = flag;
            if (flag & 0x08) {
                int repeat = in_.u8(pos++);
                // The repeat count comes on top of the flag already stored, so a count of 3 fills
                // four points. A run longer than the glyph is cut at the last point.
                for (; repeat > 0 && i < pointCount; --repeat)
                    flags[size_t(i++)] = flag;
            }
        }
        std::vector<GlyphPoint> points(static_cast<size_t>(pointCount));
        // Coordinates are stored as differences from the previous point, all x values before all y
        // values. The two loops must therefore run in this order, and the sum starts again at 0
        // for y.
        double value = 0;
        for (int i = 0; i < pointCount; ++i) {
            uint8_t flag = flags[size_t(i)];
            value += delta(flag, 0x02, 0x10, pos);
            points[size_t(i)].x = value;
            points[size_t(i)].onCurve = flag & 0x01;
        }
        value = 0;
        for (int i = 0; i < pointCount; ++i) {
            uint8_t flag = flags[size_t(i)];
            value += delta(flag, 0x04, 0x20, pos);
            points[size_t(i)].y = value;
        }
        // Mapping the points before the curves are built is enough, since an affine map keeps
        // midpoints as midpoints.
        for (GlyphPoint& p : points) {
            double x = m.mapX(p.x, p.y), y = m.mapY(p.x, p.y);
            p.x = x;
            p.y = y;
        }
        int first = 0;
        for (int k = 0; k < contours; ++k) {
            int last = ends[size_t(k)];
            if (last >= pointCount)
                formatError(QStringLiteral("TrueType: contour end point %1 beyond the %2 points.")
                                .arg(last)
                                .arg(pointCount));
            // Ends 3 and 7 give points 0 to 3 and 4 to 7. A contour without points is passed over,
            // because appendContour needs at least one.
            if (last >= first)
                appendContour(points.data() + first, last - first + 1, path);
            first = last + 1;
        }
    }

    // Turns on-curve and off-curve points into lines and quadratic curves. On (0,0), off (50,100),
    // on (100,0) gives a move to (0,0), a curve by (50,100) to (100,0), a line back to (0,0) and a
    // close.
    static void appendContour(const GlyphPoint* pts, int n, PdfPath& path) {
        int startIndex = -1;
        for (int i = 0; i < n; ++i) {
            if (pts[i].onCurve) {
                startIndex = i;
                break;
            }
        }
        GlyphPoint start;
        int next; // index of the first point after the start
        if (startIndex < 0) {
            // With no on-curve point at all, the contour starts halfway between its last and first
            // points, and all n points are still to be walked.
            start = {(pts[n - 1].x + pts[0].x) / 2, (pts[n - 1].y + pts[0].y) / 2, true};
            next = 0;
        } else {
            start = pts[startIndex];
            next = startIndex + 1;
        }
        path.moveTo(start.x, start.y);
        // Wraps around, since the start may lie in the middle: with four points and start 2 the
        // walk visits 3, 0, 1 and then 2 itself, which brings the outline back to its start.
        auto at = [&](int i) -> const GlyphPoint& { return pts[((i % n) + n) % n]; };
        int consumed = 0;
        int i = next;
        while (consumed < n) {
            const GlyphPoint& p = at(i);
            if (p.onCurve) {
                path.lineTo(p.x, p.y);
                consumed += 1;
                i += 1;
                continue;
            }
            // The point after an off-curve one; past the last point the walk
            // ends on the start.
            const GlyphPoint& q = consumed + 1 < n ? at(i + 1) : start;
            if (q.onCurve) {
                path.quadTo(p.x, p.y, q.x, q.y);
                consumed += 2;
                i += 2;
            } else {
                // Two off-curve points in a row imply an on-curve point halfway: controls (0,0)
                // and (100,40) end this curve at (50,20). Only p is used up, because q is the
                // control point of the next curve.
                path.quadTo(p.x, p.y, (p.x + q.x) / 2, (p.y + q.y) / 2);
                consumed += 1;
                i += 1;
            }
        }
        path.closePath();
    }

    const TrueTypeProgram& program_;
    Reader in_;
    long work_ = 0;
};

} // namespace

// Gives the glyph for a code, or none when the subtable does not cover it. Some formats can still
// return glyph 0, so callers have to treat 0 as missing too.
std::optional<int> TrueTypeCmap::lookup(int64_t code) const {
    Reader in(bytes_, "TrueType");
    qsizetype t = subtable_;
    switch (format_) {
    case Format::byteEncoding: {
        if (code < 0 || code > 255)
            return std::nullopt;
        int glyph = in.u8(t + 6 + qsizetype(code));
        return glyph == 0 ? std::nullopt : std::optional<int>(glyph);
    }
    case Format::segmentMapping: {
        if (code < 0 || code > 0xFFFF)
            return std::nullopt;
        // The field holds twice the segment count. Four parallel arrays of 16-bit values follow,
        // with two padding bytes after the first.
        int segCount = in.u16(t + 6) / 2;
        qsizetype endCodes = t + 14;
        qsizetype startCodes = endCodes + 2 + 2 * qsizetype(segCount);
        qsizetype idDeltas = startCodes + 2 * qsizetype(segCount);
        qsizetype idRangeOffsets = idDeltas + 2 * qsizetype(segCount);
        for (int s = 0; s < segCount; ++s) {
            // Segments are sorted by end code, so the first one that ends at or after the code is
            // the only candidate; if it starts later, the code lies in a gap.
            if (in.u16(endCodes + 2 * s) < code)
                continue;
            int startCode = in.u16(startCodes + 2 * s);
            if (code < startCode)
                return std::nullopt;
            int delta = in.u16(idDeltas + 2 * s);
            qsizetype rangeOffsetAt = idRangeOffsets + 2 * s;
            int rangeOffset = in.u16(rangeOffsetAt);
            // The sum is taken modulo 65536, which lets a delta act as negative: code 65 with
            // delta 65500 gives 65565, hence glyph 29.
            if (rangeOffset == 0)
                return int((code + delta) % 65536);
            // The offset counts from its own place in the array. With that place at 100, an offset
            // of 8 and a code 3 past the segment start, the glyph is read at 114. parseCmapTable
            // does not cover this address, hence the bounds check.
            qsizetype address = rangeOffsetAt + rangeOffset + 2 * qsizetype(code - startCode);
            if (!in.contains(address, 2))
                return std::nullopt;
            int glyph = in.u16(address);
            // Tested before the delta is added, which would turn a missing glyph into some other
            // glyph's id.
            if (glyph == 0)
                return std::nullopt;
            return (glyph + delta) % 65536;
        }
        return std::nullopt;
    }
    case Format::segmentedCoverage: {
        uint32_t groups = in.u32(t + 12);
        for (uint32_t g = 0; g < groups; ++g) {
            qsizetype group = t + 16 + qsizetype(g) * 12;
            int64_t startCode = in.u32(group);
            int64_t endCode = in.u32(group + 4);
            // Groups are sorted by start code, so no later group can hold the code. A negative
            // code also ends here.
            if (startCode > code)
                return std::nullopt;
            if (endCode >= code) {
                // Glyphs run on in step with the codes: a group from 0x1F600 with first glyph 500
                // gives 502 for 0x1F602. The sum is kept in 64 bits and refused when it does not
                // fit an int.
                int64_t glyph = int64_t(in.u32(group + 8)) + code - startCode;
                if (glyph > 0x7FFFFFFF)
                    return std::nullopt;
                return int(glyph);
            }
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

// Picks one subtable by platform and encoding, preferring full Unicode, then the basic plane, then
// platform 0, then symbol. The result is none when no record ranks or the chosen format is not
// handled.
std::optional<TrueTypeCmap> parseCmapTable(const QByteArray& bytes, qsizetype offset) {
    Reader in(bytes, "TrueType");
    int count = in.u16(offset + 2);
    int bestRank = 0;
    qsizetype best = -1;
    for (int i = 0; i < count; ++i) {
        qsizetype record = offset + 4 + qsizetype(i) * 8;
        int platform = in.u16(record);
        int encoding = in.u16(record + 2);
        int rank = 0;
        if (platform == 3 && encoding == 10)
            rank = 4;
        else if (platform == 3 && encoding == 1)
            rank = 3;
        else if (platform == 0)
            rank = 2;
        else if (platform == 3 && encoding == 0)
            rank = 1;
        // The strict comparison keeps the first of several records with equal rank.
        if (rank > bestRank) {
            bestRank = rank;
            best = offset + qsizetype(in.u32(record + 4));
        }
    }
    if (best < 0)
        return std::nullopt;
    int format = in.u16(best);
    // Every array the lookups read must lie inside the font, so a lookup
    // never runs past the end.
    switch (format) {
    case 0:
        in.require(best + 6, 256);
        return TrueTypeCmap(bytes, TrueTypeCmap::Format::byteEncoding, best);
    case 4: {
        // Four arrays of two bytes per segment plus the two padding bytes: 10 segments need 82
        // bytes from offset 14.
        int segCount = in.u16(best + 6) / 2;
        in.require(best + 14, 8 * qsizetype(segCount) + 2);
        return TrueTypeCmap(bytes, TrueTypeCmap::Format::segmentMapping, best);
    }
    case 12: {
        int64_t groups = in.u32(best + 12);
        // The group start is checked first so that the subtraction cannot go negative. The count
        // is then compared with what fits: 100 bytes left hold at most 8 groups of 12.
        if (!in.contains(best + 16, 0) || groups > (in.size() - best - 16) / 12)
            in.fail(best + 16 + groups * 12);
        return TrueTypeCmap(bytes, TrueTypeCmap::Format::segmentedCoverage, best);
    }
    default:
        return std::nullopt;
    }
}

// Tells by the presence of a glyf table whether parseTrueType is worth calling. A directory that
// is cut short ends the search with false.
bool looksLikeTrueType(const QByteArray& bytes) {
    if (bytes.size() < 12 || bytes.startsWith("ttcf") || bytes.startsWith("OTTO"))
        return false;
    Reader in(bytes, "TrueType");
    int tables = in.u16(4);
    for (int i = 0; i < tables; ++i) {
        qsizetype record = 12 + qsizetype(i) * 16;
        if (!in.contains(record, 4))
            break;
        if (bytes.mid(record, 4) == QByteArrayView("glyf"))
            return true;
    }
    return false;
}

std::shared_ptr<const TrueTypeProgram> parseTrueType(const QByteArray& bytes) {
    if (bytes.size() < 12)
        formatError(QStringLiteral("TrueType: font too short."));
    Reader in(bytes, "TrueType");
    uint32_t version = in.u32(0);
    // Tested before the version check, so these two kinds are reported as unsupported and not as
    // malformed.
    if (bytes.startsWith("OTTO"))
        throw PdfUnsupportedException(QStringLiteral(
            "OpenType/CFF (OTTO) outlines are not supported by the TrueType parser."));
    if (bytes.startsWith("ttcf"))
        throw PdfUnsupportedException(
            QStringLiteral("TrueType collections (ttcf) are not supported."));
    if (version != 0x00010000 && !bytes.startsWith("true") && !bytes.startsWith("typ1"))
        formatError(QStringLiteral("TrueType: unrecognised sfnt version."));

    QHash<QString, TableEntry> tables;
    int count = in.u16(4);
    for (int i = 0; i < count; ++i) {
        qsizetype record = 12 + qsizetype(i) * 16;
        in.require(record, 16);
        // A tag that appears twice keeps its later entry.
        tables.insert(tagAt(bytes, record), {in.u32(record + 8), in.u32(record + 12)});
    }
    for (const char* tag : {"head", "maxp", "hhea", "hmtx", "glyf", "loca"}) {
        if (!tables.contains(QLatin1StringView(tag)))
            formatError(QStringLiteral("TrueType: missing /%1 table.").arg(QLatin1StringView(tag)));
    }
    auto program = std::make_shared<TrueTypeProgram>();
    program->bytes = bytes;
    qsizetype head = qsizetype(tables.value(QStringLiteral("head")).offset);
    int upm = in.u16(head + 18);
    // Replaces 0 so that callers can divide by the units per em.
    program->unitsPerEm_ = upm == 0 ? 1000 : upm;
    bool longOffsets = in.u16(head + 50) == 1;
    int glyphCount = in.u16(qsizetype(tables.value(QStringLiteral("maxp")).offset) + 4);
    qsizetype loca = qsizetype(tables.value(QStringLiteral("loca")).offset);
    program->locaOffsets.reserve(size_t(glyphCount) + 1);
    // One entry more than there are glyphs, because each glyph ends where the next begins and the
    // last needs an end too. append relies on this for its range check.
    for (int i = 0; i <= glyphCount; ++i) {
        // Short offsets are stored halved: 150 stands for byte 300.
        program->locaOffsets.push_back(longOffsets ? int64_t(in.u32(loca + 4 * qsizetype(i)))
                                                   : int64_t(in.u16(loca + 2 * qsizetype(i))) * 2);
    }
    program->glyfOffset = tables.value(QStringLiteral("glyf")).offset;
    // The cmap is optional, since composite fonts reach glyphs by id without it.
    if (auto cmap = tables.constFind(QStringLiteral("cmap")); cmap != tables.constEnd())
        program->cmap = parseCmapTable(bytes, qsizetype(cmap->offset));
    return program;
}

// For callers that bring their own path, matrix and starting depth. Every call starts with a fresh
// work budget.
void appendTrueTypeGlyph(const TrueTypeProgram& program, int glyphId, PdfPath& path,
                         const PdfMatrix& matrix, int depth) {
    GlyphBuilder(program).append(glyphId, path, matrix, depth);
}

PdfPath TrueTypeProgram::glyphOutline(int glyphId) const {
    PdfPath path;
    GlyphBuilder(*this).append(glyphId, path, PdfMatrix{}, 0);
    return path;
}

} // namespace kestrany
