#pragma once

// The rendered presentation of the PDF compare view: the two page columns
// side by side (each over its page bar), the bookmark panels when shown, and
// a divider between the sides.
//
// It reads its view's result once per result: the changed lines boxed on
// both columns, the scroll anchors, the page counts and outlines. The two
// columns scroll together through the anchors (a guard keeps the moved
// column's echo from scrolling back); each page bar shows the page at the top
// of its column, takes a typed page number, and zooms its column. When the
// view's current page pair changes (F7, the toolbar's arrows) the left column
// jumps to the pair's left page and the right one follows.
//
//   PdfComparePage page(tab, host, parent, pool, pdfRenderedBodyFactory());
//
// UI thread only.

#include "views/pdf/pdf_compare_view.h"
#include "views/pdf/pdf_page_geometry.h"

#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QThreadPool;

namespace kestrany {

class PdfOutlinePanel;
class PdfPageColumn;
class PdfPageView;
class PdfViewportController;

// One side's bar under its column: "Page", the page field, "/ count", and
// the zoom out, fit width and zoom in buttons.
class PdfPageBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 28;

    PdfPageBar(PdfViewportController* controller, QWidget* parent = nullptr);
    void setPageCount(int count);
    // Shown unless the field has the focus (what is typed stays).
    void setCurrentPage(int page);
    int currentPage() const { return current_; }
    QLineEdit* field() const { return field_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void submit();

    PdfViewportController* controller_;
    QLineEdit* field_;
    QLabel* count_;
    int pageCount_ = 0;
    int current_ = 1;
};

class PdfRenderedBody : public QWidget {
    Q_OBJECT
  public:
    PdfRenderedBody(PdfCompareView& view, QWidget* parent = nullptr, QThreadPool* pool = nullptr);
    ~PdfRenderedBody() override;

    PdfViewportController* leftController() const { return left_.controller; }
    PdfViewportController* rightController() const { return right_.controller; }
    PdfPageView* leftView() const { return left_.view; }
    PdfPageView* rightView() const { return right_.view; }
    PdfPageBar* leftBar() const { return left_.bar; }
    PdfPageBar* rightBar() const { return right_.bar; }
    PdfOutlinePanel* leftOutline() const { return left_.outline; }
    PdfOutlinePanel* rightOutline() const { return right_.outline; }
    const std::vector<ScrollAnchor>& anchors() const { return anchors_; }
    const PdfChangeBoxes& changeBoxes() const { return boxes_; }
    int leftPageNumber() const { return left_.pageNumber; }
    int rightPageNumber() const { return right_.pageNumber; }

    // From one side to the other through the anchors.
    void syncScroll(bool fromLeft);
    void updatePageNumber(bool fromLeft);
    void scrollToPair(int pair);

  private:
    struct Side {
        PdfViewportController* controller = nullptr;
        PdfPageView* view = nullptr;
        PdfPageColumn* column = nullptr;
        PdfPageBar* bar = nullptr;
        PdfOutlinePanel* outline = nullptr;
        int pageNumber = 1;
    };
    void readView();
    void buildSide(Side& side, bool left, QThreadPool* pool);

    PdfCompareView& view_;
    Side left_;
    Side right_;
    bool syncing_ = false;
    std::vector<ScrollAnchor> anchors_;
    PdfChangeBoxes boxes_;
    QString leftPath_;
    QString rightPath_;
    SharedPdfCompareResult result_;
    PdfContentMode lastMode_ = PdfContentMode::rendered;
};

// The compare view's factory for this presentation.
PdfCompareView::RenderedBodyFactory pdfRenderedBodyFactory(QThreadPool* pool = nullptr);

} // namespace kestrany
