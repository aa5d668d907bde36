// Image XObjects and inline images as PdfImage items, and image colour spaces.
// Samples are not decoded here: an item keeps plain samples or codec data.

#include "pdf/content/content_interpreter.h"
#include "pdf/content/content_operands.h"
#include "pdf/pdf_filters.h"

#include <cmath>

namespace kestrany {

namespace {

// Converting a double outside the range of int is undefined in C++, so the value is clamped first:
// 3e9 gives 2147483647, -3e9 gives -2147483648, and NaN or an infinity gives 0. Fractions are cut
// towards zero.
int saturatedInt(double value) {
    if (!std::isfinite(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return int(value);
}

// Expands two abbreviations and passes any other name through unchanged, so a name that is already
// full can be given too.
QString normalizedCodec(const QString& name) {
    if (name == u"DCT")
        return QStringLiteral("DCTDecode");
    if (name == u"CCF")
        return QStringLiteral("CCITTFaxDecode");
    return name;
}

// Knows full names only: "DCT" would fail here, so the name has to go through normalizedCodec
// first.
bool isImageCodec(const QString& name) {
    return name == u"DCTDecode" || name == u"JPXDecode" || name == u"JBIG2Decode" ||
           name == u"CCITTFaxDecode";
}

// The second spelling is tried only when the first is absent. Callers use the result without a
// null test, so they count on resolve to return an object for an absent key as well.
PdfObjectPtr lookup(const PdfDict& dict, const char16_t* fullName, const char16_t* shortName,
                    PdfObjectStore& store) {
    PdfObjectPtr value = dict.get(QString::fromUtf16(fullName));
    if (!value)
        value = dict.get(QString::fromUtf16(shortName));
    return store.resolve(value);
}

// Expands the lookup table into RGB triples, one for each index, so that a reader of the palette
// needn't know the base space. An array that is too short, a lookup that is neither string nor
// stream, or a refused size returns the default-constructed result.
ParsedColorSpace parseIndexed(const PdfArray& array, PdfObjectStore& store) {
    ParsedColorSpace result;
    if (array.size() < 4)
        return result;
    const PdfImageColorSpace base = parseColorSpace(array[1], store).kind;
    PdfObjectPtr hivalValue = store.resolve(array[2]);
    const PdfNumber* hivalNumber = hivalValue->asNumber();
    const int64_t hival = hivalNumber ? hivalNumber->intValue() : 0;
    PdfObjectPtr lookupValue = store.resolve(array[3]);
    QByteArray lookupData;
    if (const PdfString* string = lookupValue->asString())
        lookupData = string->bytes();
    else if (const PdfStream* stream = lookupValue->asStream())
        lookupData = store.decode(*stream).data;
    else
        return result;
    // A palette size below 0 or beyond what any image can index is refused
    // rather than allocated.
    if (hival < -1 || hival + 1 > kMaxIndexedEntries)
        return result;
    // hival is the highest index, not a count: 255 gives 256 entries and a palette of 768 bytes,
    // and -1 gives an empty palette.
    const int entries = int(hival + 1);
    // A base that is neither gray nor CMYK, an unknown one included, is read as three bytes per
    // entry.
    const int components = base == PdfImageColorSpace::deviceGray   ? 1
                           : base == PdfImageColorSpace::deviceCMYK ? 4
                                                                    : 3;
    QByteArray palette(qsizetype(entries) * 3, '\0');
    for (int j = 0; j < entries; ++j) {
        // A table that is too short ends the loop, and the entries left over stay black because
        // the palette starts zeroed. With 3 components and 10 bytes, entries 0 to 2 are filled,
        // while entry 3 would need 12 bytes.
        if (lookupData.size() < qsizetype(j + 1) * components)
            break;
        const auto byteAt = [&](int k) { return uchar(lookupData[qsizetype(j) * components + k]); };
        char* out = palette.data() + qsizetype(j) * 3;
        if (components == 1) {
            out[0] = out[1] = out[2] = char(byteAt(0));
        } else if (components == 4) {
            // Each ink is combined with black as (1 - ink) * (1 - k), and adding 0.5 before floor
            // rounds to the nearest value. The bytes 0, 255, 255, 51 give k = 0.2 and the RGB
            // values 204, 0, 0.
            const double k = byteAt(3) / 255.0;
            for (int c = 0; c < 3; ++c)
                out[c] = char(int(std::floor((1 - byteAt(c) / 255.0) * (1 - k) * 255 + 0.5)));
        } else {
            for (int c = 0; c < 3; ++c)
                out[c] = char(byteAt(c));
        }
    }
    result.kind = PdfImageColorSpace::indexed;
    result.palette = std::move(palette);
    result.hival = int(hival);
    return result;
}

// Returns nullopt for a value that isn't an array, which keeps "no array" apart from an empty one.
// An element that isn't a number becomes 0 instead of being dropped, so the values after it keep
// their positions.
std::optional<std::vector<double>> decodeArrayOf(const PdfObjectPtr& value, PdfObjectStore& store) {
    const PdfArray* array = value->asArray();
    if (!array)
        return std::nullopt;
    std::vector<double> out;
    for (const PdfObjectPtr& element : array->items()) {
        PdfObjectPtr resolved = store.resolve(element);
        const PdfNumber* number = resolved->asNumber();
        out.push_back(number ? number->doubleValue() : 0.0);
    }
    return out;
}

} // namespace

// Compares case-sensitively and takes the calibrated spaces for their device counterparts. Indexed
// isn't matched here, as it means nothing without the rest of its array.
PdfImageColorSpace colorSpaceByName(const QString& name) {
    if (name == u"DeviceGray" || name == u"G" || name == u"CalGray")
        return PdfImageColorSpace::deviceGray;
    if (name == u"DeviceRGB" || name == u"RGB" || name == u"CalRGB")
        return PdfImageColorSpace::deviceRGB;
    if (name == u"DeviceCMYK" || name == u"CMYK")
        return PdfImageColorSpace::deviceCMYK;
    return PdfImageColorSpace::unknown;
}

// Accepts a name or an array that begins with a family name, directly or through a reference. It
// calls parseIndexed for a palette, which in turn calls back here for the base space.
ParsedColorSpace parseColorSpace(const PdfObjectPtr& value, PdfObjectStore& store) {
    PdfObjectPtr resolved = store.resolve(value);
    if (const PdfName* name = resolved->asName())
        return {colorSpaceByName(name->text()), std::nullopt, 0};
    const PdfArray* array = resolved->asArray();
    if (!array || array->isEmpty())
        return {};
    PdfObjectPtr first = store.resolve((*array)[0]);
    const QString family = first->asName() ? first->asName()->text() : QString();
    if (family == u"ICCBased") {
        if (array->size() < 2)
            return {};
        PdfObjectPtr profile = store.resolve((*array)[1]);
        const PdfStream* stream = profile->asStream();
        if (!stream)
            return {};
        // The profile itself isn't read; its component count alone picks the device space. N = 4
        // gives CMYK, while a count of 2 or a missing N falls through to the default result.
        PdfObjectPtr n = store.resolve(stream->dict().get(QStringLiteral("N")));
        if (const PdfNumber* number = n->asNumber()) {
            const double v = number->doubleValue();
            if (v == 1)
                return {PdfImageColorSpace::deviceGray, std::nullopt, 0};
            if (v == 3)
                return {PdfImageColorSpace::deviceRGB, std::nullopt, 0};
            if (v == 4)
                return {PdfImageColorSpace::deviceCMYK, std::nullopt, 0};
        }
        return {};
    }
    if (family == u"CalGray")
        return {PdfImageColorSpace::deviceGray, std::nullopt, 0};
    if (family == u"CalRGB" || family == u"Lab")
        return {PdfImageColorSpace::deviceRGB, std::nullopt, 0};
    if (family == u"Indexed" || family == u"I")
        return parseIndexed(*array, store);
    return {};
}

// Fills a PdfImage from the stream's dictionary and queues it with the matrix, fill colour and
// alpha of this moment, so later operators can't change an image already queued.
void ContentInterpreter::drawImageXObject(const PdfStream& image) {
    PdfObjectStore& store = *store_;
    const PdfDict& dict = image.dict();
    PdfImage item;
    PdfObjectPtr width = lookup(dict, u"Width", u"W", store);
    // A missing or non-numeric size becomes 0, and one too large for int is capped instead of
    // wrapping round.
    item.width = width->asNumber() ? saturatedInt(double(width->asNumber()->intValue())) : 0;
    PdfObjectPtr height = lookup(dict, u"Height", u"H", store);
    item.height = height->asNumber() ? saturatedInt(double(height->asNumber()->intValue())) : 0;
    PdfObjectPtr mask = lookup(dict, u"ImageMask", u"IM", store);
    item.imageMask = mask->asBool() && mask->asBool()->value();
    DecodedStream decoded = store.decode(image);
    item.data = std::move(decoded.data);
    if (decoded.codec)
        item.codec = normalizedCodec(*decoded.codec);
    PdfObjectPtr bpc = lookup(dict, u"BitsPerComponent", u"BPC", store);
    // An explicit value wins in both cases; only the default differs, 1 bit for a mask and 8 for
    // other images.
    item.bitsPerComponent = bpc->asNumber()  ? saturatedInt(double(bpc->asNumber()->intValue()))
                            : item.imageMask ? 1
                                             : 8;
    // A mask has no colours of its own and is painted with the fill colour stored below, so its
    // ColorSpace entry isn't looked at.
    if (item.imageMask) {
        item.colorSpace = PdfImageColorSpace::deviceGray;
    } else {
        // Left unresolved, because parseColorSpace resolves its argument itself.
        PdfObjectPtr space = dict.get(QStringLiteral("ColorSpace"));
        if (!space)
            space = dict.get(QStringLiteral("CS"));
        ParsedColorSpace parsed = parseColorSpace(space, store);
        item.colorSpace = parsed.kind;
        item.palette = std::move(parsed.palette);
    }
    item.decode = decodeArrayOf(lookup(dict, u"Decode", u"D", store), store);
    item.ctm = state_.ctm;
    item.fillColor = state_.fillColor;
    item.fillAlpha = state_.fillAlpha;
    items_.push_back(std::move(item));
}

// Consumes an inline image from just after BI to just after EI: it collects the parameters up to
// ID, finds the extent of the data by searching for EI, then queues one PdfImage. Input that ends
// before ID or before a usable EI adds no item.
void ContentInterpreter::readInlineImage(PdfLexer& lexer) {
    std::vector<std::pair<QString, PdfOperand>> params;
    // A repeated key replaces the earlier value, so params holds each key once.
    const auto setParam = [&](const QString& key, PdfOperand value) {
        for (auto& entry : params) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        params.emplace_back(key, std::move(value));
    };
    std::optional<QString> pendingKey;
    while (true) {
        PdfToken token = lexer.nextToken();
        if (token.kind == TokenType::eof)
            return;
        if (token.isKeyword(u"ID"))
            break;
        // Keys and values can both be names, and pendingKey tells them apart: in "/F /DCT" the
        // first name waits as the key and the second completes the pair. Any other token with no
        // key waiting is dropped.
        if (token.kind == TokenType::name) {
            if (pendingKey) {
                setParam(*pendingKey, {PdfOperandName{token.text}});
                pendingKey.reset();
            } else {
                pendingKey = token.text;
            }
        } else if (pendingKey) {
            // For an array or dictionary this reads on in the lexer up to the closing bracket, so
            // the next token is a key again.
            setParam(*pendingKey, parseOperandValue(token, lexer));
            pendingKey.reset();
        }
    }

    const QByteArray& data = lexer.data();
    const qsizetype size = data.size();
    qsizetype start = lexer.pos;
    // Only one whitespace byte separates ID from the data; a second one may already be a sample.
    if (start < size && isPdfWhitespace(data[start]))
        ++start;
    // Image bytes can contain the letters EI by chance, so a hit counts only with whitespace or
    // the start of the data before it, and whitespace, one of these delimiters or the end of the
    // input after it. " EI " is accepted, "xEI " and " EIx" are not.
    const auto endsHere = [&](qsizetype p) {
        if (p > start && !isPdfWhitespace(data[p - 1]))
            return false;
        // indexOf found both letters, so p + 2 is at most size; this return has to come before
        // data[p + 2] is read.
        if (p + 2 == size)
            return true;
        const char after = data[p + 2];
        return isPdfWhitespace(after) || after == '(' || after == '/' || after == '<' ||
               after == '[' || after == ']';
    };
    qsizetype p = start;
    while (true) {
        p = data.indexOf("EI", p);
        if (p < 0) {
            // Moving to the end keeps the main loop from running the image bytes as operators.
            lexer.pos = size;
            return;
        }
        if (endsHere(p))
            break;
        // Without this step the search would find the same rejected hit again.
        ++p;
    }
    // Drops a single whitespace byte before EI. With start at 100, a newline at 150 and EI at 151,
    // the data is bytes 100 to 149.
    qsizetype end = p;
    if (p > start && isPdfWhitespace(data[p - 1]))
        --end;
    lexer.pos = p + 2;

    // The short key wins when both are present, the reverse of lookup. The pointers stay valid
    // because params no longer changes from here on.
    const auto param = [&](const char16_t* shortName,
                           const char16_t* fullName) -> const PdfOperand* {
        for (const char16_t* key : {shortName, fullName}) {
            for (const auto& entry : params) {
                if (entry.first == QStringView(key))
                    return &entry.second;
            }
        }
        return nullptr;
    };
    const auto intParam = [&](const char16_t* shortName, const char16_t* fullName, int fallback) {
        const PdfOperand* value = param(shortName, fullName);
        return value && value->number() ? saturatedInt(*value->number()) : fallback;
    };

    PdfImage item;
    item.data = data.mid(start, end - start);
    item.width = intParam(u"W", u"Width", 0);
    item.height = intParam(u"H", u"Height", 0);
    const PdfOperand* mask = param(u"IM", u"ImageMask");
    item.imageMask =
        mask && std::holds_alternative<bool>(mask->value) && std::get<bool>(mask->value);
    item.bitsPerComponent = intParam(u"BPC", u"BitsPerComponent", item.imageMask ? 1 : 8);
    if (item.imageMask) {
        item.colorSpace = PdfImageColorSpace::deviceGray;
    } else {
        // Only a colour space given as a name is recognised here; an array gives unknown.
        const PdfOperand* space = param(u"CS", u"ColorSpace");
        item.colorSpace = space && space->name() ? colorSpaceByName(space->name()->text)
                                                 : PdfImageColorSpace::unknown;
    }
    if (const PdfOperand* decode = param(u"D", u"Decode"); decode && decode->array()) {
        std::vector<double> values;
        for (const PdfOperand& element : *decode->array())
            values.push_back(element.number() ? *element.number() : 0.0);
        item.decode = std::move(values);
    }
    // Filters are listed in decoding order, so an image codec comes last and only the last name is
    // tested. The name is expanded before the test, so /DCT sets DCTDecode.
    if (const PdfOperand* filter = param(u"F", u"Filter")) {
        std::optional<QString> name;
        if (filter->name())
            name = filter->name()->text;
        else if (const PdfOperandArray* array = filter->array();
                 array && !array->empty() && array->back().name())
            name = array->back().name()->text;
        if (name) {
            const QString codec = normalizedCodec(*name);
            if (isImageCodec(codec))
                item.codec = codec;
        }
    }
    item.ctm = state_.ctm;
    item.fillColor = state_.fillColor;
    item.fillAlpha = state_.fillAlpha;
    items_.push_back(std::move(item));
}

} // namespace kestrany
