/*
 * Turns the document's bookmark tree into nested entries, each with a page index where its target
 * can be found. readOutline first maps page object numbers to indexes and collects the named
 * destinations, and only then lets OutlineReader follow the item links, since resolving a target
 * needs both tables. Malformed items or destinations are skipped or end their own branch rather
 * than failing the whole outline. Depth limits and sets of visited object numbers keep looping
 * links from running forever.
 */
#include "pdf/content/pdf_outline.h"

#include <QSet>

namespace kestrany {

namespace {

using Destinations = QHash<QString, std::shared_ptr<const PdfArray>>;

// Built with a brace list in readOutline, so the field order matters. The visited set serves the
// whole walk: an item referenced from two places appears only where it is met first.
struct OutlineReader {
    PdfObjectStore& store;
    QHash<int64_t, int> pageMap;
    Destinations destinations;
    QSet<int64_t> visited;

    // An item's own Dest wins over its action, and of the actions only GoTo is followed. No value
    // means that no page was found; readItems may still keep the entry.
    std::optional<int> targetPage(const PdfDict& item) {
        PdfObjectPtr destination = item.get(QStringLiteral("Dest"));
        if (!destination) {
            PdfObjectPtr action = store.resolve(item.get(QStringLiteral("A")));
            if (const PdfDict* actionDict = action->asDict()) {
                PdfObjectPtr kind = store.resolve(actionDict->get(QStringLiteral("S")));
                if (kind->asName() && kind->asName()->text() == u"GoTo")
                    destination = actionDict->get(QStringLiteral("D"));
            }
        }
        if (!destination)
            return std::nullopt;
        PdfObjectPtr resolved = store.resolve(destination);
        std::shared_ptr<const PdfArray> array = arrayPtr(resolved);
        if (!array) {
            // A destination may be named by a name object or by a string. Strings are decoded just
            // as walkNameTree decodes its keys, otherwise the lookup would miss.
            QString name;
            if (const PdfName* n = resolved->asName())
                name = n->text();
            else if (const PdfString* s = resolved->asString())
                name = decodeTextString(s->bytes());
            else
                return std::nullopt;
            array = destinations.value(name);
            if (!array)
                return std::nullopt;
        }
        if (array->isEmpty())
            return std::nullopt;
        // The first element is deliberately left unresolved: the reference's object number is the
        // key into pageMap, and the resolved page would no longer show it.
        const PdfObjectPtr& first = (*array)[0];
        if (const PdfRef* ref = first->asRef()) {
            auto it = pageMap.constFind(ref->objectNumber());
            if (it == pageMap.cend())
                return std::nullopt;
            return *it;
        }
        if (const PdfNumber* number = first->asNumber()) {
            // A plain number is taken as a zero-based page index; with 10 mapped pages, 0 to 9
            // pass and 10 gives no target.
            const int64_t index = number->intValue();
            if (index >= 0 && index < pageMap.size())
                return int(index);
        }
        return std::nullopt;
    }

    // Siblings are read in a loop and children by recursion, so only nesting counts towards the
    // depth limit, however long a list of siblings is.
    std::vector<PdfOutlineEntry> readItems(int depth, PdfObjectPtr node) {
        std::vector<PdfOutlineEntry> entries;
        if (depth >= kMaxOutlineDepth)
            return entries;
        while (node) {
            if (node->isNull())
                break;
            if (const PdfRef* ref = node->asRef()) {
                if (visited.contains(ref->objectNumber()))
                    break;
                // Marked before the children are read, so that a descendant linking back to this
                // item stops there. Direct objects need no mark, as a cycle has to pass through a
                // reference.
                visited.insert(ref->objectNumber());
            }
            PdfObjectPtr resolved = store.resolve(node);
            std::shared_ptr<const PdfDict> item = dictPtr(resolved);
            if (!item)
                break;
            PdfObjectPtr titleValue = store.resolve(item->get(QStringLiteral("Title")));
            QString title;
            if (const PdfString* s = titleValue->asString())
                title = decodeTextString(s->bytes());
            PdfOutlineEntry entry;
            entry.pageIndex = targetPage(*item);
            entry.children = readItems(depth + 1, item->get(QStringLiteral("First")));
            // An item is dropped only when it has no title, no page and no children. The test on
            // pageIndex asks whether there is a value, so a target on page 0 counts.
            if (!title.isEmpty() || entry.pageIndex || !entry.children.empty()) {
                entry.title = title.isEmpty() ? QStringLiteral("(untitled)") : title;
                entries.push_back(std::move(entry));
            }
            // Kept unresolved so that the next round can check its object number against the
            // visited set.
            node = item->get(QStringLiteral("Next"));
        }
        return entries;
    }
};

// A destination is either the array itself or a dictionary holding it under D; anything else gives
// null, which callers skip.
std::shared_ptr<const PdfArray> destinationArray(const PdfObjectPtr& value, PdfObjectStore& store) {
    PdfObjectPtr resolved = store.resolve(value);
    if (std::shared_ptr<const PdfArray> array = arrayPtr(resolved))
        return array;
    if (const PdfDict* dict = resolved->asDict())
        return arrayPtr(store.resolve(dict->get(QStringLiteral("D"))));
    return nullptr;
}

// Reads the whole tree instead of searching it for one key, a node's own names before its kids.
// The first entry for a name wins.
void walkNameTree(const PdfDict& node, int depth, PdfObjectStore& store, Destinations& out,
                  QSet<int64_t>& visited) {
    if (depth >= kMaxOutlineDepth)
        return;
    PdfObjectPtr names = store.resolve(node.get(QStringLiteral("Names")));
    if (const PdfArray* array = names->asArray()) {
        // Keys and values alternate, so an unpaired last element is ignored: five elements give
        // the pairs 0-1 and 2-3.
        for (qsizetype i = 0; i + 1 < array->size(); i += 2) {
            PdfObjectPtr key = store.resolve((*array)[i]);
            const PdfString* keyString = key->asString();
            if (!keyString)
                continue;
            std::shared_ptr<const PdfArray> destination = destinationArray((*array)[i + 1], store);
            const QString name = decodeTextString(keyString->bytes());
            if (destination && !out.contains(name))
                out.insert(name, destination);
        }
    }
    PdfObjectPtr kids = store.resolve(node.get(QStringLiteral("Kids")));
    if (const PdfArray* array = kids->asArray()) {
        for (const PdfObjectPtr& kid : array->items()) {
            if (const PdfRef* ref = kid->asRef()) {
                // Skips just this kid; the ones after it are still walked.
                if (visited.contains(ref->objectNumber()))
                    continue;
                visited.insert(ref->objectNumber());
            }
            PdfObjectPtr resolved = store.resolve(kid);
            if (const PdfDict* dict = resolved->asDict())
                walkNameTree(*dict, depth + 1, store, out, visited);
        }
    }
}

} // namespace

// Merges the name tree with the catalog's own Dests dictionary. The tree is read first, so its
// entry wins when both define a name.
Destinations namedDestinations(const PdfDocument& document) {
    PdfObjectStore& store = *document.store;
    Destinations out;
    PdfObjectPtr names = store.resolve(document.catalog->get(QStringLiteral("Names")));
    if (const PdfDict* namesDict = names->asDict()) {
        PdfObjectPtr dests = store.resolve(namesDict->get(QStringLiteral("Dests")));
        if (const PdfDict* tree = dests->asDict()) {
            QSet<int64_t> visited;
            walkNameTree(*tree, 0, store, out, visited);
        }
    }
    PdfObjectPtr dests = store.resolve(document.catalog->get(QStringLiteral("Dests")));
    if (const PdfDict* destsDict = dests->asDict()) {
        for (const PdfDict::Entry& entry : destsDict->entries()) {
            std::shared_ptr<const PdfArray> destination = destinationArray(entry.second, store);
            if (destination && !out.contains(entry.first))
                out.insert(entry.first, destination);
        }
    }
    return out;
}

std::vector<PdfOutlineEntry> readOutline(const PdfDocument& document) {
    PdfObjectStore& store = *document.store;
    PdfObjectPtr outlines = store.resolve(document.catalog->get(QStringLiteral("Outlines")));
    const PdfDict* root = outlines->asDict();
    if (!root)
        return {};
    OutlineReader reader{store, {}, {}, {}};
    for (int i = 0; i < int(document.pages.size()); ++i) {
        const auto& number = document.pages[size_t(i)].objectNumber;
        // A page object listed twice keeps its first index: if pages 0 and 3 share an object,
        // bookmarks to it lead to page 0. Pages without an object number stay out of the map.
        if (number && !reader.pageMap.contains(*number))
            reader.pageMap.insert(*number, i);
    }
    reader.destinations = namedDestinations(document);
    return reader.readItems(0, root->get(QStringLiteral("First")));
}

} // namespace kestrany
