#pragma once

// The value types every two-way comparison speaks: statuses, algorithms,
// options, result rows and the edit steps of the line algorithms.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrany {

// The order is the index; folder, binary, PDF and command-line results share it.
enum class DiffStatus { same = 0, added = 1, removed = 2, modified = 3, moved = 4 };

// The line-diff driver dispatches on the index: 1 patience, 2 histogram, any
// other index (myers, or semantic without a semantic result) Myers.
enum class DiffAlgorithm { myers = 0, patience = 1, histogram = 2, semantic = 3 };

enum class EntityKind {
    function = 0,
    class_ = 1,
    enum_ = 2,
    import = 3,
    variable = 4,
    constant = 5,
    typeAlias = 6,
    annotation = 7,
    other = 8
};

// Bare member names: what JSON output and option values carry.
QString memberName(DiffStatus status);
QString memberName(DiffAlgorithm algorithm);
QString memberName(EntityKind kind);
// Text forms: "DiffStatus.same", "DiffAlgorithm.histogram", "EntityKind.typeAlias".
QString toString(DiffStatus status);
QString toString(DiffAlgorithm algorithm);
QString toString(EntityKind kind);
// Short label of a declaration header ("fn", "class", ..., "entity").
QString shortLabel(EntityKind kind);

// The user's statement that a left and a right line belong together; both 1-based.
struct LineAnchor {
    int leftLine = 0;
    int rightLine = 0;
    friend bool operator==(const LineAnchor&, const LineAnchor&) = default;
};

struct DiffOptionsChanges;

// Immutable options of one diff. Every field not given keeps its default.
struct DiffOptions {
    bool ignoreCase = false;
    bool ignoreLineEndings = false;
    bool ignoreTrailingWhitespace = false; // no effect while ignoreAllWhitespace is on
    bool ignoreAllWhitespace = false;
    DiffAlgorithm diffAlgorithm = DiffAlgorithm::histogram;
    bool detectMoves = true;
    QList<LineAnchor> anchors; // as the user set them; sorted and filtered where used
    QString ignorePatterns;    // one regular expression per line, kept unsplit
    std::optional<QString> language;
    std::optional<QString> rightLanguage;
    bool filterHeadersFooters = false; // read by the PDF comparison and the cache key only

    // The shared instance with every field at its default.
    static const DiffOptions& defaults();

    // Fields absent from `changes` keep their value. For the languages an outer
    // nullopt keeps the value and an inner nullopt clears it.
    DiffOptions copyWith(const DiffOptionsChanges& changes) const;

    friend bool operator==(const DiffOptions&, const DiffOptions&) = default;
};

struct DiffOptionsChanges {
    std::optional<bool> ignoreCase;
    std::optional<bool> ignoreLineEndings;
    std::optional<bool> ignoreTrailingWhitespace;
    std::optional<bool> ignoreAllWhitespace;
    std::optional<DiffAlgorithm> diffAlgorithm;
    std::optional<bool> detectMoves;
    std::optional<QList<LineAnchor>> anchors;
    std::optional<QString> ignorePatterns;
    std::optional<std::optional<QString>> language;
    std::optional<std::optional<QString>> rightLanguage;
    std::optional<bool> filterHeadersFooters;
};

// One row of a two-way result. Line numbers are 1-based; a line number is set
// exactly when its content is. Header rows of semantic results have neither.
struct DiffLine {
    std::optional<int> leftLine;
    std::optional<int> rightLine;
    std::optional<QString> leftContent; // the line as given, never its normalised form
    std::optional<QString> rightContent;
    DiffStatus status = DiffStatus::same;
    std::optional<int> movedBlockId;
    std::optional<int> groupId;
    bool isGroupStart = false;
    bool isHeader = false;
    std::optional<QString> declarationName;
    std::optional<EntityKind> entityKind;
    std::optional<QStringList> normalisationLabels;
    std::optional<int> counterpartLeftLine;
    std::optional<int> counterpartRightLine;

    friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

using DiffRows = std::vector<DiffLine>;

// One step of an edit script. type 0: equal line on both sides; 1: insertion
// (right only, leftIndex -1); -1: deletion (left only, rightIndex -1). Indices are
// 0-based. Over a script each side's indices run 0, 1, 2, ... without gaps.
struct EditOp {
    int leftIndex = -1;
    int rightIndex = -1;
    int type = 0;
    friend bool operator==(const EditOp&, const EditOp&) = default;
};

using EditScript = std::vector<EditOp>;

// Line ids from internLines: equal ids mean equal normalised text.
using LineIds = std::vector<uint32_t>;

} // namespace kestrany
