/*
 * Opens a PDF from memory and flattens its page tree into a list of pages. openDocument checks the
 * header, builds the object store, refuses encrypted files and finds the catalog, then hands the
 * tree's root to walkPageTree. That function carries inherited attributes down and appends a page
 * for each leaf, in document order, using the two small helpers for its box and rotation. The
 * pages share the document's object store.
 */
#include "pdf/pdf_document.h"

#include "pdf/pdf_error.h"

namespace kestrany {

PdfRect mediaBoxRect(const PdfArray* box) {
    if (!box || box->size() < 4)
        return {0, 0, 612, 792};
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const PdfNumber* number = box->items()[size_t(i)]->asNumber();
        values[i] = number ? number->doubleValue() : 0;
    }
    return {values[0], values[1], values[2], values[3]};
}

// The remainder keeps the sign in C++, so negatives are lifted first: -90 becomes 270, and 135
// drops to 90.
int normalizeRotation(int64_t rotation) {
    int64_t r = rotation % 360;
    if (r < 0)
        r += 360;
    return int((r - r % 90) % 360);
}

void walkPageTree(int depth, PdfObjectPtr inheritedMediaBox,
                  std::shared_ptr<const PdfDict> inheritedResources, int64_t inheritedRotation,
                  std::shared_ptr<const PdfDict> node, std::optional<int64_t> nodeNumber,
                  std::vector<PdfPage>& pages, const std::shared_ptr<PdfObjectStore>& store,
                  QSet<int64_t>& visited) {
    if (depth > kMaxPageTreeDepth || !node)
        return;
    // The inherited values are this call's own copies, so an override reaches the nodes below but
    // not the siblings. A value of the wrong type is ignored and the inherited one stays.
    if (PdfObjectPtr box = store->resolve(node->get(QStringLiteral("MediaBox"))); box->asArray())
        inheritedMediaBox = box;
    if (auto resources = dictPtr(store->resolve(node->get(QStringLiteral("Resources")))))
        inheritedResources = resources;
    if (const PdfNumber* rotate = store->resolve(node->get(QStringLiteral("Rotate")))->asNumber())
        inheritedRotation = rotate->intValue();

    if (const auto kids = arrayPtr(store->resolve(node->get(QStringLiteral("Kids"))))) {
        for (const PdfObjectPtr& kid : kids->items()) {
            std::optional<int64_t> kidNumber;
            if (const PdfRef* ref = kid->asRef()) {
                // The set is shared by the whole walk, so a referenced node is entered once
                // through Kids and a cycle of references ends.
                if (visited.contains(ref->objectNumber()))
                    continue;
                visited.insert(ref->objectNumber());
                kidNumber = ref->objectNumber();
            }
            if (auto dict = dictPtr(store->resolve(kid)))
                walkPageTree(depth + 1, inheritedMediaBox, inheritedResources, inheritedRotation,
                             dict, kidNumber, pages, store, visited);
        }
        // A node with a Kids array is never a page itself, even when the array is empty.
        return;
    }
    PdfPage page;
    page.store = store;
    page.dict = node;
    page.objectNumber = nodeNumber;
    page.mediaBox = mediaBoxRect(inheritedMediaBox ? inheritedMediaBox->asArray() : nullptr);
    page.rotation = normalizeRotation(inheritedRotation);
    page.resources = inheritedResources ? inheritedResources : pdfDict({});
    pages.push_back(std::move(page));
}

PdfDocument openDocument(const QByteArray& bytes) {
    if (!hasPdfHeader(bytes))
        throw PdfFormatException(QStringLiteral("Missing %PDF- header"));
    std::shared_ptr<PdfObjectStore> store = buildObjectStore(bytes);
    const PdfDict& trailer = store->trailer();
    // An Encrypt entry that resolves to null counts as absent.
    if (trailer.containsKey(QStringLiteral("Encrypt")) &&
        !store->resolve(trailer.get(QStringLiteral("Encrypt")))->isNull())
        throw PdfEncryptedException(
            QStringLiteral("The document is encrypted and cannot be opened."));
    auto catalog = dictPtr(store->resolve(trailer.get(QStringLiteral("Root"))));
    if (!catalog)
        throw PdfFormatException(QStringLiteral("Document has no catalog (/Root)"));
    PdfDocument document;
    document.store = store;
    document.catalog = catalog;
    const PdfObjectPtr pagesValue = catalog->get(QStringLiteral("Pages"));
    if (auto root = dictPtr(store->resolve(pagesValue))) {
        std::optional<int64_t> rootNumber;
        if (pagesValue && pagesValue->asRef())
            rootNumber = pagesValue->asRef()->objectNumber();
        QSet<int64_t> visited;
        walkPageTree(0, nullptr, nullptr, 0, root, rootNumber, document.pages, store, visited);
    }
    // Also reached when Pages is missing or not a dictionary, since the walk is then skipped.
    if (document.pages.empty())
        throw PdfFormatException(QStringLiteral("Document has no pages"));
    return document;
}

} // namespace kestrany
