#pragma once

// Outlines as plain values: a glyph's contours (CFF and TrueType programs), and
// later the content interpreter's paths. QtCore only, so nothing below the
// views needs Qt Gui; the page painter turns a PdfPath into its own path type.

#include <vector>

namespace kestrany {

struct PathSegment {
    enum class Kind { moveTo, lineTo, quadTo, cubicTo, closePath };
    Kind kind = Kind::closePath;
    // moveTo and lineTo: the point in (x1, y1). quadTo: the control point in
    // (x1, y1) and the end in (x2, y2). cubicTo: the controls in (x1, y1) and
    // (x2, y2), the end in (x3, y3). Unused fields stay 0, so equality by all
    // fields is equality by the kind's fields.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;

    static PathSegment moveTo(double x, double y) { return {Kind::moveTo, x, y}; }
    static PathSegment lineTo(double x, double y) { return {Kind::lineTo, x, y}; }
    static PathSegment quadTo(double cx, double cy, double x, double y) {
        return {Kind::quadTo, cx, cy, x, y};
    }
    static PathSegment cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
        return {Kind::cubicTo, c1x, c1y, c2x, c2y, x, y};
    }
    static PathSegment closePath() { return {}; }

    friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

struct PdfPath {
    std::vector<PathSegment> segments;

    void moveTo(double x, double y) { segments.push_back(PathSegment::moveTo(x, y)); }
    void lineTo(double x, double y) { segments.push_back(PathSegment::lineTo(x, y)); }
    void quadTo(double cx, double cy, double x, double y) {
        segments.push_back(PathSegment::quadTo(cx, cy, x, y));
    }
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
        segments.push_back(PathSegment::cubicTo(c1x, c1y, c2x, c2y, x, y));
    }
    void closePath() { segments.push_back(PathSegment::closePath()); }
    bool isEmpty() const { return segments.empty(); }

    friend bool operator==(const PdfPath&, const PdfPath&) = default;
};

// An affine map a, b, c, d, e, f: (x, y) goes to (a·x + c·y + e, b·x + d·y + f).
struct PdfMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    double mapX(double x, double y) const { return a * x + c * y + e; }
    double mapY(double x, double y) const { return b * x + d * y + f; }
    friend bool operator==(const PdfMatrix&, const PdfMatrix&) = default;
};

} // namespace kestrany
