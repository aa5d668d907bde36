/*
 * Turns the bytes of a PDF into page sizes, display lists, painted images and text lines. Opening
 * parses the file for its sizes, hands out an id and lets the parsed document go. A page request
 * brings the id and the bytes back, and the thread serving it parses them again unless its own
 * small cache still holds that id. Rendering then paints and reads the text from one and the same
 * interpreted page. The id counter is the one variable here that threads share.
 */
#include "pdf/render/pdf_render_job.h"

#include "pdf/content/content_interpreter.h"
#include "pdf/fonts/fallback_fonts.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_error.h"
#include "pdf/render/pdf_page_painter.h"

#include <atomic>
#include <cmath>
#include <optional>

namespace kestrany {

namespace {

// Starts at 1 because 0, the default id of a request, stands for no cached document. Atomic, so
// files opened on several threads at once still get distinct ids.
std::atomic<quint64> nextDocumentId{1};

// The documents this worker thread parsed last, newest first. Two, so that a
// thread alternating between the two sides of a comparison keeps both.
struct ThreadDocuments {
    struct Entry {
        quint64 id = 0;
        PdfDocument document;
    };
    std::vector<Entry> entries;

    // The result refers to the front entry and is good only until the next call, which may swap or
    // insert. The bytes are read on a miss alone, so an id must always come with the same file.
    PdfDocument& get(quint64 id, const QByteArray& bytes) {
        for (size_t i = 0; i < entries.size(); ++i) {
            // Id 0 never matches, so a request without an id parses its bytes every time.
            if (entries[i].id == id && id != 0) {
                if (i != 0)
                    std::swap(entries[0], entries[i]);
                return entries[0].document;
            }
        }
        // Parsing comes before the list is touched, so a throw leaves the cached documents as they
        // were.
        Entry entry{id, openDocument(bytes)};
        entries.insert(entries.begin(), std::move(entry));
        // With B and A cached, asking for C gives C, B, A and then drops A, the one used longest
        // ago.
        if (entries.size() > 2)
            entries.pop_back();
        return entries[0].document;
    }
};

ThreadDocuments& threadDocuments() {
    thread_local ThreadDocuments documents;
    return documents;
}

} // namespace

PdfRenderDocument openRenderDocument(const QByteArray& bytes) {
    const PdfDocument document = openDocument(bytes);
    PdfRenderDocument out;
    // Taken after parsing, so a file that fails to open uses up no id.
    out.id = nextDocumentId.fetch_add(1);
    out.bytes = bytes;
    out.pageSizes.reserve(document.pages.size());
    for (const PdfPage& page : document.pages) {
        // The box corners may come in either order; x0 = 612 with x1 = 0 still gives a width of
        // 612.
        const double w = std::abs(page.mediaBox.x1 - page.mediaBox.x0);
        const double h = std::abs(page.mediaBox.y1 - page.mediaBox.y0);
        const bool rotated = page.rotation == 90 || page.rotation == 270;
        out.pageSizes.push_back(rotated ? PdfPageSize{h, w} : PdfPageSize{w, h});
    }
    return out;
}

PdfPageContent interpretDocumentPage(quint64 documentId, const QByteArray& bytes, int pageIndex) {
    try {
        // Fonts are loaded as the content sets them; simple fonts without a
        // program of their own need the fallback faces by then.
        loadFallbackFonts();
        PdfDocument& document = threadDocuments().get(documentId, bytes);
        if (pageIndex < 0 || pageIndex >= int(document.pages.size()))
            throw PdfRenderException(QStringLiteral("Page index %1 out of range.").arg(pageIndex));
        // Points into this thread's cached document, so nothing may call get again while the page
        // is in use.
        const PdfPage& page = document.pages[size_t(pageIndex)];
        ContentRun run;
        run.outlineMode = true;
        ContentInterpreter interpreter(document.store, run);
        PdfPageContent content = interpreter.interpretPage(page, pageIndex);
        // The decoded content is not needed again soon: a page is rendered
        // again only after its picture was dropped.
        page.contentCache->reset();
        // Handlers are tried in order: standing first, this one lets reader errors and the range
        // error above keep their own type and message.
        return content;
    } catch (const PdfException&) {
        throw;
    } catch (const std::exception& error) {
        throw PdfRenderException(QStringLiteral("Failed to interpret page %1: %2")
                                     .arg(pageIndex)
                                     .arg(QString::fromUtf8(error.what())));
    }
}

// Keeps the order of the display list. Runs that are blank after trimming give no line, so there
// can be fewer lines than runs.
std::vector<PdfTextLine> pageTextLines(const PdfPageContent& content) {
    std::vector<PdfTextLine> lines;
    for (const PdfDisplayItem& item : content.items)
        if (const auto* run = std::get_if<PdfTextRun>(&item))
            if (std::optional<PdfTextLine> line =
                    textLineFromRun(*run, content.pageIndex, content.height))
                lines.push_back(std::move(*line));
    return lines;
}

PdfRenderedPage renderDocumentPage(const PdfPageRenderRequest& request) {
    const PdfPageContent content =
        interpretDocumentPage(request.documentId, request.bytes, request.pageIndex);
    PdfRenderedPage out;
    out.pageIndex = request.pageIndex;
    out.scale = request.scale;
    out.width = content.width;
    out.height = content.height;
    // Covers the painting alone; interpretation errors were already worded by
    // interpretDocumentPage and would otherwise be wrapped twice.
    try {
        out.image = renderPageImage(content, request.scale);
    } catch (const std::exception& error) {
        throw PdfRenderException(QStringLiteral("Failed to render page %1: %2")
                                     .arg(request.pageIndex)
                                     .arg(QString::fromUtf8(error.what())));
    }
    // These rectangles stay in page units, like width and height above; only the image is scaled.
    out.lines = pageTextLines(content);
    return out;
}

} // namespace kestrany
