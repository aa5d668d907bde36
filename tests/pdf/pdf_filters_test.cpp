/*
 * Checks the decoding of PDF stream data: each filter alone, the row predictors that run after
 * Flate, and decodeStream(), which chains them from a stream's dictionary. For Flate, LZW and PNG
 * rows the tests encode data with the helpers here and expect the original back; short literals
 * with known results cover the edge cases. Dictionaries are written as PDF text and go through the
 * real parser, by way of parseObject(), makeStream() and decode(). Output limits are passed as a
 * last argument, and exceeding one must throw rather than cut the data short.
 */
#include "pdf/pdf_error.h"
#include "pdf/pdf_filters.h"
#include "pdf/pdf_parser.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>

namespace kestrany {
namespace {

// A windowBits of 15 writes the zlib header and the closing checksum; -15 writes the bare deflate
// data without either.
QByteArray zlibCompress(const QByteArray& data, int windowBits = 15) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the result can have, so a single deflate() call with
    // Z_FINISH completes. The buffer is then cut to the bytes really written.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), '\0');
    // zlib declares its input pointer without const but only reads from it, hence the cast.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// An LZW encoder written from the format, independent of the decoder: codes
// most significant bit first, widths growing as the decoder's table does
// (earlyChange 1: one code early), a clear code before the table fills.
QByteArray lzwEncode(const QByteArray& input, int earlyChange) {
    QByteArray out;
    uint64_t buffer = 0;
    int bits = 0;
    int width = 9;
    // Appends one code at the current width and writes out the whole bytes. At most 7 bits stay
    // behind, so only the low end of buffer counts and older bits can drop off the top.
    auto put = [&](int code) {
        buffer = (buffer << width) | uint64_t(code);
        bits += width;
        while (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    };
    std::map<std::string, int> dict;
    // Codes 0 to 255 are the single bytes, 256 clears the table and 257 ends the data, so 258 is
    // the first free one.
    int next = 258;
    int decoderTable = 258; // the decoder's table size, one entry behind ours
    int codesSinceClear = 0;
    auto reset = [&] {
        dict.clear();
        for (int i = 0; i < 256; ++i)
            dict[std::string(1, char(i))] = i;
        next = 258;
        decoderTable = 258;
        codesSinceClear = 0;
    };
    auto emitCode = [&](int code) {
        put(code);
        // The first code after a clear has no predecessor to extend, so a decoder adds its first
        // entry only at the second code.
        if (++codesSinceClear >= 2)
            ++decoderTable;
        // With earlyChange 1 the width goes from 9 to 10 when the decoder's table reaches 511,
        // with 0 when it reaches 512. Codes stay at 12 bits once they get there.
        if (decoderTable + earlyChange >= (1 << width) && width < 12)
            ++width;
    };
    reset();
    put(256);
    std::string w;
    for (const char c : input) {
        std::string wc = w + c;
        // w is the longest string so far that has a code. It grows while the table knows it;
        // otherwise its code goes out, the longer string gets the next number and w restarts at
        // the current byte.
        if (dict.count(wc)) {
            w = wc;
            continue;
        }
        emitCode(dict[w]);
        dict[wc] = next++;
        w = std::string(1, c);
        // Clears well before the 4096 codes that 12 bits can hold. The pending string goes out
        // first, and the clear code still has the old width, because a decoder returns to 9 bits
        // only after reading it.
        if (next >= 4000) {
            emitCode(dict[w]);
            w.clear();
            put(256);
            width = 9;
            reset();
        }
    }
    // w is empty when there was no input or when the last byte has just caused a clear.
    if (!w.empty())
        emitCode(dict[w]);
    put(257);
    // Fills the last byte with zero bits on the right.
    if (bits > 0)
        out.append(char((buffer << (8 - bits)) & 0xFF));
    return out;
}

// The fixed start value gives the same text in every run. With only the letters a to g, strings
// repeat often, which gives the compressors something to work on.
QByteArray pseudoRandomText(int size) {
    QByteArray data;
    uint32_t state = 12345;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        data.append(char('a' + (state >> 16) % 7));
    }
    return data;
}

// Gives the text of a PdfException, or the marker below when nothing was thrown, so both cases can
// be compared as strings.
QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PdfException& e) {
        return e.toString();
    }
    return QStringLiteral("(no error)");
}

PdfObjectPtr parseObject(const QByteArray& text) {
    PdfParser parser(text);
    return parser.parseNext();
}

// A stream with the given dictionary entries over payload.
std::shared_ptr<const PdfStream> makeStream(const QByteArray& entries, const QByteArray& payload) {
    // /Length is taken from the payload, which may therefore hold any bytes; entries must not
    // bring a /Length of its own.
    const QByteArray text = "<< " + entries + " /Length " + QByteArray::number(payload.size()) +
                            " >>\nstream\n" + payload + "\nendstream";
    return streamPtr(parseObject(text));
}

// The resolver can stay empty as long as the entries hold no references.
DecodedStream decode(const QByteArray& entries, const QByteArray& payload,
                     const PdfResolver& resolve = {}) {
    return decodeStream(*makeStream(entries, payload), resolve);
}

TEST(Ascii85, DecodesGroupsZerosAndPartialGroups) {
    // The opening <~ is optional, and the data may end with ~> or simply stop. Five times the
    // lowest digit makes four zero bytes, which z abbreviates.
    EXPECT_EQ(ascii85Decode("<~!!!!!~>"), QByteArray(4, '\0'));
    EXPECT_EQ(ascii85Decode("87cURD]i,\"Ebo7~>"), QByteArray("Hello World"));
    EXPECT_EQ(ascii85Decode("z"), QByteArray(4, '\0'));
    EXPECT_EQ(ascii85Decode("z!!!!!"), QByteArray(8, '\0'));
    // A final group of two characters gives one byte, of one character none.
    EXPECT_EQ(ascii85Decode("8,~>"), QByteArray("H"));
    // The digits are 20 and 75. Filled up with the highest digit, 84, the group is 1090685999,
    // whose top byte is 65, the letter A; filled up with zeros it would give 64.
    EXPECT_EQ(ascii85Decode("5l"), QByteArray("A"));
    EXPECT_EQ(ascii85Decode("5~>"), QByteArray());
    EXPECT_EQ(ascii85Decode("87 cU\nRD]i,\"Ebo7"), QByteArray("Hello World"));
    // This is the largest possible group, all 32 bits set. Bytes after ~> are not looked at.
    EXPECT_EQ(ascii85Decode("s8W-!~>ignored"), QByteArray("\xff\xff\xff\xff"));
}

TEST(Ascii85, RefusesZInsideAGroupAndBytesOutsideTheAlphabet) {
    EXPECT_EQ(errorOf([] { ascii85Decode("!!z"); }),
              QStringLiteral("PdfFormatException: ASCII85 \"z\" inside a group"));
    // The digits run from ! to u, so v is the first byte past the end.
    EXPECT_EQ(errorOf([] { ascii85Decode("!!v"); }),
              QStringLiteral("PdfFormatException: Invalid byte 0x76 in ASCII85Decode"));
}

TEST(AsciiHex, DecodesPairsPadsAnOddDigitAndStopsAtTheMarker) {
    // White space is skipped, both letter cases count, and the 00 after the > is not decoded.
    EXPECT_EQ(asciiHexDecode("48 65\n6c6C6f>00"), QByteArray("Hello"));
    // A missing last digit counts as 0, so 4 becomes 0x40.
    EXPECT_EQ(asciiHexDecode("4"), QByteArray("\x40"));
    EXPECT_EQ(errorOf([] { asciiHexDecode("4G"); }),
              QStringLiteral("PdfFormatException: Invalid byte 0x47 in ASCIIHexDecode"));
    EXPECT_EQ(errorOf([] { asciiHexDecode("j"); }),
              QStringLiteral("PdfFormatException: Invalid byte 0x6a in ASCIIHexDecode"));
}

TEST(RunLength, CopiesRepeatsAndStops) {
    // A length byte above 128 repeats the next byte 257 minus length times: 0xff, or 255, gives
    // two.
    EXPECT_EQ(runLengthDecode(QByteArray("\xff"
                                         "x",
                                         2)),
              QByteArray("xx"));
    // 0x02 copies the next three bytes and 0xfd, or 253, repeats z four times. The literal is
    // split because abc would otherwise be read as part of the hex escape.
    EXPECT_EQ(runLengthDecode(QByteArray("\x02"
                                         "abc"
                                         "\xfd"
                                         "z",
                                         6)),
              QByteArray("abczzzz"));
    // 0x80 ends the data at once, so the copy after it is not carried out.
    EXPECT_EQ(runLengthDecode(QByteArray("\x80"
                                         "\x01"
                                         "ab",
                                         4)),
              QByteArray());
    // The length asks for six bytes; the two that exist are kept, and no error is raised.
    EXPECT_EQ(runLengthDecode(QByteArray("\x05"
                                         "ab",
                                         3)),
              QByteArray("ab"));
    EXPECT_EQ(runLengthDecode(QByteArray("\x81", 1)), QByteArray());
}

TEST(RunLength, OutputIsCapped) {
    // Each pair expands to 257 - 129 = 128 bytes, so 200 bytes of input become 12800.
    const QByteArray bomb = QByteArray("\x81"
                                       "x",
                                       2)
                                .repeated(100);
    EXPECT_EQ(runLengthDecode(bomb).size(), 12800);
    EXPECT_THROW(runLengthDecode(bomb, 1000), PdfFormatException);
}

TEST(Flate, ZlibAndRawDeflateBothDecode) {
    const QByteArray text = pseudoRandomText(5000);
    EXPECT_EQ(flateDecode(zlibCompress(text)), text);
    EXPECT_EQ(flateDecode(zlibCompress(text, -15)), text);
    // Without the checksum (a file cut short) the data decoded so far stands.
    const QByteArray cut = zlibCompress(text).chopped(4);
    EXPECT_EQ(flateDecode(cut), text);
}

TEST(Flate, GarbageFailsWithTheSecondError) {
    // These bytes are neither a valid zlib header nor a valid raw deflate block, so both attempts
    // fail. Only the start of the message is compared.
    const QString error = errorOf([] { flateDecode(QByteArray("\xff\xff\xff\xff", 4)); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("PdfFormatException: FlateDecode failed: ")))
        << error.toStdString();
}

TEST(Flate, OutputIsCapped) {
    const QByteArray bomb = zlibCompress(QByteArray(2 * 1024 * 1024, '\0'));
    // Makes sure that the input is far below the limits that follow, so that it is the output that
    // trips them.
    ASSERT_LT(bomb.size(), 10000);
    EXPECT_EQ(flateDecode(bomb).size(), 2 * 1024 * 1024);
    EXPECT_THROW(flateDecode(bomb, 1024 * 1024), PdfFormatException);
    EXPECT_THROW(decodeStream(*makeStream("/Filter /FlateDecode", bomb), {}, 4096),
                 PdfFormatException);
}

TEST(Lzw, DecodesTheClassicExample) {
    // The 9-bit codes are 256, 45, 258, 258, 65, 259, 66, 257. The first 258 arrives before the
    // decoder has stored it and must be taken as the previous string plus its own first byte,
    // giving two dashes; 259 then stands for three.
    const QByteArray encoded("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9);
    EXPECT_EQ(lzwDecode(encoded), QByteArray("-----A---B"));
}

TEST(Lzw, WidthsGrowOneCodeEarlyOnlyWithEarlyChange) {
    // Long enough for the table to pass 511, 1023 and 2047 entries and to be
    // cleared once.
    const QByteArray text = pseudoRandomText(60000);
    for (const int early : {0, 1}) {
        const QByteArray encoded = lzwEncode(text, early);
        EXPECT_EQ(lzwDecode(encoded, early), text) << "EarlyChange " << early;
        // Decoding with the other setting must go wrong, which shows that the text is long enough
        // for the two settings to differ.
        EXPECT_NE(lzwDecode(encoded, 1 - early), text) << "EarlyChange " << early;
    }
    const QByteArray encoded = lzwEncode(text, 0);
    EXPECT_EQ(
        decodeStream(*makeStream("/Filter /LZW /DecodeParms << /EarlyChange 0 >>", encoded), {})
            .data,
        text);
}

TEST(Lzw, UnknownFirstCodeEndsTheDataAndOutputIsCapped) {
    // 9-bit code 300 with no previous entry.
    EXPECT_EQ(lzwDecode(QByteArray("\x96\x00", 2)), QByteArray());
    // A run of one letter produces codes the decoder has not stored yet, such as 258 right after
    // the first a.
    const QByteArray encoded = lzwEncode(QByteArray(100000, 'a'), 1);
    EXPECT_EQ(lzwDecode(encoded).size(), 100000);
    EXPECT_THROW(lzwDecode(encoded, 1, 5000), PdfFormatException);
}

// PNG rows encoded from the definition of each row filter.
QByteArray pngEncode(const std::vector<QByteArray>& rows, const std::vector<int>& tags, int bpp) {
    QByteArray out;
    // The row above the first one counts as zeros. All rows must have the same length, and there
    // must be a tag for each.
    QByteArray previous(rows[0].size(), '\0');
    for (size_t r = 0; r < rows.size(); ++r) {
        const QByteArray& row = rows[r];
        out.append(char(tags[r]));
        for (int i = 0; i < row.size(); ++i) {
            const int x = uchar(row[i]);
            // a is the same byte of the pixel to the left, b the byte above and c the one above a.
            // Left of the first pixel a and c count as 0.
            const int a = i >= bpp ? uchar(row[i - bpp]) : 0;
            const int b = uchar(previous[i]);
            const int c = i >= bpp ? uchar(previous[i - bpp]) : 0;
            int predicted = 0;
            switch (tags[r]) {
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // The neighbour closest to a + b - c wins, and on a tie the order is a, b, c. A
                // decoder with another order would drift from the encoder.
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default:
                break;
            }
            // Differences wrap at 256: 3 with a prediction of 5 is stored as 254.
            out.append(char((x - predicted) & 0xFF));
        }
        // Predictions use the row before filtering, since that is what a decoder has already
        // restored.
        previous = row;
    }
    return out;
}

TEST(Predictor, PngRowFiltersUndoEachTagWithThreeBytesPerPixel) {
    std::vector<QByteArray> rows;
    for (int r = 0; r < 6; ++r) {
        QByteArray row;
        for (int i = 0; i < 12; ++i)
            row.append(char((r * 37 + i * i * 11 + (i % 3) * 90) & 0xFF));
        rows.push_back(row);
    }
    // Each of the five row filters is used, and the second 4 predicts from a row that was itself
    // restored by the same filter.
    const std::vector<int> tags{0, 1, 2, 3, 4, 4};
    const QByteArray encoded = pngEncode(rows, tags, 3);
    QByteArray expected;
    for (const QByteArray& row : rows)
        expected += row;
    EXPECT_EQ(pngUnpredict(encoded, 12, 3), expected);
    // Three colors times four columns, at the default 8 bits, give the same 12 bytes per row as
    // the direct call above.
    const auto stream =
        makeStream("/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 4 >>",
                   zlibCompress(encoded));
    EXPECT_EQ(decodeStream(*stream, {}).data, expected);
}

TEST(Predictor, PaethPrefersAboveOverUpperLeftOnATie) {
    // Second byte of the second row: a = 0, b = 3, c = 1, so |p - b| and
    // |p - c| are both 1 and the predictor must take b.
    const QByteArray data("\x00\x01\x03"
                          "\x04\xff\x00",
                          6);
    EXPECT_EQ(pngUnpredict(data, 2, 1), QByteArray("\x01\x03\x00\x03", 4));
}

TEST(Predictor, PartialPngRowIsDroppedAndUnknownTagsCountAsNone) {
    // Rows are four bytes here, a tag and three data bytes. The last row has just one data byte
    // and is dropped.
    const QByteArray data("\x00"
                          "abc"
                          "\x09"
                          "def"
                          "\x02"
                          "x",
                          9);
    auto params = dictPtr(parseObject("<< /Predictor 12 /Columns 3 >>"));
    EXPECT_EQ(applyPredictor(data, params.get(), {}), QByteArray("abcdef"));
}

TEST(Predictor, TiffAddsTheSampleColorsPlacesBefore) {
    // These rows are 6 bytes without a tag. In the first, 1 2, 1 1, 1 1 adds up per color to 1 2,
    // 2 3, 3 4; sums start afresh in the next row, and the incomplete last row is kept.
    auto params = dictPtr(parseObject("<< /Predictor 2 /Colors 2 /Columns 3 >>"));
    const QByteArray data("\x01\x02\x01\x01\x01\x01"
                          "\x05\x05\x00\x00\x01\x01"
                          "\x07",
                          13);
    EXPECT_EQ(applyPredictor(data, params.get(), {}), QByteArray("\x01\x02\x02\x03\x03\x04"
                                                                 "\x05\x05\x05\x05\x06\x06"
                                                                 "\x07",
                                                                 13));
    // Samples of 16 bits are not added up; the data comes back as it was.
    auto wide =
        dictPtr(parseObject("<< /Predictor 2 /Colors 2 /Columns 3 /BitsPerComponent 16 >>"));
    EXPECT_EQ(applyPredictor(data, wide.get(), {}), data);
}

TEST(Predictor, UnusableParametersLeaveTheDataAlone) {
    const QByteArray data("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // The row length is the product of colors, columns and bits. In the last two entries that
    // product does not fit into 64 bits: 2^62 colors of 8 bits would be 2^65. The data must then
    // come back unchanged.
    for (const char* params :
         {"<< /Predictor 1 /Columns 3 >>", "<< /Predictor 12 /Columns 0 >>",
          "<< /Predictor 12 /Columns -5 >>",
          // A positive row length with no whole byte per pixel.
          "<< /Predictor 12 /Colors -1 /Columns -3 >>", "<< /Predictor 2 /Colors -1 /Columns -3 >>",
          "<< /Predictor 12 /Colors 4611686018427387904 /BitsPerComponent 8 >>",
          "<< /Predictor 12 /Columns 9223372036854775807 /BitsPerComponent 16 >>"}) {
        auto dict = dictPtr(parseObject(params));
        EXPECT_EQ(applyPredictor(data, dict.get(), {}), data) << params;
    }
    EXPECT_EQ(applyPredictor(data, nullptr, {}), data);
    // Fewer than one byte per pixel leaves no left neighbour to refer to, so the rows are returned
    // untouched.
    EXPECT_EQ(pngUnpredict(data, 3, 0), data);
    EXPECT_EQ(pngUnpredict(data, 3, -2), data);
}

TEST(Predictor, HugeColumnsGiveNoRowsRatherThanAnOverflow) {
    // 2^59 columns of 8 bits are 2^62 bits, which still fits. The row length is therefore valid
    // but far longer than the data, which counts as one incomplete row and is dropped.
    auto dict = dictPtr(parseObject("<< /Predictor 12 /Columns 576460752303423488 >>"));
    EXPECT_EQ(applyPredictor(QByteArray(100, '\x01'), dict.get(), {}), QByteArray());
}

TEST(Predictor, TwelveWithThreeColumnsUsesRowsOfFour) {
    // The second row has tag 2 and adds the row above: 1, 1, 1 onto 1, 2, 3 gives 2, 3, 4. The
    // lone tag at the end gives nothing.
    const QByteArray data("\x00\x01\x02\x03"
                          "\x02\x01\x01\x01"
                          "\x00",
                          9);
    auto dict = dictPtr(parseObject("<< /Predictor 12 /Columns 3 /Colors 1 >>"));
    EXPECT_EQ(applyPredictor(data, dict.get(), {}), QByteArray("\x01\x02\x03\x02\x03\x04", 6));
}

TEST(DecodeStream, ChainStopsAtAnImageCodecWithItsName) {
    // Decoding halts at DCT and reports that name as written. FlateDecode after it is not run; it
    // would fail on this text.
    const DecodedStream result = decode("/Filter [/A85 /DCT /FlateDecode]", "87cURD]i,\"Ebo7~>");
    EXPECT_EQ(result.data, QByteArray("Hello World"));
    ASSERT_TRUE(result.codec);
    EXPECT_EQ(*result.codec, QStringLiteral("DCT"));
    EXPECT_FALSE(decode("/Filter /AHx", "41>").codec);
    EXPECT_EQ(*decode("/Filter /JPXDecode", "raw").codec, QStringLiteral("JPXDecode"));
    EXPECT_EQ(decode("/Filter /JPXDecode", "raw").data, QByteArray("raw"));
}

TEST(DecodeStream, ASingleParameterDictionaryBelongsToTheFirstFilter) {
    // Two rows with tag 2, so undoing the predictor gives 1 1 1 and 2 2 2, while skipping it
    // leaves the tags in the output.
    const QByteArray rows("\x02\x01\x01\x01"
                          "\x02\x01\x01\x01",
                          8);
    const QByteArray hex = zlibCompress(rows).toHex();
    const QByteArray predicted("\x01\x01\x01\x02\x02\x02", 6);
    // The dictionary goes to the hex filter, which has no use for a predictor, so Flate returns
    // the rows with their tags. In the array form below, null holds the first place and the
    // dictionary reaches Flate.
    EXPECT_EQ(decode("/Filter [/AHx /Fl] /DecodeParms << /Predictor 12 /Columns 3 >>", hex).data,
              rows);
    EXPECT_EQ(
        decode("/Filter [/AHx /Fl] /DecodeParms [null << /Predictor 12 /Columns 3 >>]", hex).data,
        predicted);
    EXPECT_EQ(decode("/Filter [/Fl] /DP [<< /Predictor 12 /Columns 3 >>]", zlibCompress(rows)).data,
              predicted);
}

TEST(DecodeStream, NamesComeFromFilterOrFAndReferencesAreResolved) {
    EXPECT_EQ(decode("/F /AHx", "41>").data, QByteArray("A"));
    // /Filter wins when both keys are present; /F is read only in its absence.
    EXPECT_EQ(decode("/Filter /AHx /F /A85", "41>").data, QByteArray("A"));
    EXPECT_EQ(decode("", "41>").data, QByteArray("41>"));
    // Array items that are not names are passed over.
    EXPECT_EQ(decode("/Filter [5 /AHx (x)]", "41>").data, QByteArray("A"));
    // Answers any reference with the filter name and hands other values back unchanged, as the
    // decoder may resolve direct values too.
    const PdfResolver resolve = [](const PdfObjectPtr& value) {
        return value->asRef() ? pdfName(QStringLiteral("ASCIIHexDecode")) : value;
    };
    EXPECT_EQ(decode("/Filter 9 0 R", "41>", resolve).data, QByteArray("A"));
}

TEST(DecodeStream, UnknownFilterIsUnsupported) {
    try {
        // The unknown filter comes second, so an error must be raised even though the first one
        // can decode its part.
        decode("/Filter [/AHx /Crypt]", "41>");
        FAIL() << "no error";
    } catch (const PdfUnsupportedFilterException& e) {
        EXPECT_EQ(
            e.toString(),
            QStringLiteral("PdfUnsupportedFilterException: Unsupported stream filter: Crypt"));
    }
}

} // namespace
} // namespace kestrany
