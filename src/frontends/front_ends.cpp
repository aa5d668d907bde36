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
};

// In the order the languages are tested; the other semantic languages join as
// their front ends are built.
const Registration kFrontEnds[] = {
    {QLatin1String("c"), &parseCSource},
    {QLatin1String("cpp"), &parseCppSource},
    {QLatin1String("dart"), &parseDartSource},
    {QLatin1String("python"), &parsePythonSource},
    {QLatin1String("go"), &parseGoSource},
    {QLatin1String("java"), &parseJavaSource},
    {QLatin1String("javascript"), &parseJavaScriptSource},
    {QLatin1String("typescript"), &parseTypeScriptSource},
    {QLatin1String("rust"), &parseRustSource},
};

Entry entryFor(const QString& language) {
    for (const Registration& r : kFrontEnds) {
        if (language == r.language)
            return r.entry;
    }
    return nullptr;
}

} // namespace

std::optional<UsirNode> parseWithFrontEnd(const QString& language, const QString& text) {
    const Entry entry = entryFor(language);
    return entry ? entry(text) : std::nullopt;
}

bool hasFrontEnd(const QString& language) {
    return entryFor(language) != nullptr;
}

} // namespace kestrany::frontends
