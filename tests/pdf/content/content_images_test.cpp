/*
 * Checks how images in page content, and the colour spaces they name, are turned into plain
 * records. The image tests build a one-page document from a content string, page entries and extra
 * objects, interpret it and pick out the PdfImage items. Extra objects are numbered from 5 in the
 * order of the list, so a reference such as "6 0 R" means the second one, and their text is
 * written as "stream:", the dictionary entries, a bar and the data. The colour space tests need no
 * page: they parse one object from text and pass it to parseColorSpace with an empty store.
 */
#include "content_test_support.h"

#include "pdf/pdf_object_store.h"
#include "pdf/pdf_parser.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::interpretOnePage;
using testing::itemsOf;

// Interprets the content on a small page and keeps only the images, in the order they are drawn;
// paths and other items are dropped.
std::vector<PdfImage> imagesOf(const QByteArray& content, const QByteArray& pageEntries = {},
                               const std::vector<QByteArray>& objects = {}) {
    return itemsOf<PdfImage>(
        interpretOnePage(content, "/MediaBox [0 0 10 10] " + pageEntries, objects));
}

TEST(InlineImage, DataEndsAtAnEIThatStandsAlone) {
    // "EI" inside the samples, not after white space, does not end them.
    const auto images = imagesOf("BI /W 2 /H 1 /CS /G /BPC 8 ID xEIy EI Q 0 0 1 1 re f");
    // The single space after ID and the one before the closing EI are separators, so neither
    // belongs to the data.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].data, QByteArray("xEIy"));
    EXPECT_EQ(images[0].width, 2);
    EXPECT_EQ(images[0].height, 1);
    EXPECT_EQ(images[0].colorSpace, PdfImageColorSpace::deviceGray);
    EXPECT_FALSE(images[0].codec);
    // Content after EI is interpreted again.
    EXPECT_EQ(itemsOf<PdfPathPaint>(interpretOnePage("BI /W 1 /H 1 ID a EI 0 0 1 1 re f")).size(),
              1u);
    // "EI" followed by a name delimiter ends the data; followed by a letter it does not.
    EXPECT_EQ(imagesOf("BI /W 1 ID ab EIx EI/Q")[0].data, QByteArray("ab EIx"));
    // Without EI the rest of the content is swallowed and nothing is drawn.
    const PdfPageContent open = interpretOnePage("BI /W 1 /H 1 ID abc 0 0 1 1 re f");
    EXPECT_TRUE(open.items.empty());
}

// Inline images may use short or full names for keys and values, and both must give the same
// fields. The codec is reported under its full name whichever was written.
TEST(InlineImage, ParametersCodecAndColourSpace) {
    struct Case {
        const char* parameters;
        // Set only for filters that are image codecs; Flate, for example, leaves it empty.
        std::optional<QString> codec;
        PdfImageColorSpace space;
        int bits;
    };
    // In a filter chain the codec is the last entry, as with /AHx followed by /CCF. An image mask
    // is always one bit of gray, whatever /CS says. When a key is repeated the later one counts,
    // so /BPC 4 /BPC 2 gives 2. Without /BPC the depth is 8, and without /CS the space is unknown.
    const Case cases[] = {
        {"/F /DCT /CS /RGB", QStringLiteral("DCTDecode"), PdfImageColorSpace::deviceRGB, 8},
        {"/Filter [/AHx /CCF] /ColorSpace /DeviceCMYK", QStringLiteral("CCITTFaxDecode"),
         PdfImageColorSpace::deviceCMYK, 8},
        {"/F /Fl /CS /I", std::nullopt, PdfImageColorSpace::unknown, 8},
        {"/CS [/Indexed /RGB 1 <000000FFFFFF>]", std::nullopt, PdfImageColorSpace::unknown, 8},
        {"/IM true /CS /RGB", std::nullopt, PdfImageColorSpace::deviceGray, 1},
        {"/BPC 4 /BPC 2", std::nullopt, PdfImageColorSpace::unknown, 2},
    };
    for (const Case& c : cases) {
        const auto images = imagesOf(QByteArray("BI /W 1 /H 1 ") + c.parameters + " ID x EI");
        ASSERT_EQ(images.size(), 1u) << c.parameters;
        EXPECT_EQ(images[0].codec, c.codec) << c.parameters;
        EXPECT_EQ(images[0].colorSpace, c.space) << c.parameters;
        EXPECT_EQ(images[0].bitsPerComponent, c.bits) << c.parameters;
        EXPECT_EQ(images[0].data, QByteArray("x")) << c.parameters;
    }
    const auto decoded = imagesOf("BI /W 1 /H 1 /D [1 0] ID x EI");
    EXPECT_EQ(decoded[0].decode, (std::vector<double>{1, 0}));
}

TEST(ImageXObject, DictionaryFieldsAndTheFillColourOfAMask) {
    const QByteArray resources = "/Resources << /XObject << /Im 5 0 R /M 6 0 R >> >>";
    // The fill colour and the matrix are set before both images are drawn, since each record takes
    // them from the graphics state at its Do. The second image uses the short keys /W, /H and /IM,
    // which are accepted in a stream dictionary too.
    const auto images =
        imagesOf("q 20 0 0 10 1 2 cm 1 0 0 rg /Im Do /M Do Q", resources,
                 {"stream:/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                  "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /Decode [0 1]|ab",
                  "stream:/Subtype /Image /W 3 /H 4 /IM true /ColorSpace /DeviceRGB|m"});
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 2);
    EXPECT_EQ(images[0].colorSpace, PdfImageColorSpace::indexed);
    // The highest index is 1, so the palette has two entries of three bytes each: red, then green.
    EXPECT_EQ(images[0].palette, QByteArray::fromHex("FF000000FF00"));
    EXPECT_EQ(images[0].decode, (std::vector<double>{0, 1}));
    EXPECT_EQ(images[0].ctm, (PdfMatrix{20, 0, 0, 10, 1, 2}));
    EXPECT_EQ(images[0].data, QByteArray("ab"));
    EXPECT_EQ(images[1].width, 3);
    EXPECT_EQ(images[1].height, 4);
    EXPECT_TRUE(images[1].imageMask);
    // The mask names /DeviceRGB and no depth, yet is taken as one bit of gray; its visible colour
    // is the fill colour checked below.
    EXPECT_EQ(images[1].bitsPerComponent, 1);
    EXPECT_EQ(images[1].colorSpace, PdfImageColorSpace::deviceGray);
    EXPECT_EQ(images[1].fillColor, (PdfDeviceColor{1, 0, 0}));
}

TEST(ImageXObject, CodecDataIsKeptUndecoded) {
    const auto images =
        imagesOf("/Im Do", "/Resources << /XObject << /Im 5 0 R >> >>",
                 {"stream:/Subtype /Image /Width 1 /Height 1 /Filter [/AHx /DCT]|4A4B>"});
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].codec, QStringLiteral("DCTDecode"));
    // The hex filter in front is undone, 4A 4B giving "JK", and decoding stops at the DCT codec,
    // whose bytes are handed on as they are.
    EXPECT_EQ(images[0].data, QByteArray("JK"));
}

// The profile is never valid ICC data here; /N alone decides. Three components count as RGB, and
// two match no device space, so the space is unknown.
TEST(ImageXObject, ICCBasedByItsComponentCount) {
    const auto images =
        imagesOf("/A Do /B Do", "/Resources << /XObject << /A 5 0 R /B 6 0 R >> >>",
                 {"stream:/Subtype /Image /Width 1 /Height 1 /ColorSpace [/ICCBased 7 0 R]|a",
                  "stream:/Subtype /Image /Width 1 /Height 1 /ColorSpace [/ICCBased 8 0 R]|b",
                  "stream:/N 3|profile", "stream:/N 2|profile"});
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].colorSpace, PdfImageColorSpace::deviceRGB);
    EXPECT_EQ(images[1].colorSpace, PdfImageColorSpace::unknown);
}

// Reads just the first object in the text, which is all a colour space needs.
PdfObjectPtr parse(const QByteArray& text) {
    PdfParser parser(text);
    return parser.parseNext();
}

TEST(ColorSpace, KindsAndIndexedPalettes) {
    PdfObjectStore store{QByteArray()};
    struct Case {
        const char* text;
        PdfImageColorSpace kind;
    };
    // A bare name and an array follow different rules: /CalRGB alone is known, while [/DeviceRGB]
    // in an array is not. An Indexed space needs a lookup that is a string, so a missing one or a
    // number makes it unknown instead of giving an empty palette.
    const Case cases[] = {
        {"/DeviceGray", PdfImageColorSpace::deviceGray},
        {"/CalRGB", PdfImageColorSpace::deviceRGB},
        {"/CMYK", PdfImageColorSpace::deviceCMYK},
        {"/Pattern", PdfImageColorSpace::unknown},
        {"/CS0", PdfImageColorSpace::unknown},
        {"[/CalGray << >>]", PdfImageColorSpace::deviceGray},
        {"[/Lab << >>]", PdfImageColorSpace::deviceRGB},
        {"[/DeviceRGB]", PdfImageColorSpace::unknown},
        {"[/Separation /All /DeviceGray 1 0 R]", PdfImageColorSpace::unknown},
        {"[/ICCBased]", PdfImageColorSpace::unknown},
        {"[]", PdfImageColorSpace::unknown},
        {"[/Indexed /DeviceRGB 1]", PdfImageColorSpace::unknown},
        {"[/Indexed /DeviceRGB 1 5]", PdfImageColorSpace::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseColorSpace(parse(c.text), store).kind, c.kind) << c.text;

    // Short lookups leave the remaining entries black; CMYK and gray entries convert.
    const ParsedColorSpace rgb = parseColorSpace(parse("[/I /DeviceRGB 2 <102030405060>]"), store);
    EXPECT_EQ(rgb.kind, PdfImageColorSpace::indexed);
    EXPECT_EQ(rgb.hival, 2);
    // A highest index of 2 means three entries, or nine bytes. The lookup holds six, and the last
    // entry is filled with zeros.
    EXPECT_EQ(rgb.palette, QByteArray::fromHex("102030405060000000"));
    const ParsedColorSpace cmyk =
        parseColorSpace(parse("[/Indexed /DeviceCMYK 1 <000000FFFF000000>]"), store);
    // Four bytes per entry become three: 000000FF is full black ink and gives 000000, FF000000 is
    // full cyan and gives 00FFFF.
    EXPECT_EQ(cmyk.palette, QByteArray::fromHex("00000000FFFF"));
    const ParsedColorSpace gray = parseColorSpace(parse("[/Indexed /DeviceGray 1 <7F>]"), store);
    // The one gray byte is repeated for red, green and blue; the second entry has no data and is
    // black.
    EXPECT_EQ(gray.palette, QByteArray::fromHex("7F7F7F000000"));
}

TEST(ColorSpace, AnIndexedHivalBeyondAnyPaletteIsRefused) {
    PdfObjectStore store{QByteArray()};
    EXPECT_EQ(parseColorSpace(parse("[/Indexed /DeviceRGB 4095 <00>]"), store).kind,
              PdfImageColorSpace::indexed);
    // The range has to be checked on the full 64-bit number. Cut to 32 bits, 9223372036854775807
    // would become −1, which is accepted below as an empty palette, and 2147483648 would turn
    // negative.
    for (const char* text :
         {"[/Indexed /DeviceRGB 4096 <00>]", "[/Indexed /DeviceRGB 9223372036854775807 <00>]",
          "[/Indexed /DeviceRGB 2147483648 <00>]", "[/Indexed /DeviceRGB -2 <00>]"}) {
        const ParsedColorSpace parsed = parseColorSpace(parse(text), store);
        EXPECT_EQ(parsed.kind, PdfImageColorSpace::unknown) << text;
        EXPECT_FALSE(parsed.palette) << text;
    }
    // hival −1: an empty palette.
    const ParsedColorSpace empty = parseColorSpace(parse("[/Indexed /DeviceRGB -1 <00>]"), store);
    EXPECT_EQ(empty.kind, PdfImageColorSpace::indexed);
    EXPECT_EQ(empty.palette, QByteArray());
}

} // namespace
} // namespace kestrany
