/*
 * Reads and decodes image files and measures how two images differ, pixel by pixel. Both are
 * brought to one size and byte layout, compared channel by channel, and the differences turned
 * back into an image. The functions share no state, so they can run on pool threads; unreadable or
 * undecodable input is reported by throwing ImageDecodeError.
 */
#include "views/image/image_diff.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kestrany {

// Both buffers must hold width * height * 4 bytes in the same layout. Alpha is not compared, and
// the output is fully opaque. For two pixels, one equal and one differing by 3, 4 and 0, maxDelta
// is 4, percentDiffer is 50 and rmse is sqrt((25 / 3) / 2), about 2.04.
ImageDiffResult pixelDiff(const ImageDiffInput& input) {
    ImageDiffResult result;
    result.sizeMismatch = input.sizeMismatch;
    const qint64 pixels = qint64(input.width) * input.height;
    QByteArray diff(pixels * 4, '\0');
    const auto* left = reinterpret_cast<const uchar*>(input.left.constData());
    const auto* right = reinterpret_cast<const uchar*>(input.right.constData());
    auto* out = reinterpret_cast<uchar*>(diff.data());
    double sum = 0;
    qint64 differing = 0;
    int maxDelta = 0;
    for (qint64 p = 0; p < pixels; ++p) {
        const qint64 i = p * 4;
        const int dR = std::abs(int(left[i]) - int(right[i]));
        const int dG = std::abs(int(left[i + 1]) - int(right[i + 1]));
        const int dB = std::abs(int(left[i + 2]) - int(right[i + 2]));
        const int m = std::max({dR, dG, dB});
        out[i] = uchar(dR);
        out[i + 1] = uchar(dG);
        out[i + 2] = uchar(dB);
        out[i + 3] = 255;
        maxDelta = std::max(maxDelta, m);
        if (m > 0)
            ++differing;
        sum += double(dR * dR + dG * dG + dB * dB) / 3.0;
    }
    result.diffRgba = diff;
    result.maxDelta = maxDelta;
    // Guards the divisions; an empty image keeps the default figures.
    if (pixels >= 1) {
        result.rmse = std::sqrt(sum / double(pixels));
        result.percentDiffer = double(differing) / double(pixels) * 100.0;
    }
    return result;
}

// The image must not exceed the given size. It is placed at the top left and the rest stays
// transparent black: a 2x1 image in a 3x2 area fills the first 8 of 24 bytes.
QByteArray padImageRgba(const QImage& image, int width, int height) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int rowBytes = rgba.width() * 4;
    if (rgba.width() == width && rgba.height() == height) {
        QByteArray out(qint64(rowBytes) * height, Qt::Uninitialized);
        for (int r = 0; r < height; ++r)
            std::memcpy(out.data() + qint64(r) * rowBytes, rgba.constScanLine(r), size_t(rowBytes));
        return out;
    }
    QByteArray out(qint64(width) * height * 4, '\0');
    for (int r = 0; r < rgba.height(); ++r)
        std::memcpy(out.data() + qint64(r) * width * 4, rgba.constScanLine(r), size_t(rowBytes));
    return out;
}

QImage decodeImageBytes(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Images too large to compare still show in the overlay, so the reader may
    // allocate more than its default 256 MiB, but not without bound: a small
    // file that claims a huge size is refused.
    reader.setAllocationLimit(kMaxDecodedImageMiB);
    QImage image = reader.read();
    if (image.isNull())
        throw ImageDecodeError(reader.errorString());
    return image;
}

// The buffer must hold width * height * 4 bytes. Rows are copied singly to follow the image's own
// line layout.
QImage rgbaToImage(const QByteArray& rgba, int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int r = 0; r < height; ++r)
        std::memcpy(image.scanLine(r), rgba.constData() + qint64(r) * width * 4, size_t(width) * 4);
    return image;
}

QByteArray readImageFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImageDecodeError(path + QStringLiteral(": ") + file.errorString());
    return file.readAll();
}

// The limit applies to the common area, not to each image: 10000x10 and 10x10000 need 100 million
// pixels. Above it, only the size mismatch is reported and the difference stays unset. The product
// is taken in 64 bits so it can't overflow an int.
ImageDiffOutcome computeImageDiff(const QImage& left, const QImage& right) {
    ImageDiffOutcome outcome;
    const bool sizeMismatch = left.width() != right.width() || left.height() != right.height();
    const int width = std::max(left.width(), right.width());
    const int height = std::max(left.height(), right.height());
    if (qint64(width) * height > kMaxPixelDiffPixels) {
        outcome.result.sizeMismatch = sizeMismatch;
        return outcome;
    }
    ImageDiffInput input{padImageRgba(left, width, height), padImageRgba(right, width, height),
                         width, height, sizeMismatch};
    outcome.result = pixelDiff(input);
    if (outcome.result.diffRgba)
        outcome.diffImage = rgbaToImage(*outcome.result.diffRgba, width, height);
    return outcome;
}

// Both files are read before either is decoded, so an unreadable right file throws before any
// decoding work.
ImageDiffOutcome computeImageDiff(const QString& leftPath, const QString& rightPath) {
    const QByteArray left = readImageFile(leftPath);
    const QByteArray right = readImageFile(rightPath);
    return computeImageDiff(decodeImageBytes(left), decodeImageBytes(right));
}

} // namespace kestrany
