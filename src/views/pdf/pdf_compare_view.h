#pragma once

// The PDF compare view: the toolbar over the body, which shows one
// PdfCompareResult either as the text diff of the extracted blocks (the
// side-by-side TextDiffView, read only) or as the rendered pages.
//
// The rendered presentation is built by a factory the owner hands in; without
// one the view has the text presentation only and its toolbar leaves out the
// rendered | text switch and the rendered tools. A rendered body that cannot
// open or render a document calls onPdfError, which switches the view once to
// text with a banner saying so.
//
// A side that could not be opened as a PDF compares as a document without
// text; a banner above the body names that side and the reader's failure, so
// that an empty side is never mistaken for an empty document.
//
// When a side's text came out garbled, a warning names the files after the
// first frame that shows the result.
//
// The view keeps the page pairs that hold changes and the current one; the
// toolbar's arrows and, in the rendered presentation, F7 and Shift+F7 step
// through them (in text mode F7 belongs to the text view). UI thread only.

#include "diff/diff_types.h"
#include "pdf/text/pdf_text_compare.h"
#include "views/host/page_host.h"
#include "views/pdf/pdf_differing_pages.h"
#include "views/pdf/pdf_garbled_dialog.h"
#include "views/pdf/pdf_view_modes.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;

namespace kestrany {

class PdfCompareToolbar;
class TextDiffView;
class TextModeBanner;

using SharedPdfCompareResult = std::shared_ptr<const PdfCompareResult>;

class PdfCompareView : public QWidget {
    Q_OBJECT
  public:
    // Builds the rendered presentation of the view, as a child of parent; it
    // reads the view's paths, result and modes and follows inputsChanged.
    using RenderedBodyFactory = std::function<QWidget*(PdfCompareView& view, QWidget* parent)>;

    // The host (settings) is not owned and outlives the view.
    PdfCompareView(PageHost& host, std::function<void(const DiffOptions&)> onOptionsChanged,
                   RenderedBodyFactory renderedBody = {}, QWidget* parent = nullptr);
    ~PdfCompareView() override;

    // The same paths and the same result object change nothing but the
    // options; anything else reads the result anew (page pairs, the current
    // pair back to the first). The modes persist.
    void setInputs(const QString& leftPath, const QString& rightPath, SharedPdfCompareResult result,
                   const DiffOptions& options);
    const QString& leftPath() const { return leftPath_; }
    const QString& rightPath() const { return rightPath_; }
    const SharedPdfCompareResult& result() const { return result_; }
    const DiffOptions& options() const { return options_; }

    const std::vector<PdfPagePair>& differingPages() const { return differingPages_; }
    int currentPair() const { return currentPair_; }
    void nextDifference();
    void previousDifference();

    bool hasRenderedBody() const { return renderedBody_ != nullptr; }
    PdfViewMode viewMode() const { return viewMode_; }
    PdfContentMode contentMode() const { return contentMode_; }
    bool outlineShown() const { return outlineShown_; }
    bool renderFallback() const { return renderFallback_; }
    void setViewMode(PdfViewMode mode);
    // Rendered is only taken when the view has a rendered body.
    void setContentMode(PdfContentMode mode);
    void toggleOutline();
    // A document could not be opened or a page not rendered by the reader.
    void onPdfError(const QString& error);

    PdfCompareToolbar* toolbar() const { return toolbar_; }
    TextDiffView* textView() const { return textView_; }
    TextModeBanner* fallbackBanner() const { return fallbackBanner_; }
    TextModeBanner* unreadableBanner() const { return unreadableBanner_; }
    QWidget* renderedBody() const { return renderedBody_; }
    // The warning about garbled text, while it is open.
    PdfGarbledTextDialog* garbledDialog() const { return garbledDialog_; }
    QWidget* shownBody() const;

  Q_SIGNALS:
    // After new inputs, a new current pair or a change of mode.
    void inputsChanged();
    // The current pair changed; the rendered body scrolls to it.
    void currentPairChanged(int pair);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyState();
    void applyTexts();
    void updateTextView();
    // After the next frame, when a side of the result is garbled.
    void scheduleGarbledDialog();
    void showGarbledDialog();

    PageHost& host_;
    std::function<void(const DiffOptions&)> onOptionsChanged_;
    QString leftPath_;
    QString rightPath_;
    SharedPdfCompareResult result_;
    std::shared_ptr<const DiffRows> rows_;
    DiffOptions options_;
    std::vector<PdfPagePair> differingPages_;
    int currentPair_ = -1;
    PdfViewMode viewMode_ = PdfViewMode::pan;
    PdfContentMode contentMode_ = PdfContentMode::text;
    bool outlineShown_ = false;
    bool renderFallback_ = false;

    PdfCompareToolbar* toolbar_ = nullptr;
    TextModeBanner* unreadableBanner_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* textBody_ = nullptr;
    TextModeBanner* fallbackBanner_ = nullptr;
    TextDiffView* textView_ = nullptr;
    QWidget* renderedBody_ = nullptr;
    QPointer<PdfGarbledTextDialog> garbledDialog_;
};

} // namespace kestrany
