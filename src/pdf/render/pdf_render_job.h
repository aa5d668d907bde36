#pragma once

// The render worker's steps, as plain values: opening a document for the page
// view (its bytes and page sizes), and one page interpreted with its glyph
// outlines, painted into an image at a scale and read for its text lines.
// Both run on a thread pool; nothing here touches the user-interface thread.
//
//   PdfRenderDocument doc = openRenderDocument(bytes);        // worker
//   PdfRenderedPage page = renderDocumentPage({doc.id, doc.bytes, 3, 2.0});
//
// A worker thread keeps the last two documents it parsed (by id, never by
// address), so the pages of one file do not parse the whole file again each;
// that state is the thread's own and shared with nobody.

#include "pdf/content/pdf_display_list.h"
#include "pdf/text/pdf_text_blocks.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <vector>

namespace kestrany {

struct PdfRenderDocument {
    quint64 id = 0;   // unique in the process, for the workers' caches
    QByteArray bytes; // the whole file (implicitly shared, never written)
    // Per page: the MediaBox's absolute width and height, swapped for /Rotate 90 and 270.
    std::vector<PdfPageSize> pageSizes;
};

// Throws the PdfException family when the bytes are no PDF the reader opens.
PdfRenderDocument openRenderDocument(const QByteArray& bytes);

struct PdfPageRenderRequest {
    quint64 documentId = 0;
    QByteArray bytes;
    int pageIndex = 0;
    double scale = 1; // pixels per page unit
};

struct PdfRenderedPage {
    int pageIndex = 0;
    double scale = 1;
    QImage image;                   // white page, y down
    double width = 0, height = 0;   // page units, after /Rotate
    std::vector<PdfTextLine> lines; // the page's text runs as lines, for selection
};

// The page's display list with glyph outlines. Reader failures pass as they
// are; "Page index N out of range." and every other failure ("Failed to
// interpret page N: …") as PdfRenderException.
PdfPageContent interpretDocumentPage(quint64 documentId, const QByteArray& bytes, int pageIndex);

// interpretDocumentPage, then painted ("Failed to render page N: …" on a
// painting failure) and the text lines read.
PdfRenderedPage renderDocumentPage(const PdfPageRenderRequest& request);

// The lines of the page's text runs (y down), invisible ones included: a
// scanned page's hidden text layer is what a selection copies.
std::vector<PdfTextLine> pageTextLines(const PdfPageContent& content);

} // namespace kestrany
