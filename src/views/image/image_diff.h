#pragma once

// Two images compared pixel by pixel: both are padded to one common size (the
// larger width and height, the image in the top-left corner, transparent black
// around it), and every pixel's colour channels are compared as premultiplied
// RGBA, so alpha acts through the colours. The difference is an opaque image of
// the per-channel differences, painted as a heat map, with the figures the
// toolbar shows. Decoding uses Qt's image readers (QtGui), which is why this
// lives with the views; pixelDiff itself is plain computation on byte arrays.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace kestrany {

// Above this many pixels (4096 × 4096) nothing is compared: it bounds the
// worker's memory (three buffers of four bytes a pixel).
inline constexpr qint64 kMaxPixelDiffPixels = 16'777'216;

// The most a decoded image may take (16384 × 16384 at four bytes a pixel).
inline constexpr int kMaxDecodedImageMiB = 1024;

// RGBA buffers: width × height × 4 bytes, rows top to bottom, premultiplied.
struct ImageDiffInput {
    QByteArray left;
    QByteArray right;
    int width = 0;
    int height = 0;
    bool sizeMismatch = false;
};

struct ImageDiffResult {
    std::optional<QByteArray> diffRgba; // absent when the images were too large
    double rmse = 0;
    int maxDelta = 0;
    double percentDiffer = 0; // 0..100
    bool sizeMismatch = false;
};

struct ImageDiffOutcome {
    std::optional<QImage> diffImage;
    ImageDiffResult result;
};

// The comparison itself: per pixel the absolute red, green and blue
// differences (alpha is not compared; the difference pixel is opaque), the
// largest of them, and (dR² + dG² + dB²) / 3 into the RMSE. No tolerance.
ImageDiffResult pixelDiff(const ImageDiffInput& input);

// The image's premultiplied RGBA bytes padded to width × height (each at least
// the image's): unchanged when the size already matches.
QByteArray padImageRgba(const QImage& image, int width, int height);

// Decodes an image file's bytes; throws ImageDecodeError with the reader's
// message when it cannot.
QImage decodeImageBytes(const QByteArray& bytes);

// An image of the RGBA bytes (8 bits a channel, premultiplied as pixelDiff
// writes them: opaque).
QImage rgbaToImage(const QByteArray& rgba, int width, int height);

// Reads and decodes both files and compares them. Throws ImageDecodeError
// (also for a file that cannot be read). Safe on any thread.
ImageDiffOutcome computeImageDiff(const QString& leftPath, const QString& rightPath);
// The same for two decoded images.
ImageDiffOutcome computeImageDiff(const QImage& left, const QImage& right);

class ImageDecodeError : public std::runtime_error {
  public:
    explicit ImageDecodeError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Reads a whole file; throws ImageDecodeError naming the path on failure.
QByteArray readImageFile(const QString& path);

} // namespace kestrany
