#pragma once

// Stream data through its filter chain: Flate and LZW (each with its
// predictor), ASCIIHex, ASCII85 and RunLength. The chain stops at an image
// codec and hands its bytes on with the codec's name. Every step's output is
// capped (kMaxDecodedBytes by default), so a small stream cannot expand
// without bound; going past the cap fails with a PdfFormatException.

#include "pdf/pdf_object.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace kestrany {

inline constexpr qsizetype kMaxDecodedBytes = qsizetype(256) * 1024 * 1024;

struct DecodedStream {
    QByteArray data;
    // "DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode" or
    // "CCF", as written, when the chain stopped at an image codec.
    std::optional<QString> codec;
};

// Resolves the filter entries with resolve (references go through the store).
// Throws PdfUnsupportedFilterException for an unknown filter, PdfFormatException
// for bad data.
DecodedStream decodeStream(const PdfStream& stream, const PdfResolver& resolve,
                           qsizetype maxOutput = kMaxDecodedBytes);

// zlib format first, then raw DEFLATE; "FlateDecode failed: ..." when both fail.
QByteArray flateDecode(QByteArrayView data, qsizetype maxOutput = kMaxDecodedBytes);
QByteArray zlibInflate(QByteArrayView data, qsizetype maxOutput = kMaxDecodedBytes);
QByteArray rawInflate(QByteArrayView data, qsizetype maxOutput = kMaxDecodedBytes);
QByteArray lzwDecode(QByteArrayView data, int earlyChange = 1,
                     qsizetype maxOutput = kMaxDecodedBytes);
QByteArray asciiHexDecode(QByteArrayView data);
QByteArray ascii85Decode(QByteArrayView data);
QByteArray runLengthDecode(QByteArrayView data, qsizetype maxOutput = kMaxDecodedBytes);

// The Flate/LZW predictor by the decode parameters (nullptr: none).
QByteArray applyPredictor(const QByteArray& data, const PdfDict* params,
                          const PdfResolver& resolve);
QByteArray pngUnpredict(QByteArrayView data, qsizetype rowLength, qsizetype bytesPerPixel);
QByteArray tiffUnpredict(const QByteArray& data, qsizetype rowLength, int64_t colors,
                         int64_t bitsPerComponent);

} // namespace kestrany
