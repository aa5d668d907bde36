#include "diff/usir/usir_node.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

TEST(UsirNode, SizeAndHashComeFromKindValueAndChildrenOnly) {
    const UsirNode leaf(u"usir.name"_s, 3, 3);
    EXPECT_EQ(leaf.size(), 1);
    EXPECT_EQ(leaf.structuralHash(), static_cast<std::int64_t>(usirStringHash(u"usir.name"_s)));

    const UsirNode a(u"usir.function"_s, 0, 4, std::nullopt,
                     {UsirNode(u"usir.name"_s, 0, 0, u"f"_s)});
    const UsirNode moved(u"usir.function"_s, 10, 14, std::nullopt,
                         {UsirNode(u"usir.name"_s, 10, 10, u"f"_s)},
                         QVariantMap{{u"normRules"_s, QStringList{u"if-let"_s}}});
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(a.structuralHash(), moved.structuralHash()); // lines and attributes stay out
    EXPECT_EQ(moved.normRules(), QStringList{u"if-let"_s});

    const UsirNode renamed(u"usir.function"_s, 0, 4, std::nullopt,
                           {UsirNode(u"usir.name"_s, 0, 0, u"g"_s)});
    const UsirNode extra(u"usir.function"_s, 0, 4, std::nullopt,
                         {UsirNode(u"usir.name"_s, 0, 0, u"f"_s), UsirNode(u"usir.expr"_s, 1, 1)});
    EXPECT_NE(a.structuralHash(), renamed.structuralHash());
    EXPECT_NE(a.structuralHash(), extra.structuralHash());
}

// The same statements regrouped across levels are another program: with a
// hash linear in its children, while { if p { x y } } and while { x if p { y } }
// summed to one value.
TEST(UsirNode, RegroupedChildrenHashApart) {
    const auto leaf = [](const QString& value) { return UsirNode(u"usir.expr"_s, 0, 0, value); };
    const auto block = [](std::vector<UsirNode> children) {
        return UsirNode(u"usir.block"_s, 0, 0, std::nullopt, std::move(children));
    };
    const auto ifNode = [](const UsirNode& condition, const UsirNode& body) {
        return UsirNode(u"usir.if"_s, 0, 0, std::nullopt, {condition, body});
    };
    const UsirNode x = leaf(u"x ( ) ;"_s);
    const UsirNode y = leaf(u"y ( ) ;"_s);
    const UsirNode p = leaf(u"p"_s);
    const UsirNode inside = block({ifNode(p, block({x, y}))});
    const UsirNode before = block({x, ifNode(p, block({y}))});
    const UsirNode after = block({ifNode(p, block({x})), y});
    EXPECT_NE(inside.structuralHash(), before.structuralHash());
    EXPECT_NE(inside.structuralHash(), after.structuralHash());
    EXPECT_NE(before.structuralHash(), after.structuralHash());
    // One child more or less at the same total is also another shape.
    EXPECT_NE(block({x, y}).structuralHash(), block({block({x, y})}).structuralHash());
    // Equal shapes still hash equal.
    EXPECT_EQ(inside.structuralHash(), block({ifNode(p, block({x, y}))}).structuralHash());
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
    for (int i = 0; i < 200; ++i)
        node =
            UsirNode(u"usir.block"_s, 0, 0, std::nullopt, {node, UsirNode(u"usir.expr"_s, 0, 0)});
    EXPECT_EQ(node.size(), 401); // the hash has wrapped many times (no UB under the sanitizers)
}

} // namespace
} // namespace kestrany
