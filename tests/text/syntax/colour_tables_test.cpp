/*
 * Checks the steps from a capture name to coloured text without parsing any source: a capture
 * gives a class name, a class name gives a dark or light colour, and a tree of class nodes is
 * flattened into a list of coloured pieces. The first two steps are compared row by row with
 * literal tables, and the capture test also looks up the colour of each class it gets, which ties
 * them together. The flattening tests build their trees by hand and take most expected colours
 * from highlightColour. The tests share constant tables only, so they can run in any order.
 */
#include "text/syntax/capture_classes.h"
#include "text/syntax/highlight.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

// One class name with the colour expected for the dark and for the light theme. The top byte, the
// alpha, is FF in each row.
struct TableRow {
    const char16_t* className;
    std::uint32_t dark;
    std::uint32_t light;
};

// All 32 class names of the two tables.
const TableRow tableRows[] = {
    {u"keyword", 0xFFFF7B72, 0xFFCF222E},      {u"built_in", 0xFFFF7B72, 0xFFCF222E},
    {u"selector-tag", 0xFFFF7B72, 0xFFCF222E}, {u"deletion", 0xFFFF7B72, 0xFFCF222E},
    {u"literal", 0xFF79C0FF, 0xFF0550AE},      {u"number", 0xFF79C0FF, 0xFF0550AE},
    {u"attr", 0xFF79C0FF, 0xFF0550AE},         {u"attribute", 0xFF79C0FF, 0xFF0550AE},
    {u"section", 0xFF79C0FF, 0xFF0550AE},      {u"bullet", 0xFF79C0FF, 0xFF0550AE},
    {u"link", 0xFF79C0FF, 0xFF0550AE},         {u"string", 0xFFA5D6FF, 0xFF0A3069},
    {u"regexp", 0xFFA5D6FF, 0xFF0A3069},       {u"formula", 0xFFA5D6FF, 0xFF0A3069},
    {u"comment", 0xFF8B949E, 0xFF57606A},      {u"doctag", 0xFF8B949E, 0xFF57606A},
    {u"meta", 0xFF8B949E, 0xFF57606A},         {u"quote", 0xFF8B949E, 0xFF57606A},
    {u"type", 0xFFFFA657, 0xFF953800},         {u"title.class_", 0xFFFFA657, 0xFF953800},
    {u"variable", 0xFFFFA657, 0xFF953800},     {u"selector-class", 0xFFFFA657, 0xFF953800},
    {u"title", 0xFFD2A8FF, 0xFF8250DF},        {u"title.function_", 0xFFD2A8FF, 0xFF8250DF},
    {u"selector-id", 0xFFD2A8FF, 0xFF8250DF},  {u"params", 0xFFE8E9F0, 0xFF24292F},
    {u"subst", 0xFFE8E9F0, 0xFF24292F},        {u"emphasis", 0xFFE8E9F0, 0xFF24292F},
    {u"strong", 0xFFE8E9F0, 0xFF24292F},       {u"tag", 0xFF7EE787, 0xFF116329},
    {u"name", 0xFF7EE787, 0xFF116329},         {u"addition", 0xFF7EE787, 0xFF116329},
};

TEST(HighlightColourTest, EveryClassNameHasItsDarkAndLightColour) {
    for (const TableRow& row : tableRows) {
        const QString name = QString::fromUtf16(row.className);
        SCOPED_TRACE(name.toStdString());
        // A name without an entry gives nullopt, which equals no number, so a lost entry fails
        // here instead of passing as some default colour.
        EXPECT_EQ(highlightColour(name, true), row.dark);
        EXPECT_EQ(highlightColour(name, false), row.light);
    }
}

TEST(HighlightColourTest, LookupIsByTheWholeName) {
    // "title.class_" is a type, not a title; names outside the tables have no
    // colour, also when a prefix or a dotted part of them has one.
    EXPECT_EQ(highlightColour(QStringLiteral("title.class_"), true), 0xFFFFA657u);
    EXPECT_EQ(highlightColour(QStringLiteral("title.function_"), true), 0xFFD2A8FFu);
    EXPECT_EQ(highlightColour(QStringLiteral("title"), true), 0xFFD2A8FFu);
    // operator has no entry at all. The others come close to one: title.class lacks the final
    // underscore, Keyword differs in case, the last name has a trailing space, and keyword.control
    // begins with a name that has a colour.
    for (const char16_t* name :
         {u"operator", u"title.class", u"keyword.control", u"Keyword", u"", u"string "})
        EXPECT_EQ(highlightColour(QString::fromUtf16(name), true), std::nullopt)
            << QString::fromUtf16(name).toStdString();
}

struct CaptureRow {
    const char16_t* capture;
    const char16_t* className; // nullptr: no class
};

// A longer capture may share its parent's class, as keyword.return does with keyword, or have its
// own: type.qualifier is a keyword although type is a type, and string.special.symbol is a literal
// although string.special is a regexp. variable.parameter has a class even though variable has
// none. So neither the first part of a name nor the lack of a class for the parent settles the
// answer.
const CaptureRow captureRows[] = {
    {u"keyword", u"keyword"},
    {u"keyword.return", u"keyword"},
    {u"keyword.function", u"keyword"},
    {u"conditional", u"keyword"},
    {u"function", u"title.function_"},
    {u"function.method", u"title.function_"},
    {u"function.method.call", u"title.function_"},
    {u"function.builtin", u"built_in"},
    {u"constructor", u"title.class_"},
    {u"type", u"type"},
    {u"type.builtin", u"type"},
    {u"type.qualifier", u"keyword"},
    {u"module", u"title.class_"},
    {u"string", u"string"},
    {u"string.escape", u"string"},
    {u"string.special", u"regexp"},
    {u"string.regex", u"regexp"},
    {u"string.special.regex", u"regexp"},
    {u"string.special.symbol", u"literal"},
    {u"number", u"number"},
    {u"float", u"number"},
    {u"boolean", u"literal"},
    {u"constant", u"literal"},
    {u"constant.builtin", u"literal"},
    {u"comment", u"comment"},
    {u"comment.documentation", u"comment"},
    {u"property", u"attr"},
    {u"attribute", u"attribute"},
    {u"tag", u"tag"},
    {u"tag.attribute", u"attr"},
    {u"variable.parameter", u"params"},
    {u"variable.builtin", u"built_in"},
    {u"text.title", u"section"},
    {u"embedded", u"subst"},
    {u"none", u"subst"},
    {u"variable", nullptr},
    {u"variable.other", nullptr}, // "variable" deliberately has no class, its children neither
    {u"operator", nullptr},
    {u"punctuation.bracket", nullptr},
    {u"punctuation.special", nullptr},
    {u"label", nullptr},
    {u"unknown.capture", nullptr},
    {u"", nullptr},
};

TEST(CaptureClassTest, CapturesMapOntoTheTablesClassNames) {
    for (const CaptureRow& row : captureRows) {
        const QString capture = QString::fromUtf16(row.capture);
        SCOPED_TRACE(capture.toStdString());
        const auto className = syntax::classForCapture(capture);
        if (!row.className) {
            EXPECT_EQ(className, std::nullopt);
            continue;
        }
        // Ends the test before the optional is dereferenced below, which is undefined when it
        // holds nothing.
        ASSERT_TRUE(className.has_value());
        EXPECT_EQ(*className, QString::fromUtf16(row.className));
        // A class that is not in the tables would silently colour nothing.
        EXPECT_TRUE(highlightColour(*className, true).has_value());
    }
}

// Having no class does not make a capture a marker: variable maps to none and is still expected to
// be false here, and so is none, which maps to subst. spelling shows that a name merely starting
// with spell does not count.
TEST(CaptureClassTest, MarkerCapturesMakeNoNode) {
    for (const char16_t* name : {u"_name", u"__name__", u"spell", u"nospell", u"conceal"})
        EXPECT_TRUE(syntax::isMarkerCapture(QString::fromUtf16(name)));
    for (const char16_t* name : {u"keyword", u"none", u"variable", u"spelling"})
        EXPECT_FALSE(syntax::isMarkerCapture(QString::fromUtf16(name)));
}

// flattenHighlightTree over hand-built trees.
HighlightNode textNode(const char16_t* text) {
    HighlightNode node;
    node.value = QString::fromUtf16(text);
    return node;
}

// Makes an inner node, which has a class and children but no text; textNode makes the leaves,
// which have text but no class.
HighlightNode classNode(const char16_t* className, QList<HighlightNode> children) {
    HighlightNode node;
    node.className = QString::fromUtf16(className);
    node.children = std::move(children);
    return node;
}

TEST(FlattenHighlightTreeTest, NodesWithoutAnEntryTakeTheirParentsColour) {
    // The operator node occurs twice. Inside the string it has no colour of its own and takes the
    // string's; at the top there is nothing to inherit, so it stays without one. In the last tree
    // subst does have an entry, and that wins over the string around it.
    const QList<HighlightNode> nodes = {
        classNode(u"string",
                  {textNode(u"\"a"), classNode(u"operator", {textNode(u"+")}), textNode(u"b\"")}),
        classNode(u"operator", {textNode(u"+")}),
        textNode(u"x"),
        classNode(u"string", {classNode(u"subst", {textNode(u"${y}")})}),
    };
    for (const bool dark : {true, false}) {
        QList<ColouredPiece> out;
        flattenHighlightTree(nodes, out, std::nullopt, dark);
        const auto string = highlightColour(QStringLiteral("string"), dark);
        const auto plain = highlightColour(QStringLiteral("subst"), dark);
        // Neighbours of equal colour are not merged: the first string gives three pieces, one for
        // each text leaf, in the order of the leaves.
        const QList<ColouredPiece> expected = {
            {QStringLiteral("\"a"), string},     {QStringLiteral("+"), string},
            {QStringLiteral("b\""), string},     {QStringLiteral("+"), std::nullopt},
            {QStringLiteral("x"), std::nullopt}, {QStringLiteral("${y}"), plain},
        };
        EXPECT_EQ(out, expected) << "dark " << dark;
    }
}

TEST(FlattenHighlightTreeTest, AppendsToOutAndUsesTheInheritedColour) {
    QList<ColouredPiece> out = {{QStringLiteral("before"), std::nullopt}};
    // The bare text has no class and takes the colour passed in, while the keyword replaces it
    // with its own. The piece already in out must stay first.
    flattenHighlightTree({textNode(u"a"), classNode(u"keyword", {textNode(u"if")})}, out,
                         0xFF123456u, true);
    const QList<ColouredPiece> expected = {
        {QStringLiteral("before"), std::nullopt},
        {QStringLiteral("a"), 0xFF123456u},
        {QStringLiteral("if"), 0xFFFF7B72u},
    };
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace kestrany
