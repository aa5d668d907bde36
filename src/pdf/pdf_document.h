#pragma once

// Opening a PDF file held in memory: the header check, the object store, the
// catalog and the page tree flattened into pages with their inherited
// attributes. The reader never writes.
//
//   PdfDocument doc = openDocument(bytes);          // throws PdfException
//   for (const PdfPage& page : doc.pages) {
//       PdfObjectPtr fonts = doc.store->resolve(page.resources->get("Font"));
//       ...
//   }

#include "pdf/pdf_object.h"
#include "pdf/pdf_object_store.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany {

// As written in the file: not normalised, so x1 < x0 stays.
struct PdfRect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double width() const { return x1 > x0 ? x1 - x0 : x0 - x1; }
    double height() const { return y1 > y0 ? y1 - y0 : y0 - y1; }
    friend bool operator==(const PdfRect&, const PdfRect&) = default;
};

struct PdfPage {
    std::shared_ptr<PdfObjectStore> store;
    std::shared_ptr<const PdfDict> dict;
    std::optional<int64_t> objectNumber; // when reached through a reference
    PdfRect mediaBox;
    int rotation = 0;                         // 0, 90, 180 or 270
    std::shared_ptr<const PdfDict> resources; // never null; empty when no level has any
    // The decoded content bytes, filled by the content interpreter on first use.
    std::shared_ptr<std::optional<QByteArray>> contentCache =
        std::make_shared<std::optional<QByteArray>>();
};

struct PdfDocument {
    std::shared_ptr<PdfObjectStore> store;
    std::shared_ptr<const PdfDict> catalog;
    std::vector<PdfPage> pages; // page-tree order, never empty
};

// Throws PdfFormatException ("Missing %PDF- header", "Document has no catalog
// (/Root)", "Document has no pages", the unrecoverable message, or a filter's
// error while reading the page tree), PdfEncryptedException.
PdfDocument openDocument(const QByteArray& bytes);

// Page-tree nodes deeper than this (root 0) are ignored with all below them.
inline constexpr int kMaxPageTreeDepth = 50;

void walkPageTree(int depth, PdfObjectPtr inheritedMediaBox,
                  std::shared_ptr<const PdfDict> inheritedResources, int64_t inheritedRotation,
                  std::shared_ptr<const PdfDict> node, std::optional<int64_t> nodeNumber,
                  std::vector<PdfPage>& pages, const std::shared_ptr<PdfObjectStore>& store,
                  QSet<int64_t>& visited);
// 0 0 612 792 without an array of at least four elements; a non-number counts as 0.
PdfRect mediaBoxRect(const PdfArray* box);
// r to 0, 90, 180 or 270: modulo 360, down to a multiple of 90.
int normalizeRotation(int64_t rotation);

} // namespace kestrany
