/*
 * Turns two parsed sources into the rows of a side-by-side diff that follows declarations instead
 * of bare lines. diffUsirTrees bundles the input, matchDeclarations pairs the top-level children
 * of both trees in three passes, and buildSemanticLines walks the right side's declarations,
 * laying out headers, lines and the gaps between them; the finished rows then go through
 * postProcessSemanticLines. Lines are compared without indentation and line comments, while the
 * rows carry the original text. Tree positions are 0-based with an inclusive end, row numbers are
 * 1-based.
 */
#include "engine/semantic_rows.h"

#include "engine/line_diff.h"
#include "engine/semantic_post.h"

#include <QHash>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kestrany {

namespace {

using namespace Qt::StringLiterals;

struct Range {
    int start = 0; // 0-based, inclusive
    int end = 0;   // exclusive
};

// Turns an inclusive span into a half-open one inside 0..count. A span with to = from - 1 comes
// out empty: with count 10, (4, 6) gives 4..7 and (4, 3) gives 4..4. Taking start as the lower
// bound of the second clamp keeps end from falling below it.
Range clampRange(int from, int to, int count) {
    const int start = std::clamp(from, 0, count);
    const int end = std::clamp(to + 1, start, count);
    return {start, end};
}

// Declared ahead because the row builders need them before the rules are defined.
struct CommentRules;
QString strippedLine(const QString& line, const CommentRules& rules);
const CommentRules& commentRulesFor(const QString& language);

// Keeps one entry per input line, empty ones included, so that an index into the result is also an
// index into the slice; innerRows relies on this.
QStringList strippedLines(const QStringList& lines, const CommentRules& rules) {
    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out.append(strippedLine(line, rules));
    return out;
}

// Stands in for computeLineDiff when one side is empty. Numbers start at 1 within the slice and
// the contents are the stripped text; innerRows shifts the former and puts the original text back.
DiffRows oneSidedRows(const QStringList& left, const QStringList& right) {
    DiffRows rows(static_cast<std::size_t>(left.size() + right.size()));
    std::size_t at = 0;
    for (qsizetype i = 0; i < left.size(); ++i, ++at) {
        rows[at].leftLine = static_cast<int>(i) + 1;
        rows[at].leftContent = left.at(i);
        rows[at].status = DiffStatus::removed;
    }
    for (qsizetype j = 0; j < right.size(); ++j, ++at) {
        rows[at].rightLine = static_cast<int>(j) + 1;
        rows[at].rightContent = right.at(j);
        rows[at].status = DiffStatus::added;
    }
    return rows;
}

// Rows of two equal lists: numbers only, the caller fills in the contents.
DiffRows equalRows(qsizetype count) {
    DiffRows rows(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        rows[static_cast<std::size_t>(i)].leftLine = static_cast<int>(i) + 1;
        rows[static_cast<std::size_t>(i)].rightLine = static_cast<int>(i) + 1;
    }
    return rows;
}

// The inner rows of two slices, compared stripped, with the slices' own
// contents and absolute line numbers.
DiffRows innerRows(const SemanticDiffer& d, Range left, Range right, int group) {
    const QStringList leftSlice = d.leftLines.mid(left.start, left.end - left.start);
    const QStringList rightSlice = d.rightLines.mid(right.start, right.end - right.start);
    // Each side is stripped by the rules of its own language, so the two may differ in their
    // comment marker.
    const QStringList leftStripped = strippedLines(leftSlice, commentRulesFor(d.leftLanguage));
    const QStringList rightStripped = strippedLines(rightSlice, commentRulesFor(d.rightLanguage));
    // With one side empty the line diff can only remove or add every line, and
    // equal sides (most gaps between declarations) pair line by line.
    const DiffRows inner = leftStripped.isEmpty() || rightStripped.isEmpty()
                               ? oneSidedRows(leftStripped, rightStripped)
                           : leftStripped == rightStripped
                               ? equalRows(leftStripped.size())
                               : computeLineDiff(leftStripped, rightStripped);
    DiffRows rows;
    rows.reserve(inner.size());
    for (const DiffLine& in : inner) {
        DiffLine row;
        row.status = in.status;
        if (in.leftLine) {
            row.leftLine = left.start + *in.leftLine;
            row.leftContent = leftSlice.at(*in.leftLine - 1);
        }
        if (in.rightLine) {
            row.rightLine = right.start + *in.rightLine;
            row.rightContent = rightSlice.at(*in.rightLine - 1);
        }
        // A blank or comment-only line on one side is no change.
        if (in.status == DiffStatus::added && rightStripped.at(*in.rightLine - 1).isEmpty())
            row.status = DiffStatus::same;
        else if (in.status == DiffStatus::removed && leftStripped.at(*in.leftLine - 1).isEmpty())
            row.status = DiffStatus::same;
        row.groupId = group;
        // Tested before the push, so only the first row of the group is marked.
        row.isGroupStart = rows.empty();
        rows.push_back(std::move(row));
    }
    return rows;
}

DiffRows oneSidedDeclaration(const QStringList& lines, const UsirNode& declaration, int group,
                             bool left) {
    DiffRows rows;
    const int count = static_cast<int>(lines.size());
    // The end line is inclusive. The limits 0 and count keep tree positions that reach past the
    // text from being used as indexes.
    for (int j = std::max(declaration.startLine(), 0); j <= declaration.endLine() && j < count;
         ++j) {
        DiffLine row;
        if (left) {
            row.leftLine = j + 1;
            row.leftContent = lines.at(j);
            row.status = DiffStatus::removed;
        } else {
            row.rightLine = j + 1;
            row.rightContent = lines.at(j);
            row.status = DiffStatus::added;
        }
        row.groupId = group;
        row.isGroupStart = rows.empty();
        rows.push_back(std::move(row));
    }
    // A declaration wholly outside the text yields nothing, not a header without lines.
    if (rows.empty())
        return rows;
    // The header goes in last, so that the group start above falls on the first source line and
    // not on the header.
    rows.insert(
        rows.begin(),
        declarationHeader(declaration, left ? DiffStatus::removed : DiffStatus::added, group));
    return rows;
}

void append(DiffRows& rows, DiffRows&& more) {
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}

// Several rules share one label, which is why ruleLabelsOf has to drop repeats.
const QHash<QString, QString>& ruleLabels() {
    static const QHash<QString, QString> labels = {
        {u"ternary→if"_s, u"ternary ↔ if/else"_s},    {u"for→while"_s, u"for ↔ while"_s},
        {u"for-c→while"_s, u"for ↔ while"_s},         {u"for-each→while"_s, u"for ↔ while"_s},
        {u"for-in→while"_s, u"for ↔ while"_s},        {u"for-of→while"_s, u"for ↔ while"_s},
        {u"do-while→while"_s, u"do-while ↔ while"_s}, {u"guard-clause"_s, u"guard clause"_s},
        {u"if-neg-swap"_s, u"negated if"_s},          {u"if-noblock"_s, u"implicit braces"_s},
        {u"while-noblock"_s, u"implicit braces"_s},   {u"return-if-fold"_s, u"folded return"_s},
    };
    return labels;
}

// The comment marker of a language and which quote characters open a string
// literal there, for finding the marker outside literals. Rust's "'" also
// opens lifetimes, so there it counts only as the start of a character
// literal ('x' or '\...').
struct CommentRules {
    char16_t marker = u'/'; // "//", or "#" alone
    bool hashMarker = false;
    bool singleQuotes = true;
    bool rustCharacters = false;
    bool backquotes = false;
};

// Matches the language name exactly, case included; any other name gets "//" with both the double
// and the single quote. The references point to statics, so callers may hold on to them.
const CommentRules& commentRulesFor(const QString& language) {
    static const CommentRules hash{u'#', true, true, false, false};
    static const CommentRules rust{u'/', false, false, true, false};
    static const CommentRules backquoted{u'/', false, true, false, true};
    static const CommentRules plain{};
    if (language == u"python" || language == u"ruby")
        return hash;
    if (language == u"rust")
        return rust;
    if (language == u"javascript" || language == u"typescript" || language == u"go")
        return backquoted;
    return plain;
}

// Needs i to be inside the line; only the position of the second slash is checked against the end.
bool markerAt(QStringView line, qsizetype i, const CommentRules& rules) {
    if (rules.hashMarker)
        return line[i] == u'#';
    return line[i] == u'/' && i + 1 < line.size() && line[i + 1] == u'/';
}

// The index of the first marker outside string literals, or -1.
qsizetype findCommentMarker(QStringView line, const CommentRules& rules) {
    const qsizetype n = line.size();
    // The quote character of the literal being scanned, or 0 outside one.
    char16_t quote = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = line[i].unicode();
        if (quote != 0) {
            // An escaped character can't close the literal: in "a\"b" the middle quote is skipped.
            // Between backquotes a backslash is plain text, as in Go's raw strings.
            if (c == u'\\' && quote != u'`')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (markerAt(line, i, rules))
            return i;
        if (c == u'"' || (c == u'\'' && rules.singleQuotes) || (c == u'`' && rules.backquotes)) {
            quote = c;
        } else if (c == u'\'' && rules.rustCharacters) {
            // An escape opens a literal that runs to its closing quote. A plain character is
            // jumped over whole, so the double quote in '"' doesn't open a string. Anything else,
            // such as the lifetime in &'a str, is passed by and scanning goes on.
            if (i + 1 < n && line[i + 1] == u'\\')
                quote = c;
            else if (i + 2 < n && line[i + 2] == u'\'')
                i += 2;
        }
    }
    return -1;
}

// The line before its comment, trailing white space removed; the empty
// text for an empty line or one that starts with the marker.
QStringView stripComment(QStringView line, const CommentRules& rules) {
    // The empty test has to come first, since markerAt reads the character at index 0.
    if (line.isEmpty() || markerAt(line, 0, rules))
        return {};
    const qsizetype at = findCommentMarker(line, rules);
    // Without a comment the line comes back whole, trailing white space included; callers
    // recognise this by the equal size.
    if (at < 0)
        return line;
    // Steps back over the white space before the marker: in "x = 1;  // n" the marker is at 8 and
    // end stops at 6, leaving "x = 1;".
    qsizetype end = at;
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return line.first(end);
}

// Drops the indentation first, so that a re-indented line compares equal and an indented comment
// is caught by stripComment's test at index 0. A line of white space alone becomes empty.
QString strippedLine(const QString& line, const CommentRules& rules) {
    QStringView view(line);
    qsizetype i = 0;
    while (i < view.size() && view[i].isSpace())
        ++i;
    const QStringView stripped = stripComment(view.sliced(i), rules);
    // The common case, a line without indentation or comment, shares its data.
    if (stripped.size() == line.size())
        return line;
    return stripped.toString();
}

} // namespace

// Unlike strippedLine this keeps the indentation: "  a // b" becomes "  a".
QString stripLineComment(const QString& line, const QString& language) {
    const QStringView stripped = stripComment(line, commentRulesFor(language));
    return stripped.size() == line.size() ? line : stripped.toString();
}

// Makes one line of the code, so that a changed line break, blank line or comment doesn't count as
// a difference. "f(a," followed by "b)" equals "f(a, b)", but "f(" followed by "a)" gives "f( a)"
// and still differs from "f(a)".
QString declarationCompareText(const QStringList& lines, const QString& language) {
    const CommentRules& rules = commentRulesFor(language);
    QStringList kept;
    for (const QString& line : lines) {
        const QString stripped = strippedLine(line, rules);
        if (!stripped.isEmpty())
            kept.append(stripped);
    }
    return kept.join(u' ').simplified();
}

EntityKind entityKindOf(const UsirNode& node) {
    static const QHash<QString, EntityKind> kinds = {
        {u"usir.function"_s, EntityKind::function},
        {u"usir.class"_s, EntityKind::class_},
        {u"usir.enum"_s, EntityKind::enum_},
        {u"usir.import"_s, EntityKind::import},
        {u"usir.variable"_s, EntityKind::variable},
        {u"usir.constant"_s, EntityKind::constant},
        {u"usir.type_alias"_s, EntityKind::typeAlias},
        {u"usir.annotation"_s, EntityKind::annotation},
    };
    // A node kind outside the table falls back to other.
    return kinds.value(node.kind(), EntityKind::other);
}

// Labels keep the order in which their rules first appear. A rule without an entry in ruleLabels
// is shown under its own name.
QStringList ruleLabelsOf(const UsirNode& node) {
    QStringList labels;
    for (const QString& rule : node.normRules()) {
        const QString label = ruleLabels().value(rule, rule);
        if (!labels.contains(label))
            labels.append(label);
    }
    return labels;
}

// Looks at direct children only and takes the first one that has both a value and a fitting kind.
// The result serves as the header's name and as the key of the second matching pass, so a
// declaration without one can't be matched by name.
std::optional<QString> findDeclarationName(const UsirNode& node) {
    for (const UsirNode& child : node.children()) {
        if (!child.value())
            continue;
        const QString& kind = child.kind();
        if (kind == u"identifier" || kind == u"type_identifier" || kind.contains(u"name"))
            return child.value();
    }
    return std::nullopt;
}

DiffLine declarationHeader(const UsirNode& declaration, DiffStatus status, int group) {
    DiffLine header;
    header.status = status;
    header.groupId = group;
    header.isHeader = true;
    header.declarationName = findDeclarationName(declaration);
    header.entityKind = entityKindOf(declaration);
    const QStringList labels = ruleLabelsOf(declaration);
    // Leaves the field unset, instead of holding an empty list, when no rule applied.
    if (!labels.isEmpty())
        header.normalisationLabels = labels;
    return header;
}

// Takes name and entity kind from the right node, so a renamed declaration appears under its new
// name; the left name is used only if the right has none. The labels of both sides are merged,
// left ones first.
DiffLine pairHeader(const UsirNode& left, const UsirNode& right, DiffStatus status, int group) {
    DiffLine header = declarationHeader(right, status, group);
    QStringList labels = ruleLabelsOf(left);
    for (const QString& label : ruleLabelsOf(right)) {
        if (!labels.contains(label))
            labels.append(label);
    }
    header.normalisationLabels =
        labels.isEmpty() ? std::nullopt : std::optional<QStringList>(labels);
    if (!header.declarationName)
        header.declarationName = findDeclarationName(left);
    return header;
}

DiffRows addedDeclarationLines(const SemanticDiffer& d, const UsirNode& declaration, int group) {
    return oneSidedDeclaration(d.rightLines, declaration, group, false);
}

DiffRows removedDeclarationLines(const SemanticDiffer& d, const UsirNode& declaration, int group) {
    return oneSidedDeclaration(d.leftLines, declaration, group, true);
}

// The bounds are inclusive, so a caller leaves a side out by passing its cursor and cursor - 1.
// When both sides are empty no row results, though the caller has already used up a group number;
// group ids therefore rise but may skip values.
DiffRows gapLines(const SemanticDiffer& d, int leftFrom, int leftTo, int rightFrom, int rightTo,
                  int group) {
    const Range left = clampRange(leftFrom, leftTo, static_cast<int>(d.leftLines.size()));
    const Range right = clampRange(rightFrom, rightTo, static_cast<int>(d.rightLines.size()));
    if (left.start == left.end && right.start == right.end)
        return {};
    return innerRows(d, left, right, group);
}

// Decides in two steps whether the pair changed: equal structural hashes settle it at once,
// otherwise the texts without comments and line breaks have the last word. Changed pairs are
// diffed line by line, unchanged ones are set side by side by position.
DiffRows pairedDeclarationLines(const SemanticDiffer& d, const UsirNode& r, const UsirNode& p,
                                int group) {
    const Range left = clampRange(r.startLine(), r.endLine(), static_cast<int>(d.leftLines.size()));
    const Range right =
        clampRange(p.startLine(), p.endLine(), static_cast<int>(d.rightLines.size()));
    DiffRows rows;
    bool differs = r.structuralHash() != p.structuralHash();
    if (differs) {
        const QStringList leftSlice = d.leftLines.mid(left.start, left.end - left.start);
        const QStringList rightSlice = d.rightLines.mid(right.start, right.end - right.start);
        differs = declarationCompareText(leftSlice, d.leftLanguage) !=
                  declarationCompareText(rightSlice, d.rightLanguage);
    }
    if (differs) {
        DiffRows inner = innerRows(d, left, right, group);
        // The compare texts can differ while each line row is still same, so the header follows
        // the rows and doesn't announce a change that none of them shows.
        const bool allSame = std::all_of(inner.begin(), inner.end(), [](const DiffLine& row) {
            return row.status == DiffStatus::same;
        });
        rows.push_back(pairHeader(r, p, allSame ? DiffStatus::same : DiffStatus::modified, group));
        append(rows, std::move(inner));
        return rows;
    }
    rows.push_back(pairHeader(r, p, DiffStatus::same, group));
    // The sides may be laid out over a different number of lines. With 3 lines on the left and 5
    // on the right there are 5 rows, the last two filled on the right only.
    const int length = std::max(left.end - left.start, right.end - right.start);
    for (int j = 0; j < length; ++j) {
        DiffLine row;
        if (left.start + j < left.end) {
            row.leftLine = left.start + j + 1;
            row.leftContent = d.leftLines.at(left.start + j);
        }
        if (right.start + j < right.end) {
            row.rightLine = right.start + j + 1;
            row.rightContent = d.rightLines.at(right.start + j);
        }
        row.groupId = group;
        row.isGroupStart = j == 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Lays out the rows in the order of the right side. Both cursors hold the first line not yet laid
// out on their side and move past a declaration once its rows are appended; whatever lies between
// a cursor and the next declaration becomes a gap. The unmatched left declarations should come in
// source order, as matchDeclarations collects them.
DiffRows buildSemanticLines(const SemanticDiffer& d, const std::vector<DeclarationPair>& pairs,
                            const std::vector<UsirNode>& unmatchedLeft,
                            const std::vector<UsirNode>& rightDeclarations) {
    // Keyed by node identity, not by name or hash, so that two equal declarations on the right
    // stay apart.
    std::unordered_map<const void*, std::size_t> pairOfRight;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairOfRight.emplace(pairs[i].right.identity(), i); // keeps the first
    std::vector<bool> laidOut(unmatchedLeft.size(), false);
    int leftCursor = d.leftTree.startLine();
    int rightCursor = d.rightTree.startLine();
    int group = 0;
    DiffRows rows;
    // Every line once, a header per declaration, and a little for shared lines.
    rows.reserve(static_cast<std::size_t>(d.leftLines.size() + d.rightLines.size()) +
                 2 * rightDeclarations.size() + unmatchedLeft.size() + 16);

    for (const UsirNode& p : rightDeclarations) {
        const auto found = pairOfRight.find(p.identity());
        // No partner on the left, so this is an addition. The gap before it takes right lines only
        // and the left cursor stays put, leaving the left lines for a later declaration.
        if (found == pairOfRight.end()) {
            if (rightCursor < p.startLine())
                append(rows, gapLines(d, leftCursor, leftCursor - 1, rightCursor, p.startLine() - 1,
                                      ++group));
            append(rows, addedDeclarationLines(d, p, ++group));
            rightCursor = p.endLine() + 1;
            continue;
        }
        const UsirNode& r = pairs[found->second].left;
        // A pair that crosses an earlier one is laid out by the gaps around it.
        if (r.startLine() < leftCursor || p.startLine() < rightCursor)
            continue;
        // Removed declarations that start above this pair's left side go in before it, each
        // preceded by the left lines leading up to it.
        for (std::size_t i = 0; i < unmatchedLeft.size(); ++i) {
            const UsirNode& u = unmatchedLeft[i];
            if (laidOut[i] || u.startLine() >= r.startLine())
                continue;
            if (leftCursor < u.startLine())
                append(rows, gapLines(d, leftCursor, u.startLine() - 1, rightCursor,
                                      rightCursor - 1, ++group));
            append(rows, removedDeclarationLines(d, u, ++group));
            laidOut[i] = true;
            leftCursor = u.endLine() + 1;
        }
        // What is left between the cursors and the pair is compared as one gap, so unchanged lines
        // on the two sides meet here.
        if (leftCursor < r.startLine() || rightCursor < p.startLine())
            append(rows, gapLines(d, leftCursor, r.startLine() - 1, rightCursor, p.startLine() - 1,
                                  ++group));
        append(rows, pairedDeclarationLines(d, r, p, ++group));
        rightCursor = p.endLine() + 1;
        leftCursor = r.endLine() + 1;
    }
    // Removed declarations that no laid-out pair followed. This has to run before the closing gap,
    // which would otherwise swallow their lines without a header.
    for (std::size_t i = 0; i < unmatchedLeft.size(); ++i) {
        if (laidOut[i])
            continue;
        const UsirNode& u = unmatchedLeft[i];
        if (leftCursor < u.startLine())
            append(rows, gapLines(d, leftCursor, u.startLine() - 1, rightCursor, rightCursor - 1,
                                  ++group));
        append(rows, removedDeclarationLines(d, u, ++group));
        leftCursor = u.endLine() + 1;
    }
    // The closing gap runs to the last line of each tree, inclusive, and also picks up the right
    // lines of pairs skipped at the end.
    if (d.leftTree.endLine() >= leftCursor || d.rightTree.endLine() >= rightCursor)
        append(rows, gapLines(d, leftCursor, d.leftTree.endLine(), rightCursor,
                              d.rightTree.endLine(), ++group));
    return rows;
}

// Pairs declarations from the strongest evidence to the weakest: same structure, same name, same
// position within a kind. Each pass sees only what the earlier ones left over, so their order
// decides the result.
DiffRows matchDeclarations(const SemanticDiffer& d) {
    const std::vector<UsirNode>& left = d.leftTree.children();
    const std::vector<UsirNode>& right = d.rightTree.children();
    // Without declarations on either side there is nothing to pair, and a plain line diff of the
    // original lines takes over.
    if (left.empty() && right.empty())
        return computeLineDiff(d.leftLines, d.rightLines);

    std::vector<DeclarationPair> pairs;
    std::vector<bool> leftPaired(left.size(), false);
    std::vector<bool> rightPaired(right.size(), false);
    // The guard keeps each declaration in at most one pair, which the layout by cursors depends
    // on.
    const auto pair = [&](std::size_t l, std::size_t r) {
        if (leftPaired[l] || rightPaired[r])
            return;
        pairs.push_back({left[l], right[r]});
        leftPaired[l] = true;
        rightPaired[r] = true;
    };

    // Pass 1, identical structure. The right declarations of one hash, in order.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> byHash;
    // Indexes are added in ascending order, so among identical declarations the first on the left
    // gets the first free one on the right.
    for (std::size_t r = 0; r < right.size(); ++r)
        byHash[right[r].structuralHash()].push_back(r);
    for (std::size_t l = 0; l < left.size(); ++l) {
        const auto it = byHash.find(left[l].structuralHash());
        if (it == byHash.end())
            continue;
        for (const std::size_t r : it->second) {
            if (!rightPaired[r] && right[r].kind() == left[l].kind()) {
                pair(l, r);
                break;
            }
        }
    }

    // Pass 2, same name, whatever the kind.
    QHash<QString, std::vector<std::size_t>> byName;
    // Holds declarations paired in the first pass too; the lookup below filters them out through
    // rightPaired.
    for (std::size_t r = 0; r < right.size(); ++r) {
        if (const std::optional<QString> name = findDeclarationName(right[r]))
            byName[*name].push_back(r);
    }
    for (std::size_t l = 0; l < left.size(); ++l) {
        if (leftPaired[l])
            continue;
        const std::optional<QString> name = findDeclarationName(left[l]);
        if (!name)
            continue;
        const auto it = byName.constFind(*name);
        if (it == byName.constEnd())
            continue;
        // With overloads, the first unpaired left one takes the first free right one of that name,
        // the second takes the next.
        for (const std::size_t r : *it) {
            if (!rightPaired[r]) {
                pair(l, r);
                break;
            }
        }
    }

    // Pass 3, same position among the declarations of one kind.
    QStringList kinds;
    // Collected from the left alone, in order of appearance: a kind that has no unpaired left
    // declaration can't form a pair.
    for (std::size_t l = 0; l < left.size(); ++l) {
        if (!leftPaired[l] && !kinds.contains(left[l].kind()))
            kinds.append(left[l].kind());
    }
    for (const QString& kind : kinds) {
        std::vector<std::size_t> ls;
        std::vector<std::size_t> rs;
        for (std::size_t l = 0; l < left.size(); ++l) {
            if (!leftPaired[l] && left[l].kind() == kind)
                ls.push_back(l);
        }
        for (std::size_t r = 0; r < right.size(); ++r) {
            if (!rightPaired[r] && right[r].kind() == kind)
                rs.push_back(r);
        }
        // The surplus stays unpaired: with 3 functions on the left and 2 on the right, the third
        // left one is shown as removed.
        for (std::size_t i = 0; i < std::min(ls.size(), rs.size()); ++i)
            pair(ls[i], rs[i]);
    }

    std::vector<UsirNode> unmatched;
    for (std::size_t l = 0; l < left.size(); ++l) {
        if (!leftPaired[l])
            unmatched.push_back(left[l]);
    }
    // The right list goes in whole, because buildSemanticLines recognises additions by their
    // missing pair.
    return buildSemanticLines(d, pairs, unmatched, right);
}

DiffRows diffUsirTrees(const QStringList& leftLines, const QStringList& rightLines,
                       const QString& leftLanguage, const UsirNode& leftTree,
                       const DiffOptions& options, const QString& rightLanguage,
                       const UsirNode& rightTree) {
    // The initialisers go by position and neighbours share a type, so swapping two of them would
    // still compile; the order must follow the fields of SemanticDiffer.
    const SemanticDiffer differ{leftLines, rightLines,   leftTree,
                                rightTree, leftLanguage, rightLanguage};
    return postProcessSemanticLines(matchDeclarations(differ), options);
}

} // namespace kestrany
