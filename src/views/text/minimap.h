#pragma once

// The 64 px strip at the outer edge of a pane: the whole side scaled to the
// strip's height (change bands, each line as small blocks in its syntax
// colours, bookmarked lines), with a frame around the part the pane shows.
//
// The picture is rendered once into an image in a background worker from a
// copy of its inputs, and kept until those inputs or the strip's height
// change; scrolling repaints only the band colour, the kept image and the
// frame. Rows many times higher than the strip still get a 1 px band.
//
// Geometry: content height C = the sum of the view rows' heights (24 px per
// FoldRow, the line row height per LineRow); a content y maps to y × H / C on a
// strip H px high; a character column is 0.8 px wide, so 80 columns fit.

#include "text/text_view_model.h"
#include "views/text/side_colouring.h"

#include <QColor>
#include <QImage>
#include <QSet>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace kestrany {

struct AppPalette;

using SharedRows = std::shared_ptr<const DiffRows>;

inline constexpr int kMinimapWidth = 64;
inline constexpr double kMinimapColumnWidth = 0.8;
inline constexpr double kMinimapMinFrameHeight = 4.0;

// Mean ink of the top and bottom half of each printable character, 32 (blank)
// to 126 ("~"), each in 0..1.
struct GlyphDensity {
    float top = 0;
    float bottom = 0;
};
using GlyphDensityTable = std::array<GlyphDensity, 95>;
using SharedGlyphTable = std::shared_ptr<const GlyphDensityTable>;

// Renders each character in white "Courier New" at 60 px into a 44 × 80 cell of
// a black 440 × 800 image and averages the red channel of each half.
GlyphDensityTable buildGlyphDensityTable();

// The table measured once per process for "Courier New": returned at once when
// it is cached; otherwise null is returned and onReady runs on the UI thread
// once the one measurement in flight is done (every caller waits on the same
// one), unless context is gone by then. UI thread only.
SharedGlyphTable loadGlyphDensityTable(QObject* context,
                                       std::function<void(SharedGlyphTable)> onReady);
// How many measurements this process has made (at most one).
int glyphMeasurements();

// The viewport frame on the strip: top = offset / C × H clamped to 0..H;
// height = viewport / C × H, at least 4 px but never past the strip's bottom
// (near the very end of a long file the frame takes the space that is left).
// None when the viewport, the content or the strip has no height.
struct MinimapFrame {
    double top = 0;
    double height = 0;
};
std::optional<MinimapFrame> minimapFrame(double scrollOffset, double viewportHeight,
                                         double contentHeight, double stripHeight);

// The pane offset for a press at fraction of the strip's height: centres the
// viewport there, clamped to 0..maxScroll.
double minimapJumpOffset(double fraction, double contentHeight, double viewportHeight,
                         double maxScroll);

// Everything a render reads, copied, so it can run on a worker.
struct MinimapRenderInput {
    std::vector<ViewRow> viewRows;
    SharedRows rows;
    bool isLeft = true;
    double lineRowHeight = 20;
    SharedHighlights spans;
    std::shared_ptr<const QSet<int>> bookmarks; // this side's bookmarked lines
    SharedGlyphTable glyphs;                    // null: colour runs instead of glyph shapes
    QColor band;
    QColor mutedText;
    QColor moved;
    QColor modified;
    QColor text;
    int height = 0;
    // Each view row's height while long lines wrap; empty: lineRowHeight per
    // line row and the fold height per fold row.
    std::vector<double> viewRowHeights;
};

// The strip's picture, kMinimapWidth × height logical pixels; a null image when
// the height or the content height is 0. Pure; any thread.
QImage renderMinimap(const MinimapRenderInput& input);

// Paints the strip: the band colour, the image at the top left, then the frame
// (surface at 25 %, a 1 px accent stroke at 80 % inside it).
void paintMinimapViewport(QPainter& painter, const QSizeF& size, const AppPalette& palette,
                          const QImage& image, double contentHeight, double scrollOffset,
                          double viewportHeight);

class Minimap : public QWidget {
    Q_OBJECT
  public:
    // A strip of one side; onJump receives the pane offset to scroll to.
    Minimap(bool isLeft, std::function<void(double offset)> onJump, QWidget* parent = nullptr);
    ~Minimap() override;

    // The view calls this whenever its rows, folds, font size, spans or
    // bookmarks may have changed; inputs equal to the last ones keep the image.
    void setContent(const TextViewModel& model, SharedRows rows, SharedHighlights spans,
                    std::shared_ptr<const QSet<int>> bookmarks);
    // On every scroll of the pane: moves only the frame.
    void setScroll(double offset, double viewportHeight, double maxScroll);

    bool isLeft() const { return isLeft_; }
    const QImage& image() const { return image_; }
    double contentHeight() const { return contentHeight_; }
    std::optional<MinimapFrame> frame() const;
    // Renders started, for tests: scrolling must start none.
    int rendersStarted() const { return rendersStarted_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void markStale();
    void scheduleRender();
    void startRender();
    void jumpTo(double y);

    bool isLeft_;
    std::function<void(double)> onJump_;
    std::vector<ViewRow> viewRows_;
    SharedRows rows_;
    SharedHighlights spans_;
    std::shared_ptr<const QSet<int>> bookmarks_;
    SharedGlyphTable glyphs_;
    double lineRowHeight_ = 0;
    int wrapColumns_ = 0;
    std::vector<double> viewRowHeights_; // while wrapping, else empty
    double contentHeight_ = 0;
    double offset_ = 0;
    double viewport_ = 0;
    double maxScroll_ = 0;
    QImage image_;
    bool renderScheduled_ = false;
    quint64 renderGeneration_ = 0;
    int rendersStarted_ = 0;
};

} // namespace kestrany
