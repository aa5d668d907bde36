#pragma once

// The language-neutral syntax tree of the semantic diff. Front ends build it,
// the engine matches two of them declaration by declaration.
//
// A UsirNode is a handle to shared immutable data: copying a node copies a
// pointer, and a node never changes after construction. Lines are 0-based with
// an inclusive end.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany {

// The hash and size of a subtree: all that a node above takes of it.
struct UsirShape {
    std::int64_t hash = 0;
    int size = 1;
};

// Computes the shape a node of `kind` and `value` over children of the given
// shapes has, as UsirNode computes its own: for callers that need only the
// shape of a subtree and not the subtree.
class UsirShapeBuilder {
  public:
    UsirShapeBuilder(const QString& kind, const QString* value);
    void add(const UsirShape& child) {
        h_ = h_ * 31u + static_cast<std::uint64_t>(child.hash);
        size_ += child.size;
        ++children_;
    }
    UsirShape finish() const;

  private:
    std::uint64_t h_ = 0;
    int size_ = 1;
    std::size_t children_ = 0;
};

class UsirNode {
  public:
    // Computes size and structural hash from the children, which are final.
    UsirNode(QString kind, int startLine, int endLine, std::optional<QString> value = std::nullopt,
             std::vector<UsirNode> children = {},
             std::optional<QVariantMap> attributes = std::nullopt);
    // A leaf that stands for a subtree of `shape`: it hashes and counts as that
    // subtree does, without holding it. For trees whose statements are only
    // ever compared whole, by their hash.
    UsirNode(QString kind, int startLine, int endLine, const UsirShape& shape,
             std::optional<QVariantMap> attributes = std::nullopt);

    const QString& kind() const { return d_->kind; }
    const std::optional<QString>& value() const { return d_->value; }
    int startLine() const { return d_->startLine; }
    int endLine() const { return d_->endLine; }
    const std::vector<UsirNode>& children() const { return d_->children; }
    // The number of nodes in the subtree, this one included (for a node that
    // stands for a subtree, that subtree's).
    int size() const { return d_->size; }
    UsirShape shape() const { return {d_->hash, d_->size}; }
    // Equal kinds, values and subtrees hash equal; lines and attributes do not
    // enter. Only compared within one comparison, never stored.
    std::int64_t structuralHash() const { return d_->hash; }
    const std::optional<QVariantMap>& attributes() const { return d_->attributes; }

    // The "normRules" attribute as a list; empty when absent.
    QStringList normRules() const;

    // Node identity: two handles to the same node.
    const void* identity() const { return d_.get(); }

  private:
    struct Data {
        QString kind;
        std::optional<QString> value;
        int startLine = 0;
        int endLine = 0;
        std::vector<UsirNode> children;
        int size = 1;
        std::int64_t hash = 0;
        std::optional<QVariantMap> attributes;
    };
    std::shared_ptr<const Data> d_;
};

// The one-at-a-time hash of the UTF-16 code units, masked to 30 bits, never 0.
std::uint32_t usirStringHash(const QString& text);

// Attribute keys the front ends set.
inline constexpr char16_t kNormRulesAttribute[] = u"normRules";

// That key as a string over the constant's own storage: made for every
// function and looked up for every declaration, it is never copied.
inline QString normRulesKey() {
    return QString::fromRawData(reinterpret_cast<const QChar*>(kNormRulesAttribute),
                                static_cast<qsizetype>(std::size(kNormRulesAttribute) - 1));
}

} // namespace kestrany
