/*
 * Maps a highlight class name to its 32-bit colour in the dark or the light theme. The colours are
 * listed by group, and the first lookup turns that list into a hash from name to group, which
 * later lookups only read. A name in no group gives no colour, which leaves the caller free to
 * keep an inherited one.
 */
#include "text/syntax/highlight.h"

#include <QHash>

namespace kestrany {

namespace {

// Eight colour classes, each with a dark-theme and a light-theme colour; every
// class name of the tables belongs to exactly one of them.
struct ColourClass {
    std::uint32_t dark;
    std::uint32_t light;
    std::initializer_list<const char16_t*> classNames;
};

const ColourClass colourClasses[] = {
    {0xFFFF7B72, 0xFFCF222E, {u"keyword", u"built_in", u"selector-tag", u"deletion"}},
    {0xFF79C0FF,
     0xFF0550AE,
     {u"literal", u"number", u"attr", u"attribute", u"section", u"bullet", u"link"}},
    {0xFFA5D6FF, 0xFF0A3069, {u"string", u"regexp", u"formula"}},
    {0xFF8B949E, 0xFF57606A, {u"comment", u"doctag", u"meta", u"quote"}},
    {0xFFFFA657, 0xFF953800, {u"type", u"title.class_", u"variable", u"selector-class"}},
    {0xFFD2A8FF, 0xFF8250DF, {u"title", u"title.function_", u"selector-id"}},
    {0xFFE8E9F0, 0xFF24292F, {u"params", u"subst", u"emphasis", u"strong"}},
    {0xFF7EE787, 0xFF116329, {u"tag", u"name", u"addition"}},
};

const QHash<QString, const ColourClass*>& colourTable() {
    static const QHash<QString, const ColourClass*> table = [] {
        QHash<QString, const ColourClass*> result;
        for (const ColourClass& colourClass : colourClasses) {
            for (const char16_t* name : colourClass.classNames)
                result.insert(QString::fromUtf16(name), &colourClass);
        }
        return result;
    }();
    return table;
}

} // namespace

// The name must match whole, with no fallback to a dotted parent: "title.class_" finds its own
// group, not that of "title".
std::optional<std::uint32_t> highlightColour(const QString& className, bool dark) {
    const auto& table = colourTable();
    const auto it = table.constFind(className);
    if (it == table.constEnd())
        return std::nullopt;
    return dark ? (*it)->dark : (*it)->light;
}

} // namespace kestrany
