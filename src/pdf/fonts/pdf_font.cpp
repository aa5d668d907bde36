/*
 * Turns a font resource dictionary into a font object, and the bytes of a shown string into glyphs
 * with a width, a glyph id and text. loadFont picks a builder by /Subtype; the builders resolve
 * the entries through the object store and fill the font's fields, which decoding then only reads.
 * A simple font goes byte by byte through its encoding, while a composite font splits the bytes
 * with its CMap and looks things up by CID. A glyph id has meaning only in the program
 * outlineProgram returns, so the two choices must stay in step. An embedded program that fails to
 * load is dropped; other exceptions end the load.
 */
#include "pdf/fonts/pdf_font.h"

#include "pdf/fonts/fallback_fonts.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_object_store.h"

#include <cmath>
#include <limits>

namespace kestrany {

namespace {

// Codes and CIDs from a file are kept to this range, so arithmetic on them
// can never overflow.
constexpr int64_t kMaxIndex = int64_t(1) << 40;

int64_t clampIndex(int64_t value) {
    return std::clamp(value, -kMaxIndex, kMaxIndex);
}

// Clamps instead of letting the cast wrap: 4294967297 becomes 2147483647, where a plain cast would
// give 1, a believable but wrong character code.
int toInt(int64_t value) {
    return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max()));
}

const PdfNumber* numberOf(PdfObjectStore& store, const PdfDict& dict, const char* key) {
    PdfObjectPtr value = store.resolve(dict.get(QLatin1StringView(key)));
    return value->asNumber() ? value->asNumber() : nullptr;
}

// The resolved value kept alive with its kind's pointer.
struct Resolved {
    // The pointers handed out below lead into this object, so callers keep the Resolved in a named
    // variable for as long as they use them.
    PdfObjectPtr object;
    const PdfDict* dict() const { return object->asDict(); }
    const PdfArray* array() const { return object->asArray(); }
    const PdfStream* stream() const { return object->asStream(); }
    const PdfName* name() const { return object->asName(); }
    const PdfNumber* number() const { return object->asNumber(); }
};

Resolved resolve(PdfObjectStore& store, const PdfDict& dict, const char* key) {
    return {store.resolve(dict.get(QLatin1StringView(key)))};
}

// The first character of a text, as a code point.
char32_t firstCodePoint(const QString& text) {
    if (text.isEmpty())
        return 0;
    // A surrogate pair such as D83D DE00 is joined to U+1F600; an unpaired surrogate is returned
    // as it stands.
    QChar high = text[0];
    if (high.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(high, text[1]);
    return high.unicode();
}

// Glyph 0 is the missing-glyph shape, so a lookup that yields it counts as no match and the search
// can go on.
bool nonZero(std::optional<int> glyph) {
    return glyph && *glyph != 0;
}

} // namespace

double SimpleFont::widthForCode(int code) const {
    // The difference is taken in 64 bits because firstChar comes from the file and may be as low
    // as the smallest int. With firstChar 32, code 65 needs index 33; if /Widths is too short for
    // that, the code falls through to missingWidth.
    if (widths && code >= firstChar && code <= lastChar &&
        int64_t(code) - firstChar < int64_t(widths->size()))
        return (*widths)[size_t(code - firstChar)];
    if (standardWidths) {
        // The mask keeps the index inside the encoding's 256 codes whatever code a caller passes.
        if (std::optional<double> width =
                widthForGlyphName(*standardWidths, encoding[size_t(code & 0xFF)]))
            return *width;
    }
    return missingWidth;
}

// Looks only in the program that outlineProgram returns. An embedded program settles the id even
// when the answer is 0, since an id from the fallback face would select an unrelated shape in it.
// The casts rely on kind() naming the concrete class.
int SimpleFont::glyphIdForCode(int code, const QString& glyphName, const QString& text) const {
    if (embeddedProgram && embeddedProgram->kind() == FontProgram::Kind::trueType) {
        const auto& program = static_cast<const TrueTypeProgram&>(*embeddedProgram);
        // The text is tried before the raw codes, so a ToUnicode entry can decide which glyph is
        // drawn.
        if (!text.isEmpty()) {
            if (std::optional<int> glyph = program.glyphForCodePoint(firstCodePoint(text));
                nonZero(glyph))
                return *glyph;
        }
        // Symbolic fonts map their codes into the private-use range.
        for (int64_t candidate : {int64_t(0xF000) + code, int64_t(code)}) {
            // Code 65 is tried as U+F041 and then as U+0041.
            if (std::optional<int> glyph = program.glyphForCodePoint(candidate); nonZero(glyph))
                return *glyph;
        }
        return 0;
    }
    if (embeddedProgram && embeddedProgram->kind() == FontProgram::Kind::cff) {
        // Here the glyph name alone selects the glyph; code and text play no part.
        if (glyphName.isEmpty())
            return 0;
        const auto& program = static_cast<const CffProgram&>(*embeddedProgram);
        return program.glyphIdForName(glyphName).value_or(0);
    }
    if (fallbackProgram && !text.isEmpty()) {
        // A ligature's text is its letters ("fi" from a ToUnicode map), whose
        // first letter alone would be drawn in the ligature's width; the glyph
        // name's own character (U+FB01) is the ligature glyph itself.
        const QString named = glyphName.isEmpty() ? QString() : glyphNameToUnicode(glyphName);
        // Counted in code points, so a single character stored as a surrogate pair is not taken
        // for a ligature. If the face has no ligature glyph, the first letter is used after all.
        if (QStringView(text).toUcs4().size() > 1 && QStringView(named).toUcs4().size() == 1) {
            if (std::optional<int> glyph =
                    fallbackProgram->glyphForCodePoint(firstCodePoint(named));
                nonZero(glyph))
                return *glyph;
        }
        return fallbackProgram->glyphForCodePoint(firstCodePoint(text)).value_or(0);
    }
    return 0;
}

std::vector<DecodedGlyph> SimpleFont::decodeGlyphs(const QByteArray& bytes) const {
    std::vector<DecodedGlyph> glyphs;
    glyphs.reserve(size_t(bytes.size()));
    for (char byte : bytes) {
        // The cast matters where char is signed: byte 0xE9 must become 233, not -23, before it
        // indexes the encoding.
        int code = uint8_t(byte);
        const QString& glyphName = encoding[size_t(code)];
        QString text = toUnicode ? toUnicode->lookup(CMapCode(code)) : QString();
        if (text.isEmpty())
            text = glyphNameToUnicode(glyphName);
        DecodedGlyph glyph;
        glyph.code = uint32_t(code);
        glyph.glyphId = glyphIdForCode(code, glyphName, text);
        glyph.width = widthForCode(code);
        // Moved only now, because glyphIdForCode above still reads the text.
        glyph.text = std::move(text);
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

// A width given for a single CID beats any range, and among overlapping ranges the first in file
// order wins. A range whose last lies below its first matches nothing.
double CidWidths::widthForCid(int64_t cid) const {
    if (auto it = singleWidths.constFind(cid); it != singleWidths.constEnd())
        return *it;
    for (const CidWidthRange& range : rangeWidths) {
        if (range.first <= cid && cid <= range.last)
            return range.width;
    }
    return defaultWidth;
}

int CidWidths::glyphIdForCid(int64_t cid) const {
    if (!cidToGidMap)
        return toInt(cid);
    // Both bytes of the pair must be present, so a CID past the map, or one left with half a pair,
    // gets glyph 0.
    if (cid < 0 || 2 * cid + 1 >= cidToGidMap->size())
        return 0;
    qsizetype at = qsizetype(2 * cid);
    // The pairs are big-endian: CID 5 reads bytes 10 and 11, and 0x01 0x2C there give glyph 300.
    // The casts stop bytes above 0x7F from being sign-extended.
    return uint8_t((*cidToGidMap)[at]) << 8 | uint8_t((*cidToGidMap)[at + 1]);
}

std::vector<DecodedGlyph> Type0Font::decodeGlyphs(const QByteArray& bytes) const {
    const CffProgram* cidCff = nullptr;
    if (embeddedProgram && embeddedProgram->kind() == FontProgram::Kind::cff) {
        const auto* cff = static_cast<const CffProgram*>(embeddedProgram.get());
        // A CID-keyed CFF program maps CIDs to glyphs itself, and that mapping replaces
        // /CIDToGIDMap. The raw pointer stays valid because embeddedProgram holds the program.
        if (cff->cidKeyed)
            cidCff = cff;
    }
    std::vector<DecodedGlyph> glyphs;
    for (const CMapCodeUnit& unit : cmap.splitCodes(bytes)) {
        // Width and glyph go by CID, but ToUnicode is keyed by the character code, so the two must
        // not be swapped. There is no glyph name to fall back on: without a ToUnicode entry the
        // text stays empty.
        int cid = cmap.cidForCode(unit.code);
        DecodedGlyph glyph;
        glyph.code = unit.code;
        glyph.glyphId = cidCff ? cidCff->glyphIdForCid(cid) : cidWidths.glyphIdForCid(cid);
        glyph.width = cidWidths.widthForCid(cid);
        if (toUnicode)
            glyph.text = toUnicode->lookup(unit.code);
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

PdfFontPtr loadFont(const PdfDict& fontDict, PdfObjectStore& store) {
    Resolved subtypeValue = resolve(store, fontDict, "Subtype");
    Resolved baseFontValue = resolve(store, fontDict, "BaseFont");
    // A missing /Subtype, or one that is not a name, leaves this empty and ends at the last throw.
    QString subtype = subtypeValue.name() ? subtypeValue.name()->text() : QString();
    QString baseFont = baseFontValue.name() ? baseFontValue.name()->text() : QString();
    if (subtype == u"Type0")
        return buildType0Font(fontDict, store);
    if (subtype == u"Type1" || subtype == u"TrueType" || subtype == u"MMType1")
        return buildSimpleFont(fontDict, store, baseFont);
    if (subtype == u"Type3")
        throw PdfUnsupportedException(
            QStringLiteral("Type3 fonts are not supported for text extraction."));
    throw PdfUnsupportedException(QStringLiteral("Unsupported font subtype: /") + subtype);
}

// The entry is either a name or a dictionary with an optional /BaseEncoding and /Differences. The
// base table is copied first, then the differences overwrite single codes in it.
BaseEncoding buildBaseEncoding(const PdfObjectPtr& encodingEntry, PdfObjectStore& store) {
    PdfObjectPtr value = store.resolve(encodingEntry);
    QString name;
    const PdfDict* dict = value->asDict();
    if (const PdfName* direct = value->asName()) {
        name = direct->text();
    } else if (dict) {
        Resolved base = resolve(store, *dict, "BaseEncoding");
        if (base.name())
            name = base.name()->text();
    }
    BaseEncoding encoding = baseEncodingTable(baseEncodingNamed(name));
    if (!dict)
        return encoding;
    Resolved differences = resolve(store, *dict, "Differences");
    if (!differences.array())
        return encoding;
    int64_t code = 0;
    for (const PdfObjectPtr& item : differences.array()->items()) {
        PdfObjectPtr element = store.resolve(item);
        if (const PdfNumber* number = element->asNumber()) {
            // A number sets the code for the names after it: 65 /B /C 70 /D puts B at 65, C at 66
            // and D at 70.
            code = clampIndex(number->intValue());
        } else if (const PdfName* glyph = element->asName()) {
            // Names outside 0 to 255 are dropped but still counted, so after -1 the second name
            // lands on code 0. Elements of other kinds do not move the code.
            if (code >= 0 && code <= 255)
                encoding[size_t(code)] = glyph->text();
            code = clampIndex(code + 1);
        }
    }
    return encoding;
}

std::optional<ToUnicodeCMap> loadToUnicode(const PdfDict& fontDict, PdfObjectStore& store) {
    Resolved value = resolve(store, fontDict, "ToUnicode");
    if (!value.stream())
        return std::nullopt;
    return ToUnicodeCMap::parse(store.decode(*value.stream()).data);
}

// /W mixes two forms, a start CID with a list of widths, and first, last and one width. From 10
// [500 600] 20 29 700, CID 10 gets 500, CID 11 gets 600 and CIDs 20 to 29 get 700.
CidWidths loadCidWidths(const PdfDict& descendantFont, PdfObjectStore& store) {
    CidWidths widths;
    if (const PdfNumber* dw = numberOf(store, descendantFont, "DW"))
        widths.defaultWidth = dw->doubleValue();
    Resolved w = resolve(store, descendantFont, "W");
    if (w.array()) {
        // Resolved up front, since the form of an entry is told from the kinds of the items that
        // follow. The vector also keeps those objects alive while the loop holds pointers into
        // them.
        std::vector<PdfObjectPtr> items;
        items.reserve(w.array()->items().size());
        for (const PdfObjectPtr& item : w.array()->items())
            items.push_back(store.resolve(item));
        size_t j = 0;
        while (j < items.size()) {
            const PdfNumber* first = items[j]->asNumber();
            if (!first) {
                j += 1;
                continue;
            }
            if (j + 1 >= items.size())
                break;
            if (const PdfArray* list = items[j + 1]->asArray()) {
                int64_t start = clampIndex(first->intValue());
                int64_t cid = start;
                for (const PdfObjectPtr& entry : list->items()) {
                    PdfObjectPtr value = store.resolve(entry);
                    // An entry that is not a number sets no width but still uses up its CID, so
                    // the later widths keep their places. A CID listed twice keeps the later
                    // width.
                    if (const PdfNumber* width = value->asNumber())
                        widths.singleWidths.insert(cid, width->doubleValue());
                    cid += 1;
                }
                j += 2;
            } else if (const PdfNumber* last = items[j + 1]->asNumber();
                       last && j + 2 < items.size()) {
                // A triple with an unusable width is passed over whole, so its parts are not read
                // as the start of another entry.
                if (const PdfNumber* width = items[j + 2]->asNumber())
                    widths.rangeWidths.push_back({clampIndex(first->intValue()),
                                                  clampIndex(last->intValue()),
                                                  width->doubleValue()});
                j += 3;
            } else {
                // Neither form fits here, so only the start is dropped and reading resumes at the
                // next item.
                j += 1;
            }
        }
    }
    Resolved map = resolve(store, descendantFont, "CIDToGIDMap");
    // Anything but a stream, such as the name /Identity, leaves the map unset, which glyphIdForCid
    // treats as the identity.
    if (map.stream())
        widths.cidToGidMap = store.decode(*map.stream()).data;
    return widths;
}

std::shared_ptr<const TrueTypeProgram> loadTrueTypeProgram(const PdfDict& descriptor,
                                                           PdfObjectStore& store) {
    Resolved file = resolve(store, descriptor, "FontFile2");
    if (!file.stream())
        file = resolve(store, descriptor, "FontFile3");
    if (!file.stream())
        return nullptr;
    QByteArray data = store.decode(*file.stream()).data;
    // Data of another kind gives null here instead of an exception from the parser.
    // loadEmbeddedProgram depends on that, because only a null result lets it try CFF.
    if (!looksLikeTrueType(data))
        return nullptr;
    return parseTrueType(data);
}

std::shared_ptr<const CffProgram> loadCffProgram(const PdfDict& descriptor, PdfObjectStore& store) {
    Resolved file = resolve(store, descriptor, "FontFile3");
    if (!file.stream())
        return nullptr;
    QByteArray data = store.decode(*file.stream()).data;
    if (data.size() < 4)
        return nullptr;
    // An OpenType wrapper holds the CFF data in one of its tables, so that table is cut out first.
    // Bare CFF data is recognised by its first byte, the major version 1.
    if (data.startsWith("OTTO")) {
        std::optional<QByteArray> table = findOpenTypeCffTable(data);
        return table ? parseCff(*table) : nullptr;
    }
    if (uint8_t(data[0]) == 1)
        return parseCff(data);
    return nullptr;
}

FontProgramPtr loadEmbeddedProgram(const PdfDict& descriptor, PdfObjectStore& store) {
    try {
        if (FontProgramPtr program = loadTrueTypeProgram(descriptor, store))
            return program;
    } catch (const PdfException&) {
        // With no program, a simple font draws from its fallback face and a composite font has no
        // outlines, but widths and text still work.
        return nullptr;
    }
    try {
        return loadCffProgram(descriptor, store);
    } catch (const PdfException&) {
        return nullptr;
    }
}

std::shared_ptr<const SimpleFont> buildSimpleFont(const PdfDict& fontDict, PdfObjectStore& store,
                                                  const QString& baseFontName) {
    auto font = std::make_shared<SimpleFont>();
    if (const PdfNumber* first = numberOf(store, fontDict, "FirstChar"))
        font->firstChar = toInt(first->intValue());
    if (const PdfNumber* last = numberOf(store, fontDict, "LastChar"))
        font->lastChar = toInt(last->intValue());
    Resolved widths = resolve(store, fontDict, "Widths");
    if (widths.array()) {
        std::vector<double> list;
        list.reserve(widths.array()->items().size());
        for (const PdfObjectPtr& item : widths.array()->items()) {
            PdfObjectPtr value = store.resolve(item);
            // A bad entry becomes 0 instead of being left out, because widths are found by
            // position.
            list.push_back(value->asNumber() ? value->asNumber()->doubleValue() : 0.0);
        }
        font->widths = std::move(list);
    }
    int64_t flags = 0;
    Resolved descriptor = resolve(store, fontDict, "FontDescriptor");
    if (descriptor.dict()) {
        if (const PdfNumber* missing = numberOf(store, *descriptor.dict(), "MissingWidth"))
            font->missingWidth = missing->doubleValue();
        if (const PdfNumber* value = numberOf(store, *descriptor.dict(), "Flags"))
            flags = value->intValue();
        // Must come before the fallback choice below, which depends on whether a program was
        // loaded and on the flags read just above.
        font->embeddedProgram = loadEmbeddedProgram(*descriptor.dict(), store);
    }
    font->encoding = buildBaseEncoding(fontDict.get(QStringLiteral("Encoding")), store);
    if (!font->widths)
        font->standardWidths = standardWidthsFor(baseFontName);
    if (!font->embeddedProgram)
        font->fallbackProgram = chooseFallbackProgram(baseFontName, flags);
    font->toUnicode = loadToUnicode(fontDict, store);
    return font;
}

std::shared_ptr<const Type0Font> buildType0Font(const PdfDict& fontDict, PdfObjectStore& store) {
    auto font = std::make_shared<Type0Font>();
    Resolved encoding = resolve(store, fontDict, "Encoding");
    if (const PdfName* name = encoding.name()) {
        // Both names lead to the same identity map; any other name is refused.
        if (name->text() != u"Identity-H" && name->text() != u"Identity-V")
            throw PdfUnsupportedException(QStringLiteral("Predefined CMap /") + name->text() +
                                          QStringLiteral(" is not supported."));
        font->cmap = CidCMap::identityCMap();
    } else if (const PdfStream* stream = encoding.stream()) {
        font->cmap = CidCMap::parse(store.decode(*stream).data);
    } else {
        throw PdfFormatException(QStringLiteral("Type0 font missing /Encoding."));
    }
    Resolved descendants = resolve(store, fontDict, "DescendantFonts");
    if (!descendants.array() || descendants.array()->isEmpty())
        throw PdfFormatException(QStringLiteral("Type0 font missing /DescendantFonts."));
    // Only the first descendant is used. The pointer is held in a variable because descendantDict
    // refers into it.
    PdfObjectPtr descendant = store.resolve(descendants.array()->items().front());
    if (!descendant->asDict())
        throw PdfFormatException(QStringLiteral("Type0 descendant font is not a dictionary."));
    const PdfDict& descendantDict = *descendant->asDict();
    Resolved descriptor = resolve(store, descendantDict, "FontDescriptor");
    if (descriptor.dict())
        font->embeddedProgram = loadEmbeddedProgram(*descriptor.dict(), store);
    font->cidWidths = loadCidWidths(descendantDict, store);
    // ToUnicode is read from the outer font dictionary, while the descriptor and the widths come
    // from the descendant.
    font->toUnicode = loadToUnicode(fontDict, store);
    return font;
}

} // namespace kestrany
