#pragma once

// The fonts of a document: a cache by font reference, so that a font object
// is loaded once per document however many pages and Tf operators name it, and
// a failed load is not tried again. A cache belongs to one thread.
//
// Every font of a page:
//   PdfFontCache cache;                                  // one per document
//   for (const PdfPage& page : document.pages)
//       for (const PageFont& font : loadPageFonts(page, cache)) ...

#include "pdf/fonts/pdf_font.h"
#include "pdf/pdf_document.h"

#include <QHash>
#include <QString>
#include <vector>

namespace kestrany {

class PdfFontCache {
  public:
    // The font under a resource name of a /Font resource dictionary, or null
    // when it is missing or cannot be loaded (any PdfException). Errors of
    // other kinds pass. A font given by reference is cached, failures
    // included; a direct dictionary is loaded again at every call.
    PdfFontPtr fontForResource(const PdfDict* fontResources, const QString& name,
                               PdfObjectStore& store);

    qsizetype size() const { return cache_.size(); }

  private:
    QHash<PdfRefKey, PdfFontPtr> cache_;
};

struct PageFont {
    QString resourceName;
    PdfFontPtr font; // null when it could not be loaded
};

// Every font that the page's resources name, and those of the form XObjects
// they reach (each form once, nested at most kMaxFormDepth deep), in resource
// order. Loads the fallback fonts first.
std::vector<PageFont> loadPageFonts(const PdfPage& page, PdfFontCache& cache);

inline constexpr int kMaxFormDepth = 12;

} // namespace kestrany
