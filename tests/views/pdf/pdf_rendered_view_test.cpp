/*
 * Tests the rendered side of the comparison from the arithmetic up: page geometry, scroll anchors,
 * change boxes, the viewport controller and the outline rows, then the page renderer, a single
 * page view and finally the two-column body. The later tests write small PDFs into a temporary
 * directory and render them on a thread pool, so they wait for results with
 * QTRY_VERIFY_WITH_TIMEOUT before reading them. The fixtures own that pool and, on teardown,
 * delete the view, wait for its jobs and then run the events still posted. Page indices are
 * zero-based, while the page numbers shown to the user start at 1.
 */
#include "views/pdf/pdf_rendered_body.h"

#include "pdf/pdf_builder.h"
#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "views/host/memory_page_host.h"
#include "views/pdf/pdf_outline_panel.h"
#include "views/pdf/pdf_page_column.h"
#include "views/pdf/pdf_page_geometry.h"
#include "views/pdf/pdf_page_renderer.h"
#include "views/pdf/pdf_page_view.h"
#include "views/pdf/pdf_toolbar_controls.h"
#include "views/pdf/pdf_viewport_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::TempDir;

// n pages of 200 × 100 with the given content each, Helvetica as /F1.
QByteArray pagesDocument(const std::vector<QByteArray>& contents) {
    // Objects 1 to 3 are the catalog, the page tree and the font; page i is object 4 + 2i and its
    // content 5 + 2i. With two pages that gives pages 4 and 6, contents 5 and 7, and a /Size of 8,
    // one above the highest number. The /Kids list and the loop below must follow the same
    // numbering.
    kestrany::testing::PdfBuilder pdf;
    const int n = int(contents.size());
    QByteArray kids;
    for (int i = 0; i < n; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>");
    pdf.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < n; ++i) {
        pdf.object(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " +
                                  QByteArray::number(5 + 2 * i) +
                                  " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        pdf.stream(5 + 2 * i, "", contents[size_t(i)]);
    }
    // The cross-reference table holds the byte offsets of the objects, so it is made after all of
    // them are written.
    pdf.startxref(
        pdf.xrefTableOfAll("<< /Root 1 0 R /Size " + QByteArray::number(4 + 2 * n) + " >>"));
    return pdf.bytes;
}

// The default size equals the MediaBox that pagesDocument() writes, so layout and file agree
// unless a test passes another size.
std::vector<PdfPageSize> sizes(int n, PdfPageSize size = {200, 100}) {
    return std::vector<PdfPageSize>(size_t(n), size);
}

TEST(PdfPageGeometry, PageTopsContentHeightAndWidth) {
    // There are 8 units above the first page and after each page: 8, then 8 + 792 + 8 = 808, then
    // 1608. The height ends with a gap as well: 1608 + 792 + 8 = 2408.
    EXPECT_EQ(pageTopsOf(sizes(3, {612, 792}), 3), (std::vector<double>{8, 808, 1608}));
    EXPECT_EQ(contentHeightOf(sizes(3, {612, 792}), 3), 2408);
    EXPECT_EQ(widestPageWidth(sizes(3, {612, 792}), 3), 612);
    // The third page has no size: 595 × 842.
    EXPECT_EQ(pageTopsOf(sizes(2, {612, 792}), 3), (std::vector<double>{8, 808, 1608}));
    EXPECT_EQ(contentHeightOf(sizes(2, {612, 792}), 3), 1608 + 842 + 8);
    // A width of zero counts as no size, so the default of 595 applies.
    EXPECT_EQ(widestPageWidth({{0, 10}}, 1), 595);
    EXPECT_EQ(contentHeightOf({}, 3), 3 * 850 + 8);
}

TEST(PdfPageGeometry, PageNumberAtOffset) {
    struct Case {
        std::vector<PdfPageSize> sizes;
        int count;
        double y;
        int page;
    };
    // Without sizes a page takes 842 + 8 = 850 units, so page 2 begins at 850. With sizes the
    // change comes at 800, which is 8 before the top of page 2 at 808: the gap above a page
    // belongs to it. Offsets outside are held to the first and last page, and with two sizes for
    // five pages the last is the second.
    const std::vector<Case> cases = {
        {{}, 3, 849, 1},
        {{}, 3, 850, 2},
        {{}, 3, 99999, 3},
        {sizes(2, {612, 792}), 2, 799, 1},
        {sizes(2, {612, 792}), 2, 800, 2},
        {sizes(2, {612, 792}), 2, 5000, 2},
        {sizes(2, {612, 792}), 5, 5000, 2},
        {sizes(2, {612, 792}), 2, -10, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pageNumberAtOffset(c.sizes, c.count, c.y), c.page) << "y " << c.y;
}

PdfTextLine lineOn(int page, double top) {
    PdfTextLine line;
    line.pageIndex = page;
    // The box is 100 wide and 20 high, which the highlight test below relies on.
    line.bounds = {10, top, 110, top + 20};
    line.text = QStringLiteral("x");
    return line;
}

TEST(PdfScrollAnchors, WithoutHunksBothColumnsMoveTogether) {
    PdfCompareResult result;
    result.leftPageCount = result.rightPageCount = 2;
    const auto anchors = computeScrollAnchors(result);
    // (0, 0) and the two ends, which are the same.
    EXPECT_EQ(anchors.front(), (ScrollAnchor{0, 0}));
    EXPECT_EQ(mapLeftOffsetToRight(anchors, 400), 400);
    // A single anchor gives no stretch to interpolate over, so the offset passes through
    // unchanged.
    EXPECT_EQ(mapLeftOffsetToRight({{0, 0}}, 321), 321);
}

TEST(PdfScrollAnchors, AHunkOnTheSecondPagesAnchorsTheirTops) {
    PdfCompareResult result;
    result.leftPageCount = result.rightPageCount = 3;
    // Pages of different height put the second pages at different tops: 808 on the left, 8 + 500 +
    // 8 = 516 on the right. The ends are 2408 and 3 × 508 + 8 = 1532. The tops of the lines, 50
    // and 60, have no part in the anchors.
    result.leftPageSizes = sizes(3, {612, 792});
    result.rightPageSizes = sizes(3, {612, 500});
    PdfDiffHunk hunk;
    hunk.leftLines = {lineOn(1, 50)};
    hunk.rightLines = {lineOn(1, 60)};
    result.hunks = {hunk, hunk}; // the same page pair once
    const auto anchors = computeScrollAnchors(result);
    EXPECT_EQ(anchors, (std::vector<ScrollAnchor>{{0, 0}, {808, 516}, {2408, 1532}}));
    EXPECT_EQ(mapLeftOffsetToRight(anchors, 808), 516);
    // Halfway to the anchor on the left, 404 of 808, is halfway on the right, 258 of 516. Past the
    // last anchor the result stays at the end, as the next check shows.
    EXPECT_DOUBLE_EQ(mapLeftOffsetToRight(anchors, 404), 258);
    EXPECT_EQ(mapLeftOffsetToRight(anchors, 9999), 1532);
    EXPECT_EQ(mapRightOffsetToLeft(anchors, 516), 808);
}

TEST(PdfScrollAnchors, RightToLeftSearchesTheRightPositionsInOrder) {
    // The right positions go down between the second and third anchors.
    const std::vector<ScrollAnchor> anchors = {{0, 0}, {100, 500}, {200, 300}, {400, 600}};
    // Over the right order (0, 300, 500, 600): 400 lies between 300 → 200
    // and 500 → 100.
    EXPECT_DOUBLE_EQ(mapRightOffsetToLeft(anchors, 400), 150);
    // 550 is halfway between 500 → 100 and 600 → 400, which gives 250. Searching the anchors in
    // their given order would go wrong, as 500 comes before 300 there.
    EXPECT_DOUBLE_EQ(mapRightOffsetToLeft(anchors, 550), 250);
}

TEST(PdfChangeBoxes, LinesFlaggedUnchangedAreLeftOut) {
    PdfDiffHunk hunk;
    hunk.leftLines = {lineOn(0, 10), lineOn(0, 40), lineOn(2, 70)};
    hunk.leftChanged = {true, false}; // the third has no flag: changed
    hunk.rightLines = {lineOn(1, 10)};
    hunk.rightChanged = {false};
    const PdfChangeBoxes boxes = buildHighlightBoxes({hunk});
    ASSERT_EQ(boxes.left.value(0).size(), 1u);
    // Bounds are stored as edges, a QRectF as origin and size: 10, 10, 110, 30 becomes 10, 10 with
    // 100 × 20.
    EXPECT_EQ(boxes.left.value(0)[0], QRectF(10, 10, 100, 20));
    EXPECT_EQ(boxes.left.value(2).size(), 1u);
    // A page whose lines are all unchanged gets no entry at all, not an empty list.
    EXPECT_TRUE(boxes.right.isEmpty());
}

TEST(PdfViewportController, ZoomsAboutAPointWithinItsLimits) {
    PdfViewportController c;
    c.contentWidth = 1000;
    c.contentHeight = 5000;
    c.setViewport(500, 400);
    // The offset is where the content's origin lies in the viewport, so it is negative once
    // scrolled: the view starts at 100 across and 1000 down the content.
    c.setOffset({-100, -1000});
    const QPointF centre(250, 200);
    // The content point under the middle of the viewport is noted first; zooming must leave that
    // point where it is on screen.
    const QPointF under = c.toContent(centre);
    for (int i = 0; i < 3; ++i)
        c.zoomIn();
    // Each step multiplies by 1.2, and 1.2 × 1.2 × 1.2 = 1.728. Zooming by hand also ends
    // fit-width mode.
    EXPECT_NEAR(c.zoom(), 1.728, 1e-9);
    EXPECT_FALSE(c.fitWidth());
    EXPECT_NEAR(c.toContent(centre).x(), under.x(), 1e-9);
    EXPECT_NEAR(c.toContent(centre).y(), under.y(), 1e-9);
    c.zoomAround(100);
    EXPECT_EQ(c.zoom(), 8.0);
    c.setFitZoom(0.5); // not followed outside fit-width mode
    EXPECT_EQ(c.zoom(), 8.0);
    // The 0.5 handed in above was kept though not applied, and is taken up now. From here on a new
    // fit zoom is followed at once.
    c.fitToWidth();
    EXPECT_EQ(c.zoom(), 0.5);
    c.setFitZoom(0.4);
    EXPECT_EQ(c.zoom(), 0.4);
}

TEST(PdfViewportController, NarrowContentIsCentredAndScrollingIsClamped) {
    PdfViewportController c;
    c.contentWidth = 200;
    c.contentHeight = 1000;
    c.setViewport(400, 300);
    QSignalSpy changed(&c, &PdfViewportController::changed);
    // The content is narrower than the viewport, so its place is fixed by (400 - 200) / 2 = 100.
    c.panBy({-500, 0});
    EXPECT_EQ(c.offset().x(), 100); // centred whatever the pan
    c.scrollToContentY(5000);
    // The lowest offset puts the content's end at the viewport's bottom: 300 - 1000 = -700, which
    // is a content offset of 700.
    EXPECT_EQ(c.offset().y(), 300 - 1000);
    EXPECT_EQ(c.contentOffsetY(), 700);
    const qsizetype before = changed.count();
    c.scrollToContentY(5000); // no change, no notification
    EXPECT_EQ(changed.count(), before);
    c.pageTops = {8, 500};
    c.jumpToPage(1);
    // A jump stops 8 units above the page's top, 500 - 8, so the gap stays in view. With two tops,
    // index 2 is already outside.
    EXPECT_EQ(c.contentOffsetY(), 492);
    c.jumpToPage(2); // outside: nothing
    EXPECT_EQ(c.contentOffsetY(), 492);
}

TEST(PdfOutlineRows, TopLevelOpenDeeperClosedUntilToggled) {
    PdfOutlineEntry grandchild{QStringLiteral("c"), 2, {}};
    PdfOutlineEntry child{QStringLiteral("b"), 1, {grandchild}};
    std::vector<PdfOutlineEntry> entries{{QStringLiteral("a"), std::nullopt, {child}}};
    PdfOutlinePanel panel({});
    panel.setEntries(entries);
    auto rows = panel.rows();
    // The top entry is open and shows its child, but the child is closed, so the grandchild has no
    // row. Opening the child makes three rows; closing the top entry hides everything beneath it,
    // including the child that is still open.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].depth, 1);
    EXPECT_FALSE(panel.isExpanded(rows[1].entry, 1));
    panel.toggle(rows[1].entry, 1);
    EXPECT_EQ(panel.rows().size(), 3u);
    panel.toggle(panel.rows()[0].entry, 0);
    EXPECT_EQ(panel.rows().size(), 1u);
}

TEST(PdfPageRenderer, RunsAtMostItsPoolsThreadsInTheWantedOrder) {
    TempDir temp;
    std::vector<QByteArray> contents;
    for (int i = 0; i < 10; ++i)
        contents.push_back("BT /F1 30 Tf 10 40 Td (P" + QByteArray::number(i) + ") Tj ET");
    QThreadPool pool;
    // The limit on renders in flight is taken from the pool, so it has to be set before the checks
    // that expect two.
    pool.setMaxThreadCount(2);
    PdfPageRenderer renderer(&pool);
    renderer.open(temp.write(QStringLiteral("ten.pdf"), pagesDocument(contents)));
    QTRY_VERIFY_WITH_TIMEOUT(renderer.isOpen(), 20000);
    ASSERT_EQ(renderer.maxInFlight(), 2);

    // Both threads held: the first two wanted pages start, nothing else.
    QSemaphore gate;
    pool.start([&gate] { gate.acquire(); });
    pool.start([&gate] { gate.acquire(); });
    QSet<int> all;
    for (int i = 0; i < 10; ++i)
        all.insert(i);
    renderer.wantPages({5, 6, 4, 7, 3}, all, 1);
    // A render counts as started once it is handed to the pool; both threads are still blocked by
    // the gate, so neither page has been drawn. Pages 5 and 6 go first because they lead the
    // wanted order, not because of their numbers.
    EXPECT_EQ(renderer.rendersStarted(), 2);
    EXPECT_TRUE(renderer.inProgress(5));
    EXPECT_TRUE(renderer.inProgress(6));
    // The band moves on before they end: only the new band's pages follow.
    renderer.wantPages({9, 8}, all, 1);
    // Pages 5 and 6 can't be called back and run to their end; the places they free go to 9 and 8.
    // That makes four renders, and 4, 7 and 3 are not among them.
    gate.release(2);
    QTRY_VERIFY_WITH_TIMEOUT(renderer.page(9) && renderer.page(8), 20000);
    // Waits for the jobs and then delivers what they posted to this thread, so that a render
    // wrongly started late would be in the count.
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(renderer.rendersStarted(), 4);
    EXPECT_FALSE(renderer.page(4));
    EXPECT_FALSE(renderer.page(3));
    EXPECT_FALSE(renderer.page(7));
    // A page is not rendered again at the same scale, but far from it.
    renderer.wantPages({9}, all, 1.1);
    EXPECT_EQ(renderer.rendersStarted(), 4);
    renderer.wantPages({9}, all, 3);
    EXPECT_EQ(renderer.rendersStarted(), 5);
    // The last render is still under way, and must end while the renderer and its file exist.
    pool.waitForDone();
}

TEST(PdfPageRenderer, TheScaleIsCappedByThePagesPixels) {
    EXPECT_EQ(PdfPageRenderer::cappedScale(2, 612, 792), 2);
    // A page of 1e6 × 1e6 units has an area of 1e12, so the scale squared times 1e12 is its number
    // of pixels. The factor 1.0001 allows for rounding at the limit.
    const double huge = PdfPageRenderer::cappedScale(2, 1e6, 1e6);
    EXPECT_GT(huge, 0);
    EXPECT_LE(huge * huge * 1e12, PdfPageRenderer::kMaxPagePixels * 1.0001);
    const double a4 = PdfPageRenderer::cappedScale(16, 595, 842);
    EXPECT_LE(a4 * a4 * 595 * 842, PdfPageRenderer::kMaxPagePixels * 1.0001);
}

TEST(PdfPageRenderer, ImagesBeyondTheBudgetGoFromPagesOutsideTheBand) {
    TempDir temp;
    QThreadPool pool;
    PdfPageRenderer renderer(&pool);
    renderer.open(temp.write(QStringLiteral("six.pdf"), pagesDocument(std::vector<QByteArray>(6))));
    QTRY_VERIFY_WITH_TIMEOUT(renderer.isOpen(), 20000);
    const QSet<int> all{0, 1, 2, 3, 4, 5};
    // The arguments are the wanted pages in order, the set of pages whose images may be kept, and
    // the scale.
    renderer.wantPages({0, 1, 2, 3, 4, 5}, all, 2);
    for (int i = 0; i < 6; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(renderer.page(i) && !renderer.page(i)->image.isNull(), 20000);
    // A 200 × 100 page at 2 pixels a unit: 400 × 200 × 4 bytes.
    const qint64 page = 400 * 200 * 4;
    EXPECT_EQ(renderer.imageBytes(), 6 * page);
    // The new budget is checked after the next wantPages(). All six pages are in the kept set, so
    // it is the budget that pushes images out, and the two wanted pages must not be among them.
    renderer.setMemoryBudget(3 * page);
    renderer.wantPages({4, 5}, all, 2);
    EXPECT_LE(renderer.imageBytes(), 3 * page);
    EXPECT_FALSE(renderer.page(4)->image.isNull());
    EXPECT_FALSE(renderer.page(5)->image.isNull());
    // Outside the kept set they go whatever the budget.
    renderer.setMemoryBudget(100 * page);
    // Now the budget has room to spare and the kept set alone decides: just the image of page 5 is
    // left.
    renderer.wantPages({5}, {5}, 2);
    EXPECT_EQ(renderer.imageBytes(), page);
    pool.waitForDone();
}

// A page view over a file of its own, in a shown window.
class PdfPageViewTest : public ::testing::Test {
  protected:
    PdfPageViewTest() {
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        pool.setMaxThreadCount(2);
        // The view gets a pool of the fixture's own, which the destructor can wait for without
        // depending on other work.
        view = new PdfPageView(
            &controller, [this](const QString& e) { errors.append(e); }, &root, &pool);
        layout->addWidget(view);
        // Without margins the view fills the 400 × 300 window, so a page 200 wide fits the width
        // at zoom 2. The band tests reckon with these numbers.
        root.resize(400, 300);
        root.show();
    }
    ~PdfPageViewTest() override {
        // The order matters: the view goes first so that it starts no more jobs, then the running
        // ones end, then their posted events are handled while the fixture's members still exist.
        delete view;
        pool.waitForDone();
        QCoreApplication::processEvents();
    }

    // The page count and sizes come from the caller and not from the file, as they would from a
    // comparison. A test can therefore claim more pages than the file has.
    void open(const QString& path, int pages, PdfPageSize size = {200, 100}) {
        PdfPageView::Inputs inputs;
        inputs.path = path;
        inputs.pageCount = pages;
        inputs.pageSizes = sizes(pages, size);
        view->setInputs(inputs);
    }

    QWidget root;
    QThreadPool pool;
    PdfViewportController controller;
    PdfPageView* view = nullptr;
    QStringList errors;
    TempDir temp;
};

TEST_F(PdfPageViewTest, TheBandIsOneViewportAboveAndTwoBelow) {
    // Pages of height 92: tops 8, 108, 208, …
    std::vector<QByteArray> contents(20, QByteArray());
    // The layout follows the given height of 92, not the file's 100, so that the tops lie a round
    // 100 apart: 92 plus the gap of 8.
    open(temp.write(QStringLiteral("many.pdf"), pagesDocument(contents)), 20, {200, 92});
    ASSERT_TRUE(controller.ready());
    controller.zoomAround(2);
    // Viewport height 300 at zoom 2: span 150; top 500 after scrolling.
    controller.scrollToContentY(500);
    ASSERT_DOUBLE_EQ(controller.contentOffsetY(), 500);
    // Pages meeting 350 .. 800: tops 308 (to 400) … 708 (to 800), and 808 not.
    EXPECT_EQ(view->pagesInBand(), (std::vector<int>{3, 4, 5, 6, 7}));
}

TEST_F(PdfPageViewTest, RendersTheBandBoundedAndDropsFarImages) {
    std::vector<QByteArray> contents;
    for (int i = 0; i < 60; ++i)
        contents.push_back("BT /F1 30 Tf 10 40 Td (Page " + QByteArray::number(i) + ") Tj ET");
    open(temp.write(QStringLiteral("long.pdf"), pagesDocument(contents)), 60);
    PdfPageRenderer& renderer = view->renderer();
    QTRY_VERIFY_WITH_TIMEOUT(renderer.page(0) && !renderer.page(0)->image.isNull(), 20000);
    // Fit width: zoom 2, a page is 200 high on screen, the band is 3 pages.
    for (int i : view->pagesInBand())
        QTRY_VERIFY_WITH_TIMEOUT(renderer.page(i) && !renderer.page(i)->image.isNull(), 20000);
    // Three pages lie in the band, so the limit leaves some slack but would catch a renderer that
    // runs through the whole file.
    EXPECT_LE(renderer.rendersStarted(), 6);
    EXPECT_TRUE(renderer.page(0)->hasLines);
    EXPECT_EQ(renderer.page(0)->lines.at(0).text, QStringLiteral("Page 0"));
    EXPECT_FALSE(renderer.page(30));

    // Far down: the first pages drop their images but keep their lines.
    controller.jumpToPage(40);
    for (int i : view->pagesInBand())
        QTRY_VERIFY_WITH_TIMEOUT(renderer.page(i) && !renderer.page(i)->image.isNull(), 20000);
    EXPECT_TRUE(renderer.page(0)->image.isNull());
    EXPECT_TRUE(renderer.page(0)->hasLines);
    // The jump passes over dozens of pages, and the low count shows that those in between were not
    // rendered.
    EXPECT_LT(renderer.rendersStarted(), 20);
}

TEST_F(PdfPageViewTest, AFailedPageStaysFailedAndReportsTheReaderError) {
    // The second page's content is broken beyond the interpreter's leniency:
    // its stream is a reference to nothing of the kind.
    kestrany::testing::PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
    // The stream names a filter that doesn't exist, so decoding it fails with an error of the PDF
    // reader, not of the file system.
    pdf.stream(4, "/Filter /NoSuchFilter", "xyz");
    pdf.startxref(pdf.xrefTableOfAll("<< /Root 1 0 R /Size 5 >>"));
    open(temp.write(QStringLiteral("broken.pdf"), pdf.bytes), 1);
    QTRY_VERIFY_WITH_TIMEOUT(view->renderer().failure(0), 20000);
    EXPECT_EQ(view->statusTextOf(0), QStringLiteral("Could not render this page"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("PdfUnsupportedFilterException")));
    // The count is taken after the failure; scrolling and an explicit call must not try the page
    // again or the number would rise.
    const int started = view->renderer().rendersStarted();
    controller.scrollToContentY(50);
    controller.scrollToContentY(0);
    view->renderVisiblePages();
    EXPECT_EQ(view->renderer().rendersStarted(), started);
}

TEST_F(PdfPageViewTest, APageTheFileDoesNotHaveFailsWithItsIndex) {
    // The comparison counted two pages; the file has one.
    open(temp.write(QStringLiteral("one.pdf"), pagesDocument({QByteArray()})), 2);
    QTRY_VERIFY_WITH_TIMEOUT(view->renderer().failure(1), 20000);
    // The message carries the zero-based index, so the second page is 1. The first page must not
    // be drawn into the failure.
    EXPECT_EQ(view->renderer().failure(1)->text,
              QStringLiteral("PdfRenderException: Page index 1 out of range."));
    EXPECT_FALSE(view->renderer().failure(0));
}

TEST_F(PdfPageViewTest, AFileThatIsNoPdfIsAReaderErrorAndAMissingOneIsNot) {
    open(temp.write(QStringLiteral("text.pdf"), "just text"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(view->renderer().openError(), 20000);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(view->renderer().openError()->pdfError);
    // Emptied so that the check at the end speaks for the second file alone.
    errors.clear();
    open(temp.path() + QStringLiteral("/missing.pdf"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(view->renderer().openError(), 20000);
    // A file that can't be read is an open error too, but not one of the PDF itself, and it isn't
    // passed to the error callback. The first file's error has to be gone by now, or its pdfError
    // would be seen here.
    EXPECT_FALSE(view->renderer().openError()->pdfError);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PdfPageViewTest, ANewFileDropsTheOlderOnesLatePages) {
    const QString first =
        temp.write(QStringLiteral("a.pdf"), pagesDocument({"BT /F1 30 Tf 10 40 Td (First) Tj ET"}));
    const QString second = temp.write(QStringLiteral("b.pdf"),
                                      pagesDocument({"BT /F1 30 Tf 10 40 Td (Second) Tj ET"}));
    open(first, 1);
    open(second, 1); // before the first one opened
    QTRY_VERIFY_WITH_TIMEOUT(view->renderer().page(0) && view->renderer().page(0)->hasLines, 20000);
    // Lets any job of the first file finish and deliver its result, giving it the chance to
    // overwrite the page before the text is checked.
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->renderer().page(0)->lines.at(0).text, QStringLiteral("Second"));
}

TEST_F(PdfPageViewTest, SelectionCopiesLinesWithLineFeedsAndWideGapsWithSpaces) {
    // Td moves relative to the start of the current line: "Hello" is at 10, 80, "world" at 90, 80
    // and "Next" at 10, 60. The content holds neither a space nor a line break between them.
    open(temp.write(QStringLiteral("lines.pdf"),
                    pagesDocument({"BT /F1 12 Tf 10 80 Td (Hello) Tj 80 0 Td (world) Tj "
                                   "-80 -20 Td (Next) Tj ET"})),
         1);
    QTRY_VERIFY_WITH_TIMEOUT(view->renderer().page(0) && view->renderer().page(0)->hasLines, 20000);
    view->buildGlyphs();
    // 5 + 5 + 4 letters. The space and the line feed in the copied text are not glyphs; they come
    // from the gap and the change of line.
    ASSERT_EQ(view->glyphs().size(), 14u);
    // The second index is included, so the last glyph is 13 and not 14.
    view->selectGlyphs(0, int(view->glyphs().size()) - 1);
    EXPECT_EQ(view->selectedText(), QStringLiteral("Hello world\nNext"));
    // The selection boxes are page-local.
    ASSERT_EQ(view->selectionRects().value(0).size(), 14u);
    // About 10, the text's position in page units; on screen at zoom 2 it would be further right.
    EXPECT_NEAR(view->selectionRects().value(0)[0].left(), 10, 1);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Hello world\nNext"));

    // Back to pan mode: the selection goes.
    PdfPageView::Inputs inputs = view->inputs();
    // Select mode is set first, so that going to pan is a real change of mode.
    inputs.viewMode = PdfViewMode::select;
    view->setInputs(inputs);
    inputs.viewMode = PdfViewMode::pan;
    view->setInputs(inputs);
    EXPECT_FALSE(view->hasSelection());
    EXPECT_TRUE(view->selectedText().isEmpty());
}

// The rendered body of a compare view over two files.
class PdfRenderedBodyTest : public ::testing::Test {
  protected:
    PdfRenderedBodyTest() {
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        pool.setMaxThreadCount(2);
        // The same factory that serves a compare view, here with the fixture's pool, and with no
        // callback for changed options.
        view = new PdfCompareView(host, {}, pdfRenderedBodyFactory(&pool), &root);
        layout->addWidget(view);
        root.resize(900, 500);
        root.show();
        // The factory given above makes the body, so its type is known and the cast needs no
        // check.
        body = static_cast<PdfRenderedBody*>(view->renderedBody());
    }
    ~PdfRenderedBodyTest() override {
        delete view;
        pool.waitForDone();
        QCoreApplication::processEvents();
    }

    // Ten pages on the left, ten on the right; hunks on left pages 2 and 6
    // against right pages 4 and 8.
    void load() {
        // All pages measure 200 × 100, so page i has its top at 8 + i × 108. The scroll tests
        // count with this.
        std::vector<QByteArray> contents(10, "BT /F1 20 Tf 10 40 Td (Text) Tj ET");
        const QString left = temp.write(QStringLiteral("l.pdf"), pagesDocument(contents));
        const QString right = temp.write(QStringLiteral("r.pdf"), pagesDocument(contents));
        auto result = std::make_shared<PdfCompareResult>();
        result->leftPageCount = result->rightPageCount = 10;
        result->leftPageSizes = result->rightPageSizes = sizes(10);
        for (const auto& [l, r] : {std::pair{2, 4}, std::pair{6, 8}}) {
            PdfDiffHunk hunk;
            hunk.leftLines = {lineOn(l, 10)};
            hunk.rightLines = {lineOn(r, 10)};
            result->hunks.push_back(hunk);
        }
        result->modifiedCount = 2;
        // The first bookmark points to index 4, the fifth page; the second has no page, for the
        // test that clicks it. The right side gets no outline.
        result->leftOutline = {{QStringLiteral("Chapter five"), 4, {}},
                               {QStringLiteral("Nowhere"), std::nullopt, {}}};
        view->setInputs(left, right, result, DiffOptions{});
        // The controllers have their layout only once the columns are ready, and scrolling before
        // that would have nothing to act on.
        QTRY_VERIFY_WITH_TIMEOUT(
            body->leftController()->ready() && body->rightController()->ready(), 10000);
    }

    QWidget root;
    MemoryPageHost host;
    QThreadPool pool;
    PdfCompareView* view = nullptr;
    PdfRenderedBody* body = nullptr;
    TempDir temp;
};

TEST_F(PdfRenderedBodyTest, TheColumnsScrollTogetherThroughTheAnchors) {
    load();
    ASSERT_EQ(view->shownBody(), body);
    PdfViewportController& left = *body->leftController();
    PdfViewportController& right = *body->rightController();
    // Left page 3 (top 8 + 2 × 108) pairs with right page 5 (8 + 4 × 108).
    left.scrollToContentY(224);
    EXPECT_DOUBLE_EQ(right.contentOffsetY(), 440);
    EXPECT_EQ(body->leftPageNumber(), 3);
    EXPECT_EQ(body->rightPageNumber(), 5);
    // Between anchors: linear (left 224 .. 656 against right 440 .. 872).
    left.scrollToContentY(440);
    // 440 lies halfway between 224 and 656, so the right column stands halfway between 440 and
    // 872, at 656.
    EXPECT_DOUBLE_EQ(right.contentOffsetY(), 656);
    // The right column moved back maps the left one through the same anchors.
    right.scrollToContentY(872);
    EXPECT_DOUBLE_EQ(left.contentOffsetY(), 656);
    // Offset 656 is the top of left index 6, shown as page 7. The field follows although it was
    // the other column that was scrolled.
    EXPECT_EQ(body->leftBar()->field()->text(), QStringLiteral("7"));
}

TEST_F(PdfRenderedBodyTest, F7JumpsToTheNextPairsLeftPage) {
    load();
    ASSERT_EQ(view->differingPages().size(), 2u);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F7);
    EXPECT_EQ(view->currentPair(), 1);
    // The page's top less the gap above it: 656 - 8 = 648. That offset already counts as page 7.
    EXPECT_DOUBLE_EQ(body->leftController()->contentOffsetY(), 8 + 6 * 108 - 8);
    EXPECT_EQ(body->leftPageNumber(), 7);
    QTest::keyClick(view, Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(view->currentPair(), 0);
    EXPECT_EQ(body->leftPageNumber(), 3);
}

TEST_F(PdfRenderedBodyTest, APageFieldTakesValidNumbersAndRestoresTheRest) {
    load();
    QLineEdit* field = body->rightBar()->field();
    // Zero and 11 lie outside the ten pages and "abc" is no number. Each puts the current page
    // back and gives up the focus without scrolling.
    for (const char* typed : {"0", "abc", "11"}) {
        field->setFocus();
        field->setText(QString::fromLatin1(typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), QStringLiteral("1")) << typed;
        EXPECT_FALSE(field->hasFocus());
    }
    field->setFocus();
    field->setText(QStringLiteral(" 4 "));
    QTest::keyClick(field, Qt::Key_Return);
    // The spaces around the number are ignored. Page 4 is index 3 with its top at 332, and the
    // jump stops 8 above, at 324.
    EXPECT_DOUBLE_EQ(body->rightController()->contentOffsetY(), 3 * 108);
    EXPECT_EQ(field->text(), QStringLiteral("4"));
}

TEST_F(PdfRenderedBodyTest, AFileThatIsNoPdfSwitchesToTextAndRenderedTriesAgain) {
    load();
    const QString broken = temp.write(QStringLiteral("broken.pdf"), "not a pdf at all");
    // Only the left path changes, so a failure in one column is enough to bring both to text. The
    // result stays the same object.
    view->setInputs(broken, view->rightPath(), view->result(), DiffOptions{});
    QTRY_VERIFY_WITH_TIMEOUT(view->renderFallback(), 20000);
    EXPECT_EQ(view->contentMode(), PdfContentMode::text);
    EXPECT_TRUE(view->fallbackBanner()->isVisible());
    view->setContentMode(PdfContentMode::rendered);
    EXPECT_EQ(view->shownBody(), body);
    // Opened again, failed again: back in text mode.
    QTRY_VERIFY_WITH_TIMEOUT(view->contentMode() == PdfContentMode::text, 20000);
}

TEST_F(PdfRenderedBodyTest, TheOverviewStripFollowsAndScrollsItsColumn) {
    load();
    PdfViewportController& left = *body->leftController();
    // The first strip found is taken as the left column's, which the scroll checks on the left
    // controller below bear out.
    auto* strip = body->findChildren<PdfOverviewStrip*>().value(0);
    ASSERT_TRUE(strip);
    const auto thumb = strip->thumb();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->first, 0);
    // A press at the middle scrolls to the middle of the content.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(4, strip->height() / 2));
    // One pixel of the strip stands for contentHeight / height units of content, so the click
    // can't be more exact than that; the 1 is for rounding.
    EXPECT_NEAR(left.contentOffsetY(), left.contentHeight / 2,
                left.contentHeight / strip->height() + 1);
    EXPECT_GT(strip->thumb()->first, 0);
}

TEST_F(PdfRenderedBodyTest, ABookmarkScrollsItsColumnToItsPage) {
    load();
    EXPECT_FALSE(body->leftOutline()->isVisible());
    // One toggle opens the outline on both sides, even on the right where there are no bookmarks.
    view->toggleOutline();
    ASSERT_TRUE(body->leftOutline()->isVisible());
    EXPECT_TRUE(body->rightOutline()->isVisible());
    PdfOutlineList* list = body->leftOutline()->list();
    // The rows have no valid place until the list has been laid out, and a click before that would
    // miss.
    QTRY_VERIFY(list->rowRect(1).isValid());
    // A bookmark without a page does nothing.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(1).center().toPoint());
    EXPECT_EQ(body->leftController()->contentOffsetY(), 0);
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center().toPoint());
    // Index 4 has its top at 440, and the jump stops 8 above it, at 432 = 4 × 108.
    EXPECT_DOUBLE_EQ(body->leftController()->contentOffsetY(), 4 * 108);
    EXPECT_EQ(body->leftPageNumber(), 5);
}

TEST_F(PdfRenderedBodyTest, ThePageBarZoomsItsOwnColumn) {
    load();
    PdfViewportController& right = *body->rightController();
    // Both zooms are noted beforehand, so the test can show that a click on one bar leaves the
    // other column alone.
    const double fit = right.zoom();
    const double leftFit = body->leftController()->zoom();
    auto* zoomIn = body->rightBar()->findChild<QAbstractButton*>(QStringLiteral("Zoom in"));
    auto* zoomOut = body->rightBar()->findChild<QAbstractButton*>(QStringLiteral("Zoom out"));
    auto* fitWidth = body->rightBar()->findChild<QAbstractButton*>(QStringLiteral("Fit width"));
    ASSERT_TRUE(zoomIn && zoomOut && fitWidth);
    zoomIn->click();
    EXPECT_DOUBLE_EQ(right.zoom(), fit * 1.2);
    EXPECT_DOUBLE_EQ(body->leftController()->zoom(), leftFit);
    zoomOut->click();
    zoomOut->click();
    // One step in and two out leave one step out: fit × 1.2 / 1.2 / 1.2.
    EXPECT_DOUBLE_EQ(right.zoom(), fit / 1.2);
    fitWidth->click();
    EXPECT_DOUBLE_EQ(right.zoom(), fit);
    EXPECT_TRUE(right.fitWidth());
}

TEST_F(PdfRenderedBodyTest, ChangedLinesAreBoxedOnTheirPages) {
    load();
    // The hunks from load() carry no changed flags, and lines without a flag count as changed, so
    // each gives a box.
    EXPECT_EQ(body->changeBoxes().left.value(2).size(), 1u);
    EXPECT_EQ(body->leftView()->inputs().highlights.value(6).size(), 1u);
    EXPECT_EQ(body->rightView()->inputs().highlights.value(4).size(), 1u);
    // Page 2 is a changed page on the left only; its counterpart on the right is page 4, so
    // nothing may be marked here.
    EXPECT_TRUE(body->rightView()->inputs().highlights.value(2).empty());
}

} // namespace
} // namespace kestrany
