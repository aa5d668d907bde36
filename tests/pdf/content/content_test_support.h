#pragma once

// Small documents for the content interpreter's tests: one page with a given
// content stream and resources, opened through the real reader.

#include "pdf/content/content_interpreter.h"
#include "pdf/pdf_document.h"
#include "pdf_builder.h"

#include <QByteArray>

namespace kestrany::testing {

// Catalog 1, pages 2, page 3 with content 4; extra objects from 5 on.
inline QByteArray onePageDocument(const QByteArray& content, const QByteArray& pageEntries,
                                  const std::vector<QByteArray>& extraObjects = {}) {
    PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + pageEntries + " >>");
    pdf.stream(4, "", content);
    int number = 5;
    for (const QByteArray& body : extraObjects) {
        if (body.startsWith("stream:")) {
            const qsizetype split = body.indexOf('|');
            pdf.stream(number, body.mid(7, split - 7), body.mid(split + 1));
        } else {
            pdf.object(number, body);
        }
        ++number;
    }
    pdf.startxref(pdf.xrefTableOfAll("<< /Root 1 0 R /Size " + QByteArray::number(number) + " >>"));
    return pdf.bytes;
}

inline PdfPageContent interpretOnePage(const QByteArray& content,
                                       const QByteArray& pageEntries = "/MediaBox [0 0 200 100]",
                                       const std::vector<QByteArray>& extraObjects = {},
                                       bool outlineMode = false) {
    PdfDocument document = openDocument(onePageDocument(content, pageEntries, extraObjects));
    ContentRun run;
    run.outlineMode = outlineMode;
    ContentInterpreter interpreter(document.store, run);
    return interpreter.interpretPage(document.pages.front(), 0);
}

template <typename T> std::vector<T> itemsOf(const PdfPageContent& content) {
    std::vector<T> out;
    for (const PdfDisplayItem& item : content.items) {
        if (const T* typed = std::get_if<T>(&item))
            out.push_back(*typed);
    }
    return out;
}

// A Helvetica font (standard widths, no program) as resource /F1.
inline const QByteArray kHelveticaResources =
    "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

} // namespace kestrany::testing
