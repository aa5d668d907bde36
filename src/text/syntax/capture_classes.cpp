#include "text/syntax/capture_classes.h"

#include <QHash>

namespace kestrany::syntax {

namespace {

// Capture name → class name of the colour tables. An empty class name means
// "deliberately no class": the node inherits its parent's colour and the
// lookup does not fall back to the parent capture name. Names not listed fall
// back to their dotted parent, so "keyword.return" is a keyword and
// "punctuation.bracket" has no class.
struct CaptureClass {
    const char16_t* capture;
    const char16_t* className;
};

constexpr CaptureClass captureClasses[] = {
    // Keywords and their nvim-style synonyms.
    {u"keyword", u"keyword"},
    {u"conditional", u"keyword"},
    {u"repeat", u"keyword"},
    {u"exception", u"keyword"},
    {u"include", u"keyword"},
    {u"storageclass", u"keyword"},
    {u"type.qualifier", u"keyword"},
    {u"preproc", u"meta"},

    // Functions, types and modules.
    {u"function", u"title.function_"},
    {u"method", u"title.function_"},
    {u"function.builtin", u"built_in"},
    {u"function.method.builtin", u"built_in"},
    {u"constructor", u"title.class_"},
    {u"type", u"type"},
    {u"module", u"title.class_"},
    {u"namespace", u"title.class_"},
    {u"module.builtin", u"built_in"},

    // Literals.
    {u"string", u"string"},
    {u"character", u"string"},
    {u"string.special", u"regexp"},
    {u"string.regex", u"regexp"},
    {u"string.regexp", u"regexp"},
    {u"string.special.symbol", u"literal"},
    {u"string.special.key", u"attr"},
    {u"string.special.url", u"link"},
    {u"number", u"number"},
    {u"float", u"number"},
    {u"boolean", u"literal"},
    {u"constant", u"literal"},
    {u"identifier.constant", u"literal"},
    {u"comment", u"comment"},

    // Names. Plain variables stay uncoloured: the tables' "variable" entry is
    // for marked variables ($x), and colouring every identifier would drown
    // the rest.
    {u"variable", u""},
    {u"variable.parameter", u"params"},
    {u"parameter", u"params"},
    {u"identifier.parameter", u"params"},
    {u"variable.builtin", u"built_in"},
    {u"variable.member", u"attr"},
    {u"field", u"attr"},
    {u"property", u"attr"},
    {u"attribute", u"attribute"},
    {u"label", u""},

    // Markup.
    {u"tag", u"tag"},
    {u"tag.attribute", u"attr"},
    {u"text.title", u"section"},
    {u"markup.heading", u"section"},
    {u"text.emphasis", u"emphasis"},
    {u"text.strong", u"strong"},
    {u"text.uri", u"link"},
    {u"markup.link", u"link"},
    {u"text.reference", u"string"},
    {u"text.literal", u"string"},
    {u"markup.raw", u"string"},

    // Code inside strings (interpolations) and explicit "no highlight": back
    // to the plain colour instead of the enclosing string's.
    {u"embedded", u"subst"},
    {u"none", u"subst"},

    // Operators and punctuation have no colour of their own.
    {u"operator", u""},
    {u"punctuation", u""},
    {u"delimiter", u""},
    {u"error", u""},
};

const QHash<QString, QString>& captureTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        for (const CaptureClass& entry : captureClasses)
            result.insert(QString::fromUtf16(entry.capture), QString::fromUtf16(entry.className));
        return result;
    }();
    return table;
}

} // namespace

std::optional<QString> classForCapture(QStringView capture) {
    const auto& table = captureTable();
    QString name = capture.toString();
    while (!name.isEmpty()) {
        const auto it = table.constFind(name);
        if (it != table.constEnd()) {
            if (it->isEmpty())
                return std::nullopt;
            return *it;
        }
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0)
            break;
        name.truncate(dot);
    }
    return std::nullopt;
}

bool isMarkerCapture(QStringView capture) {
    return capture.startsWith(u'_') || capture == u"spell" || capture == u"nospell" ||
           capture == u"conceal";
}

} // namespace kestrany::syntax
