#pragma once

// A document's bookmarks as a tree, with the page each one points to where it
// can be worked out (directly, through a GoTo action, or by name through the
// name tree or the catalog's /Dests). Malformed parts are left out; cycles and
// shared items end their chain; levels deeper than 32 are not read.

#include "pdf/pdf_document.h"

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace kestrany {

struct PdfOutlineEntry {
    QString title; // "(untitled)" when the item has none
    std::optional<int> pageIndex;
    std::vector<PdfOutlineEntry> children;
    friend bool operator==(const PdfOutlineEntry&, const PdfOutlineEntry&) = default;
};

inline constexpr int kMaxOutlineDepth = 32;

// Errors of the object store pass; nothing else throws.
std::vector<PdfOutlineEntry> readOutline(const PdfDocument& document);
// The name tree wins over the catalog's /Dests; the first entry of a name wins.
QHash<QString, std::shared_ptr<const PdfArray>> namedDestinations(const PdfDocument& document);

} // namespace kestrany
