#pragma once

// One PDF file as a vertical column of rendered pages under the pan and zoom
// of a PdfViewportController, with the comparison's changed lines boxed.
//
// Pages are laid out at their point size (8 units above the first page and
// between pages, each centred in the widest page's width) and drawn through
// the controller's offset and zoom. Only the pages of the render band are
// rendered (from one viewport height above the visible area to two below),
// on the render pool by a PdfPageRenderer at the zoom's pixel density; the UI
// thread only draws the finished images, scaled while a sharper one is on
// its way. A page in progress shows "Rendering…", a failed one "Could not
// render this page"; a file that does not open shows "Could not load PDF: "
// and the failure instead of the column.
//
// In pan mode a drag moves the pages; in select mode it selects text from
// the glyph nearest the press to the one nearest the pointer, and Ctrl+C
// copies it. Ctrl+wheel zooms about the pointer, Shift+wheel scrolls across.
// UI thread only.

#include "pdf/text/pdf_text_blocks.h"
#include "views/pdf/pdf_page_geometry.h"
#include "views/pdf/pdf_page_renderer.h"
#include "views/pdf/pdf_view_modes.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace kestrany {

class PdfViewportController;

struct SelectableGlyph {
    QString text; // one character, or a whole line without character boxes
    QRectF rect;  // content units: the page rectangle moved by the page's left and top
    int pageIndex = 0;
};

class PdfPageView : public QWidget {
    Q_OBJECT
  public:
    // A failure of the reader while opening or rendering (not of the file system).
    using ErrorCallback = std::function<void(const QString& error)>;

    PdfPageView(PdfViewportController* controller, ErrorCallback onPdfError,
                QWidget* parent = nullptr, QThreadPool* pool = nullptr);
    ~PdfPageView() override;

    struct Inputs {
        QString path;
        std::vector<PdfPageSize> pageSizes;
        int pageCount = 0;
        PdfPageBoxes highlights;
        PdfViewMode viewMode = PdfViewMode::pan;
    };
    // Another path drops every page and the selection and opens the new file;
    // the same path with other sizes or count lays the column out again;
    // leaving select mode clears the selection.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }
    void setController(PdfViewportController* controller);
    PdfViewportController* controller() const { return controller_; }
    PdfPageRenderer& renderer() { return *renderer_; }

    void layoutPageColumn();
    // Starts the renders the band needs (and drops images far from it).
    void renderVisiblePages();
    // The band at the controller's position: pages meeting the page units
    // from (top − span) to (top + 2 span), where top is the content position
    // at the viewport's top and span the viewport height in page units.
    std::vector<int> pagesInBand() const;

    // Selection.
    const std::vector<SelectableGlyph>& glyphs() const { return glyphs_; }
    void buildGlyphs();
    int nearestGlyph(QPointF contentPoint) const;
    void selectGlyphs(int start, int end);
    void clearPageSelection();
    QString selectedText() const;
    const PdfPageBoxes& selectionRects() const { return selectionRects_; }
    bool hasSelection() const { return selectionStart_.has_value(); }

    // The page's left edge in the column (page units).
    double pageLeft(int page) const;
    QString statusTextOf(int page) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void onViewportChanged();
    void reportViewport();
    void updateSelectionRects();
    void updateCursor();
    void paintPage(QPainter& painter, int page, const QRectF& box) const;

    QPointer<PdfViewportController> controller_;
    ErrorCallback onPdfError_;
    PdfPageRenderer* renderer_;
    Inputs inputs_;
    bool hasInputs_ = false;
    double lastWidth_ = -1, lastHeight_ = -1;
    std::vector<SelectableGlyph> glyphs_;
    std::optional<int> glyphStamp_;
    std::optional<int> selectionStart_, selectionEnd_;
    PdfPageBoxes selectionRects_;
    bool dragging_ = false;
    QPointF lastDrag_;
};

} // namespace kestrany
