// Plain image samples (no codec) as RGBA pixels: 1-bit image masks painted in
// the fill colour, gray, RGB, CMYK and indexed samples of 1, 2, 4 or 8 bits
// through the decode array.

#include "pdf/render/pdf_page_painter.h"

#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// Clamping before the cast makes values from a Decode pair outside 0 to 1 saturate instead of
// wrapping. Halves round up: 0.5 gives 127.5, stored as 128.
uchar byteOf(double unit) {
    return uchar(std::lround(std::clamp(unit, 0.0, 1.0) * 255));
}

// A sample of `bits` bits at bit position `bit` of a row, most significant bit first.
int sampleAt(const uchar* row, qint64 bit, int bits) {
    // With the widths accepted here (1, 2, 4 and 8) a sample never straddles two bytes, so one
    // byte read is enough.
    if (bits == 8)
        return row[bit / 8];
    const int byte = row[bit / 8];
    // Moves the sample down to the lowest bits. With bits 2 and bit 10, byte 1 is read and the
    // shift is 8 - 2 - 2 = 4, which picks the second sample of that byte.
    const int shift = 8 - bits - int(bit % 8);
    return (byte >> shift) & ((1 << bits) - 1);
}

// Counts samples stored per pixel, not channels produced: an indexed pixel stores one palette
// index. 0 tells rawImageToRgba to refuse the image.
int componentsOf(PdfImageColorSpace space) {
    switch (space) {
    case PdfImageColorSpace::deviceGray:
    case PdfImageColorSpace::indexed:
        return 1;
    case PdfImageColorSpace::deviceRGB:
        return 3;
    case PdfImageColorSpace::deviceCMYK:
        return 4;
    case PdfImageColorSpace::unknown:
        break;
    }
    return 0;
}

// Reads one bit per pixel whatever bitsPerComponent says, and relies on the caller having checked
// that width and height are positive.
std::optional<QByteArray> maskToRgba(const PdfImage& image) {
    // Each row starts on a byte boundary: a width of 10 takes (10 + 7) / 8 = 2 bytes, the last 6
    // bits being padding. Widening first keeps the addition from overflowing int.
    const qint64 rowLength = (qint64(image.width) + 7) / 8;
    if (image.data.size() < rowLength * image.height)
        return std::nullopt;
    // The first entry alone decides; an absent array or one with fewer than two entries counts as
    // not inverted.
    const bool inverted = image.decode && image.decode->size() >= 2 && (*image.decode)[0] == 1.0;
    const uchar r = byteOf(image.fillColor.r), g = byteOf(image.fillColor.g),
                b = byteOf(image.fillColor.b), a = byteOf(image.fillAlpha);
    // The zero fill is what makes unpainted pixels transparent, since the loop writes only the
    // painted ones.
    QByteArray out(qsizetype(image.width) * image.height * 4, '\0');
    auto* pixel = reinterpret_cast<uchar*>(out.data());
    const auto* data = reinterpret_cast<const uchar*>(image.data.constData());
    for (int j = 0; j < image.height; ++j) {
        const uchar* row = data + j * rowLength;
        for (int i = 0; i < image.width; ++i, pixel += 4) {
            const bool set = (row[i / 8] >> (7 - i % 8)) & 1;
            // Stencil masks paint where the sample is 0, or 1 with Decode [1 0].
            if (set == inverted) {
                pixel[0] = r;
                pixel[1] = g;
                pixel[2] = b;
                pixel[3] = a;
            }
        }
    }
    return out;
}

} // namespace

// Gives width * height * 4 bytes, top row first, with colour not multiplied by alpha. Masks branch
// off before the colour space and bit depth checks, so neither can get a mask refused.
std::optional<QByteArray> rawImageToRgba(const PdfImage& image) {
    if (image.width <= 0 || image.height <= 0)
        return std::nullopt;
    if (image.imageMask)
        return maskToRgba(image);
    const int components = componentsOf(image.colorSpace);
    const int bits = image.bitsPerComponent;
    if (components == 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        return std::nullopt;
    const double maxValue = double((1 << bits) - 1);
    // Padding is per row, not per pixel: three RGB pixels of 4 bits make 36 bits, so 5 bytes. Data
    // shorter than all rows is refused below, while surplus bytes are ignored.
    const qint64 rowLength = (qint64(image.width) * components * bits + 7) / 8;
    if (image.data.size() < rowLength * image.height)
        return std::nullopt;
    const uchar alpha = byteOf(image.fillAlpha);

    // Decode pairs per component, (0, 1) where the array has none.
    double dmin[4] = {0, 0, 0, 0}, dmax[4] = {1, 1, 1, 1};
    // Indexed samples skip the array because they go straight to the palette as indices.
    if (image.colorSpace != PdfImageColorSpace::indexed && image.decode) {
        for (int k = 0; k < components; ++k) {
            // Checked pair by pair, so a short array still counts: four entries on an RGB image
            // set red and green and leave blue at (0, 1).
            if (image.decode->size() >= size_t(2 * k + 2)) {
                dmin[k] = (*image.decode)[size_t(2 * k)];
                dmax[k] = (*image.decode)[size_t(2 * k + 1)];
            }
        }
    }
    // Every sample value per component mapped once (at most 256 of them).
    uchar lookup[4][256];
    // Example: 2-bit gray with Decode [1 0] maps sample 1 to 1 - 1/3 = 0.667, stored as 170.
    for (int k = 0; k < components; ++k)
        for (int v = 0; v <= int(maxValue); ++v)
            lookup[k][v] = byteOf(dmin[k] + v * (dmax[k] - dmin[k]) / maxValue);
    // CMYK keeps its fractions unrounded because two of them are multiplied per channel; rounding
    // then happens once, at the end. The table is filled, and may be read, for CMYK only.
    double unit[4][256];
    if (image.colorSpace == PdfImageColorSpace::deviceCMYK)
        for (int k = 0; k < 4; ++k)
            for (int v = 0; v <= int(maxValue); ++v)
                unit[k][v] = std::clamp(dmin[k] + v * (dmax[k] - dmin[k]) / maxValue, 0.0, 1.0);

    const QByteArray* palette = image.palette ? &*image.palette : nullptr;
    QByteArray out(qsizetype(image.width) * image.height * 4, '\0');
    auto* pixel = reinterpret_cast<uchar*>(out.data());
    const auto* data = reinterpret_cast<const uchar*>(image.data.constData());
    for (int j = 0; j < image.height; ++j) {
        const uchar* row = data + j * rowLength;
        qint64 bit = 0;
        for (int i = 0; i < image.width; ++i, pixel += 4, bit += qint64(bits) * components) {
            switch (image.colorSpace) {
            case PdfImageColorSpace::indexed: {
                const int index = sampleAt(row, bit, bits);
                // The whole three-byte entry must lie inside the palette. With 6 bytes, index 2
                // would need byte 8, so the pixel keeps the zero fill and comes out black, with
                // the fill alpha.
                if (palette && 3 * index + 2 < palette->size()) {
                    const auto* entry =
                        reinterpret_cast<const uchar*>(palette->constData()) + 3 * index;
                    pixel[0] = entry[0];
                    pixel[1] = entry[1];
                    pixel[2] = entry[2];
                }
                break;
            }
            case PdfImageColorSpace::deviceGray:
                pixel[0] = pixel[1] = pixel[2] = lookup[0][sampleAt(row, bit, bits)];
                break;
            case PdfImageColorSpace::deviceRGB:
                for (int k = 0; k < 3; ++k)
                    pixel[k] = lookup[k][sampleAt(row, bit + k * bits, bits)];
                break;
            case PdfImageColorSpace::deviceCMYK: {
                double u[4];
                for (int k = 0; k < 4; ++k)
                    u[k] = unit[k][sampleAt(row, bit + k * bits, bits)];
                // Each ink darkens its opposite channel and black scales all three: cyan 0.2 with
                // black 0.5 gives red 0.8 * 0.5 * 255 = 102.
                for (int k = 0; k < 3; ++k)
                    pixel[k] = uchar(std::lround((1 - u[k]) * (1 - u[3]) * 255));
                break;
            }
            case PdfImageColorSpace::unknown:
                break;
            }
            pixel[3] = alpha;
        }
    }
    return out;
}

} // namespace kestrany
