#pragma once

// The language-independent half of the semantic diff: the top-level
// declarations of two trees are matched (same structure, then same name, then
// same position among declarations of one kind) and laid out as blocks of rows
// in the order of the right file. Declaration blocks open with a header row.
// Inside a block lines are compared left-trimmed and without line comments, so
// reformatting and comment edits do not show as changes.
//
// Neighbouring declarations whose lines overlap (two on one line, as in
// minified code) are matched and laid out as one unit, named after its first
// member, so that every line of both files is in exactly one row, in order on
// each side.

#include "diff/diff_types.h"
#include "diff/usir/usir_node.h"

#include <QMutex>
#include <QStringList>
#include <QStringView>
#include <QWaitCondition>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrany {

// One side's lines as the rows compare them, made ahead of the matching (while
// the trees are parsed, on a thread that would wait otherwise), so that the
// slices need not be stripped and interned one by one.
struct PreparedSide {
    // Each line stripped as a slice that starts at the first line strips it.
    std::vector<QStringView> stripped;
    // 1 where that stripping stands outside every literal and comment at the
    // line's start, so that a slice starting there strips its lines alike.
    std::vector<std::uint8_t> fresh;
    // The stripped texts' ids, shared by both sides; idCount of them.
    std::vector<std::uint32_t> ids;
    std::uint32_t idCount = 0;
    // Each line's own text hashed as the moved-line pairing hashes it.
    std::vector<std::uint32_t> lineHashes;
};

// The rows one pair of slices gets from its inner line diff (all but their
// group), worked out ahead by a thread that would wait otherwise, for the
// matching to take when it diffs exactly those slices. The matching takes them only where the work
// was started before the matching began, waiting for it to end then; work not started by then is
// not started at all.
class RowsAhead {
  public:
    // The slices [start, end) of each side, 0-based.
    struct Slices {
        int leftStart = 0;
        int leftEnd = 0;
        int rightStart = 0;
        int rightEnd = 0;
        friend bool operator==(const Slices&, const Slices&) = default;
    };
    // Whether the work may begin: false once the matching has begun.
    bool begin(const Slices& slices);
    void finish(std::optional<DiffRows> rows);
    // From the matching, as it begins.
    void matchingBegins();
    // The rows of `slices` when worked out ahead (once), else nullopt.
    std::optional<DiffRows> take(const Slices& slices);

  private:
    enum class State { idle, running, done, closed };
    QMutex mutex_;
    QWaitCondition done_;
    State state_ = State::idle;
    Slices slices_;
    std::optional<DiffRows> rows_;
};

struct PreparedLines {
    PreparedSide left;
    PreparedSide right;
    // Set where some rows are worked out ahead; lives as long as this.
    RowsAhead* ahead = nullptr;
};

// Works out ahead into `ahead` the inner line diff the matching would run for
// a pair of declarations on lines [leftFirst, leftLast] and [rightFirst,
// rightLast] (0-based, as a tree's nodes hold them), cut to the files as the
// matching cuts them; nothing once the matching has begun.
void workOutRowsAhead(const QStringList& leftLines, const QString& leftLanguage,
                      const QStringList& rightLines, const QString& rightLanguage,
                      const PreparedLines& prepared, int leftFirst, int leftLast, int rightFirst,
                      int rightLast, RowsAhead& ahead);

// The views point into the lines, which must outlive the result.
PreparedLines prepareLines(const QStringList& leftLines, const QString& leftLanguage,
                           const QStringList& rightLines, const QString& rightLanguage);

// The context of one semantic comparison. Every inner line diff runs with the
// default options, whatever options the semantic diff was called with.
struct SemanticDiffer {
    QStringList leftLines;
    QStringList rightLines;
    UsirNode leftTree;
    UsirNode rightTree;
    QString leftLanguage;
    QString rightLanguage;
    // Made from these very lines by prepareLines, or none.
    const PreparedLines* prepared = nullptr;
};

struct DeclarationPair {
    UsirNode left;
    UsirNode right;
};

DiffRows diffUsirTrees(const QStringList& leftLines, const QStringList& rightLines,
                       const QString& leftLanguage, const UsirNode& leftTree,
                       const DiffOptions& options, const QString& rightLanguage,
                       const UsirNode& rightTree, const PreparedLines* prepared = nullptr);

DiffRows matchDeclarations(const SemanticDiffer& differ);
DiffRows buildSemanticLines(const SemanticDiffer& differ, const std::vector<DeclarationPair>& pairs,
                            const std::vector<UsirNode>& unmatchedLeft,
                            const std::vector<UsirNode>& rightDeclarations);

// Row builders; `group` is the block's number. Lines are 0-based, ends inclusive.
DiffRows addedDeclarationLines(const SemanticDiffer& differ, const UsirNode& declaration,
                               int group);
DiffRows removedDeclarationLines(const SemanticDiffer& differ, const UsirNode& declaration,
                                 int group);
DiffRows pairedDeclarationLines(const SemanticDiffer& differ, const UsirNode& left,
                                const UsirNode& right, int group);
DiffRows gapLines(const SemanticDiffer& differ, int leftFrom, int leftTo, int rightFrom,
                  int rightTo, int group);

DiffLine declarationHeader(const UsirNode& declaration, DiffStatus status, int group);
DiffLine pairHeader(const UsirNode& left, const UsirNode& right, DiffStatus status, int group,
                    bool textsDiffer = true);

// Left-trimmed, comment-stripped lines without the empty ones, joined by one
// blank, white space runs collapsed, trimmed. The lines are stripped as
// stripLineComments does.
QString declarationCompareText(const QStringList& lines, const QString& language);
// The line before its line comment ("#" in Python and Ruby, else "//"),
// trailing white space removed. A marker inside a string literal is text, not
// a comment.
QString stripLineComment(const QString& line, const QString& language);
// Each line left-trimmed and then stripped as stripLineComment does, the
// first outside any literal, with the literals that run on over line ends
// (raw strings, templates, triple-quoted strings, text blocks) carried from
// line to line: no marker counts inside one, so a line there is empty only
// when it is blank.
QStringList stripLineComments(const QStringList& lines, const QString& language);
EntityKind entityKindOf(const UsirNode& node);
QStringList ruleLabelsOf(const UsirNode& node);
std::optional<QString> findDeclarationName(const UsirNode& node);

} // namespace kestrany
