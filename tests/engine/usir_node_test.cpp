/*
 * Checks the size and structural hash that a UsirNode derives from its subtree, and the string
 * hash beneath them. Trees are built by nesting constructor calls, then compared by hash to show
 * which parts of a node count towards it and which do not.
 */
#include "engine/usir/usir_node.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

TEST(UsirNode, SizeAndHashComeFromKindValueAndChildrenOnly) {
    const UsirNode leaf(u"usir.name"_s, 3, 3);
    EXPECT_EQ(leaf.size(), 1);
    // With neither value nor children, the hash is just that of the kind string.
    EXPECT_EQ(leaf.structuralHash(), static_cast<std::int64_t>(usirStringHash(u"usir.name"_s)));

    const UsirNode a(u"usir.function"_s, 0, 4, std::nullopt,
                     {UsirNode(u"usir.name"_s, 0, 0, u"f"_s)});
    // Differs from a in its line numbers and its attribute map, and in nothing else.
    const UsirNode moved(u"usir.function"_s, 10, 14, std::nullopt,
                         {UsirNode(u"usir.name"_s, 10, 10, u"f"_s)},
                         QVariantMap{{u"normRules"_s, QStringList{u"if-let"_s}}});
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(a.structuralHash(), moved.structuralHash()); // lines and attributes stay out
    EXPECT_EQ(moved.normRules(), QStringList{u"if-let"_s});

    // One change each against a: another value in the child here, an added second child below.
    const UsirNode renamed(u"usir.function"_s, 0, 4, std::nullopt,
                           {UsirNode(u"usir.name"_s, 0, 0, u"g"_s)});
    const UsirNode extra(u"usir.function"_s, 0, 4, std::nullopt,
                         {UsirNode(u"usir.name"_s, 0, 0, u"f"_s), UsirNode(u"usir.expr"_s, 1, 1)});
    EXPECT_NE(a.structuralHash(), renamed.structuralHash());
    EXPECT_NE(a.structuralHash(), extra.structuralHash());
}

TEST(UsirNode, StringHashIsThirtyBitsAndNeverZero) {
    for (const QString& text : {QString(), u"a"_s, u"usir.function"_s, u"ε"_s}) {
        const std::uint32_t h = usirStringHash(text);
        EXPECT_NE(h, 0u);
        EXPECT_LT(h, 1u << 30);
    }
    EXPECT_EQ(usirStringHash(QString()), 1u); // the empty text hashes to 0, replaced by 1
}

TEST(UsirNode, DeepHashesWrapInsteadOfOverflowing) {
    UsirNode node(u"usir.expr"_s, 0, 0, u"x"_s);
    // Each pass wraps the tree in a block and adds one leaf, two nodes more, so the size ends at 1
    // + 2 * 200 = 401.
    for (int i = 0; i < 200; ++i)
        node =
            UsirNode(u"usir.block"_s, 0, 0, std::nullopt, {node, UsirNode(u"usir.expr"_s, 0, 0)});
    EXPECT_EQ(node.size(), 401); // the hash has wrapped many times (no UB under the sanitizers)
}

} // namespace
} // namespace kestrany
