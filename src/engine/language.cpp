/*
 * Maps a path's extension to a language name, and tells whether a name belongs to the smaller set
 * with a semantic front end. The table is built on the first lookup and only read afterwards. The
 * optional that languageForPath returns can go straight into isSemanticLanguage, where an empty
 * one gives false.
 */
#include "engine/language.h"

#include <QHash>

namespace kestrany {

namespace {

// Extension (lower case) to language name. The names double as the syntax
// highlighter's language names, which is why languages without a semantic
// front end are listed too.
const QHash<QString, QString>& extensionTable() {
    // The lambda runs once, on the first call. C++ guards the initialisation of a local static, so
    // several threads may arrive here together.
    static const QHash<QString, QString> table = [] {
        struct Entry {
            const char16_t* language;
            std::initializer_list<const char16_t*> extensions;
        };
        // An extension belongs in one entry only, since a later insert of the same key would
        // replace the earlier language. So "h" is c and not cpp, while "toml" borrows the ini
        // name.
        const Entry entries[] = {
            {u"dart", {u"dart"}},
            {u"javascript", {u"js", u"mjs", u"cjs", u"jsx"}},
            {u"typescript", {u"ts", u"tsx"}},
            {u"python", {u"py", u"pyw"}},
            {u"java", {u"java"}},
            {u"c", {u"c", u"h"}},
            {u"cpp", {u"cpp", u"cc", u"cxx", u"hpp", u"hxx"}},
            {u"go", {u"go"}},
            {u"rust", {u"rs"}},
            {u"ruby", {u"rb"}},
            {u"php", {u"php"}},
            {u"swift", {u"swift"}},
            {u"kotlin", {u"kt", u"kts"}},
            {u"csharp", {u"cs"}},
            {u"html", {u"html", u"htm"}},
            {u"xml", {u"xml", u"svg", u"plist"}},
            {u"css", {u"css"}},
            {u"scss", {u"scss"}},
            {u"less", {u"less"}},
            {u"json", {u"json"}},
            {u"yaml", {u"yaml", u"yml"}},
            {u"ini", {u"toml"}},
            {u"bash", {u"sh", u"bash", u"zsh"}},
            {u"powershell", {u"ps1"}},
            {u"sql", {u"sql"}},
            {u"markdown", {u"md", u"markdown"}},
            {u"r", {u"r"}},
            {u"scala", {u"scala"}},
            {u"lua", {u"lua"}},
            {u"vim", {u"vim"}},
            {u"dockerfile", {u"dockerfile"}},
            {u"groovy", {u"gradle", u"groovy"}},
            {u"elixir", {u"ex", u"exs"}},
            {u"haskell", {u"hs"}},
            {u"fsharp", {u"fs", u"fsx"}},
            {u"clojure", {u"clj"}},
            {u"erlang", {u"erl"}},
            {u"hcl", {u"tf"}},
        };
        QHash<QString, QString> result;
        for (const Entry& entry : entries) {
            // fromUtf16 copies the characters, so the result keeps nothing of the local entries.
            for (const char16_t* extension : entry.extensions)
                result.insert(QString::fromUtf16(extension), QString::fromUtf16(entry.language));
        }
        return result;
    }();
    return table;
}

} // namespace

// For "lib/App.Test.TSX" the last dot gives "TSX", lowered to "tsx", hence typescript. A leading
// dot counts too: ".js" gives javascript.
std::optional<QString> languageForPath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    // An extension holding "/" means the last dot stood in a directory name; the
    // table has no such key, so the lookup below rejects it along with "" and
    // unknown extensions.
    const QString extension = path.mid(dot + 1).toLower();
    const auto& table = extensionTable();
    const auto it = table.constFind(extension);
    if (it == table.constEnd())
        return std::nullopt;
    return it.value();
}

bool isSemanticLanguage(const std::optional<QString>& name) {
    if (!name)
        return false;
    // These spellings must match the table's language names exactly: a .jsx path yields javascript
    // and passes, a .scss path yields scss and does not.
    static const QString semantic[] = {
        QStringLiteral("c"),          QStringLiteral("cpp"),        QStringLiteral("dart"),
        QStringLiteral("python"),     QStringLiteral("go"),         QStringLiteral("java"),
        QStringLiteral("javascript"), QStringLiteral("typescript"), QStringLiteral("rust"),
    };
    for (const QString& language : semantic) {
        if (*name == language)
            return true;
    }
    return false;
}

} // namespace kestrany
