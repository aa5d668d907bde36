/*
 * Turns font resource names into loaded fonts and gathers the fonts of a page together with those
 * of its nested forms. loadPageFonts starts the walk, and collectFonts passes each font entry to
 * the cache, which returns a stored result or loads the font through the object store. The cache
 * lasts across pages, while the two visited sets belong to one walk and stop shared or
 * self-referencing forms from being entered twice.
 */
#include "pdf/fonts/font_cache.h"

#include "pdf/fonts/fallback_fonts.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_object_store.h"

#include <QSet>

namespace kestrany {

PdfFontPtr PdfFontCache::fontForResource(const PdfDict* fontResources, const QString& name,
                                         PdfObjectStore& store) {
    if (!fontResources)
        return nullptr;
    PdfObjectPtr entry = fontResources->get(name);
    const PdfRef* ref = entry ? entry->asRef() : nullptr;
    if (ref) {
        // The iterator is tested rather than the font, since a stored null is a valid hit that
        // records an earlier failure.
        if (auto it = cache_.constFind(refKey(*ref)); it != cache_.constEnd())
            return *it;
    }
    PdfFontPtr font;
    PdfObjectPtr value = store.resolve(entry);
    if (const PdfDict* dict = value->asDict()) {
        try {
            font = loadFont(*dict, store);
        } catch (const PdfException&) {
            font = nullptr;
        }
    }
    // This also stores null for a reference whose value is not a dictionary, so that entry is not
    // resolved again either.
    if (ref)
        cache_.insert(refKey(*ref), font);
    return font;
}

namespace {

void collectFonts(const PdfDict& resources, PdfObjectStore& store, PdfFontCache& cache,
                  std::vector<PageFont>& fonts, QSet<const PdfObject*>& visitedForms,
                  QSet<PdfRefKey>& visitedRefs, int depth) {
    PdfObjectPtr fontValue = store.resolve(resources.get(QStringLiteral("Font")));
    if (const PdfDict* fontDict = fontValue->asDict()) {
        for (const PdfDict::Entry& entry : fontDict->entries())
            fonts.push_back({entry.first, cache.fontForResource(fontDict, entry.first, store)});
    }
    // The fonts above are taken before this test, so with the page at depth 0 a form at depth 12
    // still gives its fonts, but forms inside it are not entered.
    if (depth >= kMaxFormDepth)
        return;
    PdfObjectPtr xobjects = store.resolve(resources.get(QStringLiteral("XObject")));
    const PdfDict* xobjectDict = xobjects->asDict();
    if (!xobjectDict)
        return;
    for (const PdfDict::Entry& entry : xobjectDict->entries()) {
        const PdfRef* ref = entry.second ? entry.second->asRef() : nullptr;
        // Testing the reference first saves resolving it again. The object set below catches the
        // same form reached through a different reference.
        if (ref && visitedRefs.contains(refKey(*ref)))
            continue;
        PdfObjectPtr form = store.resolve(entry.second);
        const PdfStream* stream = form->asStream();
        if (!stream || visitedForms.contains(form.get()))
            continue;
        // The reference is recorded before the subtype is known, so images are skipped cheaply
        // next time too.
        if (ref)
            visitedRefs.insert(refKey(*ref));
        PdfObjectPtr subtype = store.resolve(stream->dict().get(QStringLiteral("Subtype")));
        if (!subtype->asName() || subtype->asName()->text() != u"Form")
            continue;
        // The form must be marked before the recursion, or one that names itself in its own
        // resources would be entered again until the depth limit.
        visitedForms.insert(form.get());
        PdfObjectPtr formResources = store.resolve(stream->dict().get(QStringLiteral("Resources")));
        if (const PdfDict* dict = formResources->asDict())
            collectFonts(*dict, store, cache, fonts, visitedForms, visitedRefs, depth + 1);
    }
}

} // namespace

std::vector<PageFont> loadPageFonts(const PdfPage& page, PdfFontCache& cache) {
    loadFallbackFonts();
    std::vector<PageFont> fonts;
    if (!page.resources || !page.store)
        return fonts;
    // The store caches the objects it hands out, so the same form is the same
    // object each time it is reached.
    QSet<const PdfObject*> visitedForms;
    // Both sets start empty at each call, so a form shared by two pages is listed for both, with
    // its referenced fonts coming from the cache.
    QSet<PdfRefKey> visitedRefs;
    collectFonts(*page.resources, *page.store, cache, fonts, visitedForms, visitedRefs, 0);
    return fonts;
}

} // namespace kestrany
