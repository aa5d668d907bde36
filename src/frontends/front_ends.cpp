/*
 * Maps a language name to its front end through one constant table that every lookup here scans.
 * Parsing and the built-in test both go through the entry function of the matching row, so they
 * agree on which languages exist; the staged lookup reads the row's accessor instead and accepts
 * fewer of them. Nothing is registered at run time: a new language needs a row in the table.
 */
#include "frontends/front_ends.h"

#include "frontends/c/c_front_end.h"
#include "frontends/dart/dart_front_end.h"
#include "frontends/go/go_front_end.h"
#include "frontends/java/java_front_end.h"
#include "frontends/python/python_front_end.h"
#include "frontends/rust/rust_front_end.h"
#include "frontends/tsjs/tsjs_front_end.h"

namespace kestrany::frontends {

namespace {

using Entry = std::optional<UsirNode> (*)(const QString&);

struct Registration {
    QLatin1String language;
    Entry entry;
    // Set where the entry is parseWithTemplate on this front end alone.
    const FrontEnd& (*templateFrontEnd)() = nullptr;
};

// In the order the languages are tested; the other semantic languages join as
// their front ends are built.
const Registration kFrontEnds[] = {
    {QLatin1String("c"), &parseCSource, &c::cFrontEnd},
    {QLatin1String("cpp"), &parseCppSource, &c::cppFrontEnd},
    {QLatin1String("dart"), &parseDartSource, &dart::dartFrontEnd},
    {QLatin1String("python"), &parsePythonSource, nullptr},
    {QLatin1String("go"), &parseGoSource, nullptr},
    {QLatin1String("java"), &parseJavaSource, nullptr},
    {QLatin1String("javascript"), &parseJavaScriptSource, &javaScriptFrontEnd},
    {QLatin1String("typescript"), &parseTypeScriptSource, &typeScriptFrontEnd},
    {QLatin1String("rust"), &parseRustSource, &rustFrontEnd},
};

// The comparison is exact, case included: "go" finds its row and "Go" gives nullptr. The result
// points into the static table, so callers never free it.
const Registration* registrationFor(const QString& language) {
    for (const Registration& r : kFrontEnds) {
        if (language == r.language)
            return &r;
    }
    return nullptr;
}

Entry entryFor(const QString& language) {
    const Registration* r = registrationFor(language);
    return r ? r->entry : nullptr;
}

} // namespace

std::optional<UsirNode> parseWithFrontEnd(const QString& language, const QString& text) {
    const Entry entry = entryFor(language);
    return entry ? entry(text) : std::nullopt;
}

bool hasFrontEnd(const QString& language) {
    return entryFor(language) != nullptr;
}

const FrontEnd* stagedFrontEnd(const QString& language) {
    const Registration* r = registrationFor(language);
    // Both tests are needed: an unknown name has no row, while "go" has one whose accessor is
    // null.
    return r && r->templateFrontEnd ? &r->templateFrontEnd() : nullptr;
}

} // namespace kestrany::frontends
