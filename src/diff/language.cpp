/*
 * Holds a constant table of languages and answers lookups in it by name or by file extension. A
 * path is reduced to its lower-cased last extension, which a hash built on first use maps to a
 * table entry; the entry's name is what callers get back. That name then leads to the comment
 * rules or the semantic flag through a linear scan of the same table. Returned pointers,
 * references and spans refer to static data, so they stay valid for the whole run.
 */
#include "diff/language.h"

#include <QHash>

namespace kestrany {

namespace {

using namespace Qt::StringLiterals;

// All defaults: "//" comments with both ordinary quotes. It is also the fallback that
// lineCommentRules returns by reference, so it has to outlive the call.
constexpr LineCommentRules kSlash{};
constexpr LineCommentRules kHash{.hashMarker = true};
// rawPrefix stays off here: in a Python raw string a backslash still keeps the next quote from
// closing the literal, which the "no escapes" rule would misread.
constexpr LineCommentRules kPython{
    .hashMarker = true, .tripleDoubleQuotes = true, .tripleSingleQuotes = true};
// singleQuotes is the one quote field that defaults to true, so it must be turned off explicitly
// for rustCharacters to take its place.
constexpr LineCommentRules kRust{
    .singleQuotes = false, .rustCharacters = true, .multiLineQuotes = true, .rustRawStrings = true};
constexpr LineCommentRules kGo{.backquotes = true};
// Differs from Go in the escape alone: after a backslash, a backquote closes a Go raw string but
// continues a script template.
constexpr LineCommentRules kScript{.backquotes = true, .backquoteEscapes = true};
constexpr LineCommentRules kCppRules{.cppRawStrings = true};
constexpr LineCommentRules kJavaRules{.tripleDoubleQuotes = true};
constexpr LineCommentRules kDartRules{
    .tripleDoubleQuotes = true, .tripleSingleQuotes = true, .rawPrefix = true};

// The descriptors keep only spans over these arrays, so the arrays need static storage. Entries
// must be lower case, because languageForPath lowers the extension before it looks it up.
constexpr QStringView kDart[] = {u"dart"};
constexpr QStringView kJavaScript[] = {u"js", u"mjs", u"cjs", u"jsx"};
constexpr QStringView kTypeScript[] = {u"ts", u"tsx"};
constexpr QStringView kPythonExt[] = {u"py", u"pyw"};
constexpr QStringView kJava[] = {u"java"};
// A ".h" file therefore counts as C, even in a C++ project, and gets rules without raw strings.
constexpr QStringView kC[] = {u"c", u"h"};
constexpr QStringView kCpp[] = {u"cpp", u"cc", u"cxx", u"hpp", u"hxx"};
constexpr QStringView kGoExt[] = {u"go"};
constexpr QStringView kRustExt[] = {u"rs"};
constexpr QStringView kRuby[] = {u"rb"};
constexpr QStringView kPhp[] = {u"php"};
constexpr QStringView kSwift[] = {u"swift"};
constexpr QStringView kKotlin[] = {u"kt", u"kts"};
constexpr QStringView kCsharp[] = {u"cs"};
constexpr QStringView kHtml[] = {u"html", u"htm"};
constexpr QStringView kXml[] = {u"xml", u"svg", u"plist"};
constexpr QStringView kCss[] = {u"css"};
constexpr QStringView kScss[] = {u"scss"};
constexpr QStringView kLess[] = {u"less"};
constexpr QStringView kJson[] = {u"json"};
constexpr QStringView kYaml[] = {u"yaml", u"yml"};
// Only ".toml" selects this entry; a file ending in ".ini" finds no language.
constexpr QStringView kIni[] = {u"toml"};
constexpr QStringView kBash[] = {u"sh", u"bash", u"zsh"};
constexpr QStringView kPowershell[] = {u"ps1"};
constexpr QStringView kSql[] = {u"sql"};
constexpr QStringView kMarkdown[] = {u"md", u"markdown"};
constexpr QStringView kR[] = {u"r"};
constexpr QStringView kScala[] = {u"scala"};
constexpr QStringView kLua[] = {u"lua"};
constexpr QStringView kVim[] = {u"vim"};
// Matches names such as "web.dockerfile". A plain "Dockerfile" has no extension and is not
// recognised.
constexpr QStringView kDockerfile[] = {u"dockerfile"};
constexpr QStringView kGroovy[] = {u"gradle", u"groovy"};
constexpr QStringView kElixir[] = {u"ex", u"exs"};
constexpr QStringView kHaskell[] = {u"hs"};
constexpr QStringView kFsharp[] = {u"fs", u"fsx"};
constexpr QStringView kClojure[] = {u"clj"};
constexpr QStringView kErlang[] = {u"erl"};
constexpr QStringView kHcl[] = {u"tf"};

// The nine semantic languages first, in the order their front ends are tried.
// The other names double as the syntax highlighter's language names, which is
// why languages without a semantic front end are listed too. Only Python and
// Ruby comment with "#" here: the semantic diff strips no other language's
// comments, and "//" is what it assumes for the rest.
constexpr LanguageDescriptor kLanguages[] = {
    {u"c", kC, kSlash, true},
    {u"cpp", kCpp, kCppRules, true},
    {u"dart", kDart, kDartRules, true},
    {u"python", kPythonExt, kPython, true},
    {u"go", kGoExt, kGo, true},
    {u"java", kJava, kJavaRules, true},
    {u"javascript", kJavaScript, kScript, true},
    {u"typescript", kTypeScript, kScript, true},
    {u"rust", kRustExt, kRust, true},
    {u"ruby", kRuby, kHash, false},
    {u"php", kPhp, kSlash, false},
    {u"swift", kSwift, kSlash, false},
    {u"kotlin", kKotlin, kSlash, false},
    {u"csharp", kCsharp, kSlash, false},
    {u"html", kHtml, kSlash, false},
    {u"xml", kXml, kSlash, false},
    {u"css", kCss, kSlash, false},
    {u"scss", kScss, kSlash, false},
    {u"less", kLess, kSlash, false},
    {u"json", kJson, kSlash, false},
    {u"yaml", kYaml, kSlash, false},
    {u"ini", kIni, kSlash, false},
    {u"bash", kBash, kSlash, false},
    {u"powershell", kPowershell, kSlash, false},
    {u"sql", kSql, kSlash, false},
    {u"markdown", kMarkdown, kSlash, false},
    {u"r", kR, kSlash, false},
    {u"scala", kScala, kSlash, false},
    {u"lua", kLua, kSlash, false},
    {u"vim", kVim, kSlash, false},
    {u"dockerfile", kDockerfile, kSlash, false},
    {u"groovy", kGroovy, kSlash, false},
    {u"elixir", kElixir, kSlash, false},
    {u"haskell", kHaskell, kSlash, false},
    {u"fsharp", kFsharp, kSlash, false},
    {u"clojure", kClojure, kSlash, false},
    {u"erlang", kErlang, kSlash, false},
    {u"hcl", kHcl, kSlash, false},
};

// Extension (lower case) to its language's descriptor.
const QHash<QString, const LanguageDescriptor*>& extensionTable() {
    // Built once, on the first lookup. The values point into kLanguages, which is static, so they
    // never dangle.
    static const QHash<QString, const LanguageDescriptor*> table = [] {
        QHash<QString, const LanguageDescriptor*> result;
        // insert replaces an existing key, so an extension listed under two languages would go to
        // the later one. At present no extension is shared.
        for (const LanguageDescriptor& language : kLanguages) {
            for (const QStringView extension : language.extensions)
                result.insert(extension.toString(), &language);
        }
        return result;
    }();
    return table;
}

} // namespace

std::span<const LanguageDescriptor> languageDescriptors() {
    return kLanguages;
}

// The match is exact, so "Python" gives nullptr where "python" is found.
const LanguageDescriptor* findLanguage(QStringView name) {
    for (const LanguageDescriptor& language : kLanguages) {
        if (language.name == name)
            return &language;
    }
    return nullptr;
}

// For "src/Main.CPP" the extension becomes "cpp" and the result is "cpp"; "a.tar.gz" is looked up
// as "gz" and gives nullopt. A leading dot counts too, so ".bash" gives "bash".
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
    return it.value()->name.toString();
}

// Being in the table is not enough: "ruby" is found but its flag is false, so the answer is false,
// as it is for nullopt and for unknown names.
bool isSemanticLanguage(const std::optional<QString>& name) {
    if (!name)
        return false;
    const LanguageDescriptor* language = findLanguage(*name);
    return language && language->semantic;
}

// Never fails: an empty, unknown or differently cased name gets kSlash, so callers need no check
// first.
const LineCommentRules& lineCommentRules(QStringView language) {
    const LanguageDescriptor* found = findLanguage(language);
    return found ? found->comments : kSlash;
}

} // namespace kestrany
