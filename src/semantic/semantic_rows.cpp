#include "semantic/semantic_rows.h"

#include "diff/language.h"
#include "diff/line_diff.h"
#include "frontends/front_end.h"
#include "semantic/semantic_post.h"

#include <QHash>
#include <algorithm>
#include <cstdint>
#include <span>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kestrany {

namespace {

using namespace Qt::StringLiterals;

struct Range {
    int start = 0; // 0-based, inclusive
    int end = 0;   // exclusive
};

Range clampRange(int from, int to, int count) {
    const int start = std::clamp(from, 0, count);
    const int end = std::clamp(to + 1, start, count);
    return {start, end};
}

using CommentRules = LineCommentRules;

// Where the stripping of a slice stands between two lines: outside literals,
// or inside one that runs on over the line end, with what it takes to close.
struct LiteralState {
    enum class Kind : std::uint8_t {
        none,
        backquote,    // `...`
        tripleDouble, // """..."""
        tripleSingle, // '''...'''
        doubleQuote,  // "..." where it runs on over lines
        rustRaw,      // r#"..."#: closed by a quote and `length` hashes
        cppRaw,       // R"d(...)d": closed by ")", the delimiter and a quote
        // /* ... */, where "//" languages hold literals that run on: no
        // literal opens inside one, so a quote in a comment spoils nothing.
        blockComment,
    };
    static constexpr int kMaxDelimiter = 16; // the longest a C++ raw string's may be
    Kind kind = Kind::none;
    bool raw = false; // no escapes inside
    std::uint8_t length = 0;
    char16_t delimiter[kMaxDelimiter] = {};
    friend bool operator==(const LiteralState&, const LiteralState&) = default;
};

// Inlined where lines are stripped one after another: most lines take the
// quick way through, where the calls cost as much as the work.
[[gnu::always_inline]] inline QStringView strippedView(QStringView line, const CommentRules& rules,
                                                       LiteralState& state);
const CommentRules& commentRulesFor(const QString& language) {
    return lineCommentRules(language);
}

// Languages whose indentation is part of the program.
bool indentationMatters(const QString& language) {
    return language == u"python";
}

// Strings over the views' own data, not copies, for the line diff's lists:
// made in place, as appending them one by one cost several times as much.
QStringList rawStrings(std::span<const QStringView> views) {
    QStringList out(static_cast<qsizetype>(views.size()));
    QString* next = out.data();
    for (const QStringView view : views)
        *next++ = QString::fromRawData(view.data(), view.size());
    return out;
}

// A line stripped as a slice's lines are: `keepIndentation` (where
// indentation is structure, as in Python) keeps its leading white space, so
// that a statement moved into or out of a block is a changed line, not an
// equal one.
[[gnu::always_inline]] inline QStringView sliceLine(const QString& line, const CommentRules& rules,
                                                    bool keepIndentation, LiteralState& state) {
    QStringView view = strippedView(line, rules, state);
    if (keepIndentation && !view.isEmpty())
        view = QStringView(line.constData(), view.data() + view.size() - line.constData());
    return view;
}

// One side of a block: the lines [range) and their stripped views, which point
// into the differ's lines and live as long as they do. Where the side was
// prepared and the stripping stands outside every literal at the slice's first
// line, the views are the prepared ones (a slice strips from that state), and
// so are the lines' ids.
struct StrippedSlice {
    const QStringList* lines = nullptr;
    Range range;
    std::span<const QStringView> stripped;
    std::span<const std::uint32_t> ids; // empty unless prepared
    std::uint32_t idCount = 0;

    StrippedSlice(const QStringList& all, Range r, const CommentRules& rules,
                  bool keepIndentation = false, const PreparedSide* prepared = nullptr)
        : lines(&all), range(r) {
        const auto first = static_cast<std::size_t>(r.start);
        const auto count = static_cast<std::size_t>(r.end - r.start);
        if (prepared && count > 0 && prepared->fresh[first]) {
            stripped = std::span(prepared->stripped).subspan(first, count);
            ids = std::span(prepared->ids).subspan(first, count);
            idCount = prepared->idCount;
            return;
        }
        own_.reserve(count);
        LiteralState state;
        for (int i = r.start; i < r.end; ++i)
            own_.push_back(sliceLine(all.at(i), rules, keepIndentation, state));
        stripped = own_;
    }
    StrippedSlice(const StrippedSlice&) = delete;
    StrippedSlice& operator=(const StrippedSlice&) = delete;

    int size() const { return range.end - range.start; }
    const QString& line(int i) const { return lines->at(range.start + i); }
    bool hasIds() const { return !ids.empty(); }
    // For the inner line diff: strings over the lines' own data, not copies.
    // They must not outlive the lines, so they live only for that call.
    QStringList strippedList() const { return rawStrings(stripped); }

  private:
    std::vector<QStringView> own_;
};

// The ids two slices' lines would have in a line diff of the two alone: the
// prepared ids renumbered in order of first appearance, the left slice first.
void sliceIds(const StrippedSlice& left, const StrippedSlice& right, LineIds& a, LineIds& b) {
    constexpr std::uint32_t unseen = static_cast<std::uint32_t>(-1);
    thread_local std::vector<std::uint32_t> local;
    if (local.size() < left.idCount)
        local.resize(left.idCount, unseen);
    std::uint32_t next = 0;
    const auto renumber = [&](std::span<const std::uint32_t> ids, LineIds& out) {
        out.resize(ids.size());
        for (std::size_t k = 0; k < ids.size(); ++k) {
            std::uint32_t& id = local[ids[k]];
            if (id == unseen)
                id = next++;
            out[k] = id;
        }
    };
    renumber(left.ids, a);
    renumber(right.ids, b);
    for (const std::span<const std::uint32_t> ids : {left.ids, right.ids}) {
        for (const std::uint32_t id : ids)
            local[id] = unseen;
    }
}

const PreparedSide* preparedLeft(const SemanticDiffer& d) {
    return d.prepared ? &d.prepared->left : nullptr;
}
const PreparedSide* preparedRight(const SemanticDiffer& d) {
    return d.prepared ? &d.prepared->right : nullptr;
}

// Makes room for `count` rows at the end of `out` and gives the first: rows
// made together are made in one step, without a check of the room each.
DiffLine* appendRows(DiffRows& out, int count) {
    const std::size_t first = out.size();
    out.resize(first + static_cast<std::size_t>(std::max(count, 0)));
    return out.data() + first;
}

bool blankOrCommentOnly(QStringView line, const CommentRules& rules);
void appendSliceRows(const StrippedSlice& left, const StrippedSlice& right, int group,
                     DiffRows& out, RowsAhead* rowsAhead);
RowsAhead* rowsAheadOf(const SemanticDiffer& d) {
    return d.prepared ? d.prepared->ahead : nullptr;
}

// The rows of a slice whose other side has no lines: each line removed (or
// added), except a blank or comment-only one, which is no change.
void appendOneSidedSlice(const QStringList& lines, Range range, const CommentRules& rules,
                         bool left, int group, DiffRows& out, const PreparedSide* prepared) {
    if (prepared && range.start < range.end &&
        !prepared->fresh[static_cast<std::size_t>(range.start)])
        prepared = nullptr;
    LiteralState state;
    DiffLine* next = appendRows(out, range.end - range.start);
    for (int i = range.start; i < range.end; ++i) {
        DiffLine& row = *next++;
        const QString& line = lines.at(i);
        if (left) {
            row.leftLine = i + 1;
            row.leftContent = line;
        } else {
            row.rightLine = i + 1;
            row.rightContent = line;
        }
        const bool noChange = prepared ? prepared->stripped[static_cast<std::size_t>(i)].isEmpty()
                              : rules.multiLine() ? strippedView(line, rules, state).isEmpty()
                                                  : blankOrCommentOnly(line, rules);
        row.status = noChange ? DiffStatus::same : (left ? DiffStatus::removed : DiffStatus::added);
        row.groupId = group;
    }
}

// Appends the rows of two slices, compared stripped, with the slices' own
// contents and absolute line numbers. Rows are built in place: a semantic
// result holds every line of both files, so each row is made once.
void appendInnerRows(const SemanticDiffer& d, Range leftRange, Range rightRange, int group,
                     DiffRows& out) {
    // With one side empty the line diff can only remove or add every line.
    if (leftRange.start == leftRange.end || rightRange.start == rightRange.end) {
        const std::size_t first = out.size();
        appendOneSidedSlice(d.leftLines, leftRange, commentRulesFor(d.leftLanguage), true, group,
                            out, preparedLeft(d));
        appendOneSidedSlice(d.rightLines, rightRange, commentRulesFor(d.rightLanguage), false,
                            group, out, preparedRight(d));
        if (out.size() > first)
            out[first].isGroupStart = true;
        return;
    }
    appendSliceRows(StrippedSlice(d.leftLines, leftRange, commentRulesFor(d.leftLanguage),
                                  indentationMatters(d.leftLanguage), preparedLeft(d)),
                    StrippedSlice(d.rightLines, rightRange, commentRulesFor(d.rightLanguage),
                                  indentationMatters(d.rightLanguage), preparedRight(d)),
                    group, out, rowsAheadOf(d));
}

// Where the lines two sides share at their head and tail leave lines between
// on one side only: `head` and `tail` counted as the line diff counts them
// (the head first, the tail within what the head leaves).
struct OneSidedMiddle {
    bool found = false;
    int head = 0;
    int tail = 0;
};

template <typename T> OneSidedMiddle oneSidedMiddle(std::span<const T> a, std::span<const T> b) {
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    int head = 0;
    while (head < n && head < m &&
           a[static_cast<std::size_t>(head)] == b[static_cast<std::size_t>(head)])
        ++head;
    int tail = 0;
    while (tail < n - head && tail < m - head &&
           a[static_cast<std::size_t>(n - 1 - tail)] == b[static_cast<std::size_t>(m - 1 - tail)])
        ++tail;
    return {head + tail == n || head + tail == m, head, tail};
}

// The inner line diff of two slices that differ, by their ids where both
// have them.
DiffRows innerLineRows(const StrippedSlice& left, const StrippedSlice& right, bool byIds) {
    const QStringList leftList = left.strippedList();
    const QStringList rightList = right.strippedList();
    if (!byIds)
        return computeLineDiff(leftList, rightList);
    LineIds a;
    LineIds b;
    sliceIds(left, right, a, b);
    return computeLineDiffOfIds(leftList, rightList, a, b);
}

// A row of two slices: i and j are 0-based inside them, -1 for no line on
// that side.
[[gnu::always_inline]] inline void setSliceRow(DiffLine& row, const StrippedSlice& left,
                                               const StrippedSlice& right, int i, int j,
                                               DiffStatus status, int group) {
    if (i >= 0) {
        row.leftLine = left.range.start + i + 1;
        row.leftContent = left.line(i);
    }
    if (j >= 0) {
        row.rightLine = right.range.start + j + 1;
        row.rightContent = right.line(j);
    }
    // A blank or comment-only line on one side is no change.
    if (status == DiffStatus::added && right.stripped[static_cast<std::size_t>(j)].isEmpty())
        status = DiffStatus::same;
    else if (status == DiffStatus::removed && left.stripped[static_cast<std::size_t>(i)].isEmpty())
        status = DiffStatus::same;
    row.status = status;
    row.groupId = group;
}

// The rows of the slices' inner line diff, as rows of the slices.
void appendInnerDiffRows(const DiffRows& inner, const StrippedSlice& left,
                         const StrippedSlice& right, int group, DiffRows& out) {
    DiffLine* next = appendRows(out, static_cast<int>(inner.size()));
    for (const DiffLine& in : inner)
        setSliceRow(*next++, left, right, in.leftLine ? *in.leftLine - 1 : -1,
                    in.rightLine ? *in.rightLine - 1 : -1, in.status, group);
}

// The rows of two slices that both hold lines, compared stripped, but for the
// mark of their group's start; the rows of their inner line diff from
// `rowsAhead` where they were worked out there.
void appendUnmarkedSliceRows(const StrippedSlice& left, const StrippedSlice& right, int group,
                             DiffRows& out, RowsAhead* rowsAhead) {
    DiffLine* next = nullptr;
    const auto push = [&](int i, int j, DiffStatus status) {
        setSliceRow(*next++, left, right, i, j, status, group);
    };
    // Prepared sides compare by their lines' ids, which are equal exactly
    // where the stripped texts are.
    const bool byIds = left.hasIds() && right.hasIds();
    const bool equal = byIds ? std::ranges::equal(left.ids, right.ids)
                             : std::ranges::equal(left.stripped, right.stripped);
    // Equal sides (most gaps between declarations) pair line by line.
    if (equal) {
        next = appendRows(out, left.size());
        for (int i = 0; i < left.size(); ++i)
            push(i, i, DiffStatus::same);
    } else if (const OneSidedMiddle middle = byIds ? oneSidedMiddle(left.ids, right.ids)
                                                   : oneSidedMiddle(left.stripped, right.stripped);
               middle.found) {
        // What the line diff gives here, without interning both sides: the
        // equal head and tail paired, the lines between all removed or all
        // added (a gap of a blank line against a long stretch is common).
        next = appendRows(out, left.size() + right.size() - middle.head - middle.tail);
        for (int i = 0; i < middle.head; ++i)
            push(i, i, DiffStatus::same);
        for (int i = middle.head; i < left.size() - middle.tail; ++i)
            push(i, -1, DiffStatus::removed);
        for (int j = middle.head; j < right.size() - middle.tail; ++j)
            push(-1, j, DiffStatus::added);
        for (int t = middle.tail; t > 0; --t)
            push(left.size() - t, right.size() - t, DiffStatus::same);
    } else {
        std::optional<DiffRows> ahead;
        if (byIds && rowsAhead)
            ahead = rowsAhead->take(
                {left.range.start, left.range.end, right.range.start, right.range.end});
        if (ahead) {
            // Made as these rows already but for their group: moved over,
            // which leaves the ahead thread the strings' counts.
            out.reserve(out.size() + ahead->size());
            for (DiffLine& row : *ahead) {
                out.push_back(std::move(row));
                out.back().groupId = group;
            }
        } else {
            appendInnerDiffRows(innerLineRows(left, right, byIds), left, right, group, out);
        }
    }
}

void appendSliceRows(const StrippedSlice& left, const StrippedSlice& right, int group,
                     DiffRows& out, RowsAhead* rowsAhead) {
    const std::size_t first = out.size();
    appendUnmarkedSliceRows(left, right, group, out, rowsAhead);
    if (out.size() > first)
        out[first].isGroupStart = true;
}

// `cursor` is the first line of the side not laid out yet: a declaration that
// starts on a line laid out already shows only the rest of its lines.
void appendOneSidedDeclaration(const QStringList& lines, const UsirNode& declaration, int group,
                               bool left, DiffRows& out, int cursor = 0) {
    const int count = static_cast<int>(lines.size());
    const int from = std::max({declaration.startLine(), cursor, 0});
    const int to = std::min(declaration.endLine() + 1, count); // exclusive
    if (from >= to)
        return;
    out.push_back(
        declarationHeader(declaration, left ? DiffStatus::removed : DiffStatus::added, group));
    DiffLine* next = appendRows(out, to - from);
    for (int j = from; j < to; ++j) {
        DiffLine& row = *next++;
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
        row.isGroupStart = j == from;
    }
}

void appendGapLines(const SemanticDiffer& d, int leftFrom, int leftTo, int rightFrom, int rightTo,
                    int group, DiffRows& out) {
    const Range left = clampRange(leftFrom, leftTo, static_cast<int>(d.leftLines.size()));
    const Range right = clampRange(rightFrom, rightTo, static_cast<int>(d.rightLines.size()));
    if (left.start == left.end && right.start == right.end)
        return;
    appendInnerRows(d, left, right, group, out);
}

// The words of a slice's stripped lines in order: what its comparison text
// holds, separated by single blanks.
class WordCursor {
  public:
    explicit WordCursor(const StrippedSlice& slice) : slice_(slice) {}
    bool next(QStringView& word) {
        for (;;) {
            while (at_ < line_.size() && line_[at_].isSpace())
                ++at_;
            if (at_ < line_.size()) {
                const qsizetype start = at_;
                while (at_ < line_.size() && !line_[at_].isSpace())
                    ++at_;
                word = line_.sliced(start, at_ - start);
                return true;
            }
            if (index_ >= slice_.stripped.size())
                return false;
            line_ = slice_.stripped[index_++];
            at_ = 0;
        }
    }

  private:
    const StrippedSlice& slice_;
    std::size_t index_ = 0;
    QStringView line_;
    qsizetype at_ = 0;
};

// Whether the comparison texts of two slices are equal, word by word, without
// building them and stopping at the first difference.
bool sameCompareText(const StrippedSlice& left, const StrippedSlice& right) {
    WordCursor a(left);
    WordCursor b(right);
    QStringView x;
    QStringView y;
    for (;;) {
        const bool more = a.next(x);
        if (more != b.next(y))
            return false;
        if (!more)
            return true;
        if (x != y)
            return false;
    }
}

// The comparison text of lines [range), as declarationCompareText gives it.
QString compareText(const QStringList& lines, Range range, const CommentRules& rules) {
    QString joined;
    LiteralState state;
    for (int i = range.start; i < range.end; ++i) {
        const QStringView stripped = strippedView(lines.at(i), rules, state);
        if (stripped.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += u' ';
        joined += stripped;
    }
    return joined.simplified();
}

// White space folded to single blanks outside string literals and kept inside
// them, as the trees read expressions (a literal may run on over the line
// ends, which the join keeps alike on both sides).
QString foldedOutsideLiterals(const StrippedSlice& slice) {
    QString joined;
    for (const QStringView line : slice.stripped) {
        if (line.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += u'\n';
        joined += line;
    }
    return frontends::normalizeExprText(joined);
}

// For two declarations whose trees differ: whether their texts differ only in
// layout and comments, so that the pair is shown line by line as the same.
// The words must match, and so must what the words do not show: white space
// inside a literal, and indentation where it is structure (kept in the
// slices' lines then).
bool onlyLayoutDiffers(const StrippedSlice& left, const StrippedSlice& right) {
    if (!sameCompareText(left, right))
        return false;
    for (std::size_t i = 0, j = 0;; ++i, ++j) {
        while (i < left.stripped.size() && left.stripped[i].isEmpty())
            ++i;
        while (j < right.stripped.size() && right.stripped[j].isEmpty())
            ++j;
        if (i >= left.stripped.size() || j >= right.stripped.size())
            break;
        const auto indent = [](QStringView line) {
            qsizetype k = 0;
            while (k < line.size() && line[k].isSpace())
                ++k;
            return line.first(k);
        };
        if (indent(left.stripped[i]) != indent(right.stripped[j]))
            return false;
    }
    return foldedOutsideLiterals(left) == foldedOutsideLiterals(right);
}

void appendPairedDeclarationLines(const SemanticDiffer& d, const UsirNode& r, const UsirNode& p,
                                  int group, DiffRows& out) {
    const Range left = clampRange(r.startLine(), r.endLine(), static_cast<int>(d.leftLines.size()));
    const Range right =
        clampRange(p.startLine(), p.endLine(), static_cast<int>(d.rightLines.size()));
    if (r.structuralHash() != p.structuralHash()) {
        // Each side stripped once: for the comparison text and, when that
        // differs, for the inner line diff.
        const StrippedSlice leftSlice(d.leftLines, left, commentRulesFor(d.leftLanguage),
                                      indentationMatters(d.leftLanguage), preparedLeft(d));
        const StrippedSlice rightSlice(d.rightLines, right, commentRulesFor(d.rightLanguage),
                                       indentationMatters(d.rightLanguage), preparedRight(d));
        if (!onlyLayoutDiffers(leftSlice, rightSlice)) {
            const std::size_t headerAt = out.size();
            out.push_back(pairHeader(r, p, DiffStatus::same, group));
            if (left.start == left.end || right.start == right.end)
                appendInnerRows(d, left, right, group, out);
            else
                appendSliceRows(leftSlice, rightSlice, group, out, rowsAheadOf(d));
            const bool allSame =
                std::all_of(out.begin() + static_cast<std::ptrdiff_t>(headerAt) + 1, out.end(),
                            [](const DiffLine& row) { return row.status == DiffStatus::same; });
            if (!allSame)
                out[headerAt].status = DiffStatus::modified;
            return;
        }
    }
    // Whether the texts differ decides only which rules the header names,
    // those applied more often on one side than on the other: where both
    // sides list the same rules there are none, and the lines need not be
    // compared.
    const bool sameRules = (!r.attributes() && !p.attributes()) || r.normRules() == p.normRules();
    bool textsDiffer = !sameRules && left.end - left.start != right.end - right.start;
    for (int k = 0; !sameRules && !textsDiffer && left.start + k < left.end; ++k)
        textsDiffer = d.leftLines.at(left.start + k) != d.rightLines.at(right.start + k);
    out.push_back(pairHeader(r, p, DiffStatus::same, group, textsDiffer));
    const int length = std::max(left.end - left.start, right.end - right.start);
    DiffLine* next = appendRows(out, length);
    for (int j = 0; j < length; ++j) {
        DiffLine& row = *next++;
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
    }
}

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

bool markerAt(QStringView line, qsizetype i, const CommentRules& rules) {
    if (rules.hashMarker)
        return line[i] == u'#';
    return line[i] == u'/' && i + 1 < line.size() && line[i + 1] == u'/';
}

bool isIdentifierCharacter(char16_t c) {
    return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
           (c >= u'A' && c <= u'Z') || c >= 0x80;
}

// Whether the quote at `i` follows a lone "r" (Dart's raw strings).
bool rawPrefixBefore(QStringView line, qsizetype i) {
    return i > 0 && line[i - 1] == u'r' && (i < 2 || !isIdentifierCharacter(line[i - 2].unicode()));
}

// Opens a C++ raw string at the quote `i` when an "R" (after u8, u, U or L, or
// none) stands before it and a delimiter and "(" follow; `body` is then the
// first index inside.
bool opensCppRawString(QStringView line, qsizetype i, LiteralState& state, qsizetype& body) {
    if (i == 0 || line[i - 1] != u'R')
        return false;
    qsizetype prefix = i - 1;
    if (prefix >= 2 && line[prefix - 2] == u'u' && line[prefix - 1] == u'8')
        prefix -= 2;
    else if (prefix >= 1 &&
             (line[prefix - 1] == u'u' || line[prefix - 1] == u'U' || line[prefix - 1] == u'L'))
        prefix -= 1;
    if (prefix > 0 && isIdentifierCharacter(line[prefix - 1].unicode()))
        return false;
    const qsizetype n = line.size();
    qsizetype j = i + 1;
    while (j < n && j - i - 1 <= LiteralState::kMaxDelimiter && line[j] != u'(') {
        const char16_t c = line[j].unicode();
        if (c == u' ' || c == u')' || c == u'\\' || c == u'"' || c == u'\t')
            return false;
        ++j;
    }
    const qsizetype length = j - i - 1;
    if (j == n || length > LiteralState::kMaxDelimiter)
        return false;
    state.kind = LiteralState::Kind::cppRaw;
    state.raw = true;
    state.length = static_cast<std::uint8_t>(length);
    for (qsizetype k = 0; k < length; ++k)
        state.delimiter[k] = line[i + 1 + k].unicode();
    body = j + 1;
    return true;
}

// Opens a Rust raw string (r"...", r#"..."#, after b or c too) at the "r" `i`.
bool opensRustRawString(QStringView line, qsizetype i, LiteralState& state, qsizetype& body) {
    if (i > 0) {
        const char16_t before = line[i - 1].unicode();
        const bool prefixed = (before == u'b' || before == u'c') &&
                              (i < 2 || !isIdentifierCharacter(line[i - 2].unicode()));
        if (isIdentifierCharacter(before) && !prefixed)
            return false;
    }
    const qsizetype n = line.size();
    qsizetype j = i + 1;
    while (j < n && line[j] == u'#')
        ++j;
    if (j == n || line[j] != u'"' || j - i - 1 > 255)
        return false;
    state.kind = LiteralState::Kind::rustRaw;
    state.raw = true;
    state.length = static_cast<std::uint8_t>(j - i - 1);
    body = j + 1;
    return true;
}

// Opens a literal that may run on over the line end at `i`, if one starts
// there; `body` is then the first index inside.
bool opensLiteral(QStringView line, qsizetype i, const CommentRules& rules, LiteralState& state,
                  qsizetype& body) {
    using Kind = LiteralState::Kind;
    const char16_t c = line[i].unicode();
    if (c == u'`') {
        if (!rules.backquotes)
            return false;
        state.kind = Kind::backquote;
        state.raw = !rules.backquoteEscapes;
        body = i + 1;
        return true;
    }
    if (c == u'"' || c == u'\'') {
        const bool triple = i + 2 < line.size() && line[i + 1] == c && line[i + 2] == c;
        if (triple && (c == u'"' ? rules.tripleDoubleQuotes : rules.tripleSingleQuotes)) {
            state.kind = c == u'"' ? Kind::tripleDouble : Kind::tripleSingle;
            state.raw = rules.rawPrefix && rawPrefixBefore(line, i);
            body = i + 3;
            return true;
        }
        if (c == u'"' && rules.cppRawStrings && opensCppRawString(line, i, state, body))
            return true;
        if (c == u'"' && rules.multiLineQuotes) {
            state.kind = Kind::doubleQuote;
            state.raw = false;
            body = i + 1;
            return true;
        }
        return false;
    }
    return c == u'r' && rules.rustRawStrings && opensRustRawString(line, i, state, body);
}

// The index just past the end of the literal `state` holds open, searched
// from `from`, or -1 when it runs on past the line.
qsizetype literalEnd(QStringView line, qsizetype from, const LiteralState& state) {
    using Kind = LiteralState::Kind;
    const qsizetype n = line.size();
    const qsizetype length = state.length;
    for (qsizetype j = from; j < n; ++j) {
        const char16_t c = line[j].unicode();
        if (c == u'\\' && !state.raw) {
            ++j;
            continue;
        }
        switch (state.kind) {
        case Kind::none:
        case Kind::blockComment:
            return from;
        case Kind::backquote:
            if (c == u'`')
                return j + 1;
            break;
        case Kind::doubleQuote:
            if (c == u'"')
                return j + 1;
            break;
        case Kind::tripleDouble:
        case Kind::tripleSingle: {
            const char16_t q = state.kind == Kind::tripleDouble ? u'"' : u'\'';
            if (c == q && j + 2 < n && line[j + 1] == q && line[j + 2] == q)
                return j + 3;
            break;
        }
        case Kind::rustRaw:
            if (c == u'"' && j + length < n) {
                qsizetype k = 1;
                while (k <= length && line[j + k] == u'#')
                    ++k;
                if (k > length)
                    return j + 1 + length;
            }
            break;
        case Kind::cppRaw:
            if (c == u')' && j + 1 + length < n && line[j + 1 + length] == u'"' &&
                std::equal(state.delimiter, state.delimiter + length, line.utf16() + j + 1))
                return j + 2 + length;
            break;
        }
    }
    return -1;
}

// The index of the first marker outside string literals, or -1. `state` goes
// in as the state at the start of the line and comes out as that at its end.
//
// Within the line, quotes are read as they always were, in block comments too,
// so that the cut falls where it did before any state was carried: the state
// only adds that a line may start inside a literal and that no literal opens
// inside a block comment, which ends at its "*/" whatever quote seems open.
qsizetype findCommentMarker(QStringView line, const CommentRules& rules, LiteralState& state) {
    using Kind = LiteralState::Kind;
    const qsizetype n = line.size();
    qsizetype i = 0;
    if (state.kind != Kind::none && state.kind != Kind::blockComment) {
        i = literalEnd(line, 0, state);
        if (i < 0)
            return -1;
        state.kind = Kind::none;
    }
    const bool multiLine = rules.multiLine();
    const bool blocks = multiLine && !rules.hashMarker;
    bool inBlock = state.kind == Kind::blockComment;
    state.kind = Kind::none;
    qsizetype cut = -1;
    char16_t quote = 0; // of a literal that ends with the line at the latest
    bool raw = false;
    for (; i < n; ++i) {
        const char16_t c = line[i].unicode();
        if (inBlock && c == u'*' && i + 1 < n && line[i + 1] == u'/') {
            inBlock = false;
            ++i;
            continue;
        }
        // Past a cut inside a block comment only its end matters.
        if (cut >= 0 && inBlock)
            continue;
        if (quote != 0) {
            if (c == u'\\' && !raw)
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (markerAt(line, i, rules)) {
            if (cut < 0)
                cut = i;
            if (!inBlock)
                break;
            ++i;
            continue;
        }
        qsizetype body = 0;
        if (blocks && !inBlock && c == u'/' && i + 1 < n && line[i + 1] == u'*') {
            inBlock = true;
            ++i;
        } else if (multiLine && !inBlock && opensLiteral(line, i, rules, state, body)) {
            const qsizetype end = literalEnd(line, body, state);
            if (end < 0)
                return cut;
            state.kind = Kind::none;
            i = end - 1;
        } else if (c == u'"' || (c == u'\'' && rules.singleQuotes) ||
                   (c == u'`' && rules.backquotes)) {
            quote = c;
            raw = c == u'`' || (rules.rawPrefix && rawPrefixBefore(line, i));
        } else if (c == u'\'' && rules.rustCharacters) {
            if (i + 1 < n && line[i + 1] == u'\\')
                quote = c;
            else if (i + 2 < n && line[i + 2] == u'\'')
                i += 2;
        }
    }
    if (inBlock)
        state.kind = Kind::blockComment;
    return cut;
}

// Whether [p, e) holds one of `Count` code units: eight at a time where
// SSE2 is there, which is what makes the check cheaper than a plain search
// for the marker alone.
template <int Count>
bool containsAny(const char16_t* p, const char16_t* e, const char16_t (&units)[Count]) {
#ifdef __SSE2__
    __m128i wide[Count];
    for (int k = 0; k < Count; ++k)
        wide[k] = _mm_set1_epi16(static_cast<short>(units[k]));
    const auto anyIn8 = [&wide](const char16_t* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i hit = _mm_cmpeq_epi16(v, wide[0]);
        for (int k = 1; k < Count; ++k)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, wide[k]));
        return _mm_movemask_epi8(hit) != 0;
    };
    if (e - p >= 8) {
        for (; e - p >= 8; p += 8) {
            if (anyIn8(p))
                return true;
        }
        // The rest in one more step over the last eight, which overlaps
        // units already looked at.
        return p != e && anyIn8(e - 8);
    }
#endif
    for (; p != e; ++p) {
        for (int k = 0; k < Count; ++k) {
            if (*p == units[k])
                return true;
        }
    }
    return false;
}

// Whether [p, e) holds only plain "..." literals, all closed, and no
// marker: no escape, character literal, raw string's "#" or "/" that could
// make the count of quotes mislead. A line that passes needs no scan.
bool pairedPlainQuotes(const char16_t* p, const char16_t* e) {
    bool open = false;
    for (; p != e; ++p) {
        const char16_t c = *p;
        if (c == u'"')
            open = !open;
        else if (c == u'\\' || c == u'\'' || c == u'#' || c == u'/')
            return false;
    }
    return !open;
}

// Whether `q` occurs in [b, e): anywhere, or only three in a row (`triple`)
// or only after an "R" (`afterR`) when either is asked for.
bool hasQuote(const char16_t* b, const char16_t* e, char16_t q, bool triple, bool afterR) {
    for (const char16_t* p = std::find(b, e, q); p != e; p = std::find(p + 1, e, q)) {
        if (!triple && !afterR)
            return true;
        if (triple && e - p >= 3 && p[1] == q && p[2] == q)
            return true;
        if (afterR && p > b && p[-1] == u'R')
            return true;
    }
    return false;
}

// Whether a literal that runs on over lines may open in `line`: false for
// most lines, which then need no scan.
bool mayOpenLiteral(QStringView line, const CommentRules& rules) {
    const char16_t* const b = line.utf16();
    const char16_t* const e = b + line.size();
    if (rules.backquotes && std::find(b, e, u'`') != e)
        return true;
    if (rules.multiLineQuotes || rules.rustRawStrings) {
        if (std::find(b, e, u'"') != e)
            return true;
    } else if ((rules.tripleDoubleQuotes || rules.cppRawStrings) &&
               hasQuote(b, e, u'"', rules.tripleDoubleQuotes && !rules.cppRawStrings,
                        rules.cppRawStrings && !rules.tripleDoubleQuotes)) {
        return true;
    }
    return rules.tripleSingleQuotes && hasQuote(b, e, u'\'', true, false);
}

// The line before its comment, trailing white space removed; the empty
// text for an empty line or one that starts with the marker outside a
// literal. `state` is carried over the line as findCommentMarker does.
[[gnu::always_inline]] inline QStringView stripComment(QStringView line, const CommentRules& rules,
                                                       LiteralState& state) {
    if (line.isEmpty())
        return {};
    const bool inBlock = state.kind == LiteralState::Kind::blockComment;
    if (state.kind == LiteralState::Kind::none || inBlock) {
        // Most lines hold no marker character and open no literal that runs
        // on: nothing to look for. Nor does a line in a block comment without
        // a "/", which could end it.
        const char16_t marker = rules.hashMarker ? u'#' : u'/';
        const char16_t* const begin = line.utf16();
        const char16_t* const end = begin + line.size();
        if (inBlock || !rules.multiLine()) {
            if (std::find(begin, end, marker) == end)
                return line;
        } else {
            // One pass for the marker and the quotes that may open such a
            // literal; where a quote alone opens none (it takes three, or an
            // "R" before it) the line is looked at closer.
            const char16_t quote = rules.backquotes ? u'`' : u'"';
            const bool any = rules.tripleSingleQuotes
                                 ? containsAny(begin, end, {marker, quote, u'\''})
                                 : containsAny(begin, end, {marker, quote});
            if (!any)
                return line;
            if (rules.multiLineQuotes && pairedPlainQuotes(begin, end))
                return line;
            const bool quoteOpens = rules.backquotes || rules.multiLineQuotes;
            if (!quoteOpens && std::find(begin, end, marker) == end && !mayOpenLiteral(line, rules))
                return line;
        }
        if (markerAt(line, 0, rules)) {
            if (inBlock)
                findCommentMarker(line, rules, state); // for where the comment ends
            return {};
        }
    }
    const qsizetype at = findCommentMarker(line, rules, state);
    if (at < 0)
        return line;
    qsizetype end = at;
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return line.first(end);
}

// The length of the run of blanks (" ") that `line` starts with: eight code
// units at a time where SSE2 is there, as indentation is mostly blanks.
qsizetype leadingBlanks(QStringView line) {
    const char16_t* const begin = line.utf16();
    const char16_t* const end = begin + line.size();
    const char16_t* p = begin;
#ifdef __SSE2__
    const __m128i blank = _mm_set1_epi16(static_cast<short>(u' '));
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, blank));
        if (mask != 0xffff)
            return (p - begin) + __builtin_ctz(static_cast<unsigned>(~mask)) / 2;
    }
#endif
    while (p != end && *p == u' ')
        ++p;
    return p - begin;
}

// Left-trimmed, then without its comment.
QStringView strippedView(QStringView line, const CommentRules& rules, LiteralState& state) {
    qsizetype i = leadingBlanks(line);
    while (i < line.size() && line[i].isSpace())
        ++i;
    return stripComment(line.sliced(i), rules, state);
}

// Whether strippedView gives the empty text, without looking past the start:
// a left-trimmed line that holds anything but a leading marker keeps at least
// its first character. Only for languages whose literals all end with the
// line, where no line starts inside one.
bool blankOrCommentOnly(QStringView line, const CommentRules& rules) {
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    return i == line.size() || markerAt(line, i, rules);
}

} // namespace

PreparedLines prepareLines(const QStringList& leftLines, const QString& leftLanguage,
                           const QStringList& rightLines, const QString& rightLanguage) {
    PreparedLines prepared;
    const auto strip = [](const QStringList& lines, const QString& language, PreparedSide& side) {
        const CommentRules& rules = commentRulesFor(language);
        const bool keepIndentation = indentationMatters(language);
        const auto count = static_cast<std::size_t>(lines.size());
        side.stripped.resize(count);
        side.fresh.resize(count);
        side.lineHashes.resize(count);
        LiteralState state;
        for (std::size_t i = 0; i < count; ++i) {
            const QString& line = lines.at(static_cast<qsizetype>(i));
            side.fresh[i] = state == LiteralState{} ? 1 : 0;
            side.stripped[i] = sliceLine(line, rules, keepIndentation, state);
            side.lineHashes[i] = movedLineHash(line);
        }
    };
    strip(leftLines, leftLanguage, prepared.left);
    strip(rightLines, rightLanguage, prepared.right);
    InternedLines interned =
        internWithDefaults(rawStrings(prepared.left.stripped), rawStrings(prepared.right.stripped));
    prepared.left.ids = std::move(interned.left);
    prepared.right.ids = std::move(interned.right);
    prepared.left.idCount = prepared.right.idCount = interned.count;
    return prepared;
}

bool RowsAhead::begin(const Slices& slices) {
    const QMutexLocker lock(&mutex_);
    if (state_ != State::idle)
        return false;
    state_ = State::running;
    slices_ = slices;
    return true;
}

void RowsAhead::finish(std::optional<DiffRows> rows) {
    const QMutexLocker lock(&mutex_);
    rows_ = std::move(rows);
    state_ = State::done;
    done_.wakeAll();
}

void RowsAhead::matchingBegins() {
    const QMutexLocker lock(&mutex_);
    if (state_ == State::idle)
        state_ = State::closed;
}

std::optional<DiffRows> RowsAhead::take(const Slices& slices) {
    QMutexLocker lock(&mutex_);
    if ((state_ != State::running && state_ != State::done) || !(slices_ == slices))
        return std::nullopt;
    while (state_ == State::running)
        done_.wait(&mutex_);
    if (!rows_)
        return std::nullopt;
    std::optional<DiffRows> rows = std::move(rows_);
    rows_.reset();
    return rows;
}

void workOutRowsAhead(const QStringList& leftLines, const QString& leftLanguage,
                      const QStringList& rightLines, const QString& rightLanguage,
                      const PreparedLines& prepared, int leftFirst, int leftLast, int rightFirst,
                      int rightLast, RowsAhead& ahead) {
    const Range leftRange = clampRange(leftFirst, leftLast, static_cast<int>(leftLines.size()));
    const Range rightRange = clampRange(rightFirst, rightLast, static_cast<int>(rightLines.size()));
    if (!ahead.begin({leftRange.start, leftRange.end, rightRange.start, rightRange.end}))
        return;
    std::optional<DiffRows> rows;
    try {
        const StrippedSlice left(leftLines, leftRange, commentRulesFor(leftLanguage),
                                 indentationMatters(leftLanguage), &prepared.left);
        const StrippedSlice right(rightLines, rightRange, commentRulesFor(rightLanguage),
                                  indentationMatters(rightLanguage), &prepared.right);
        // The matching takes them only where it would run the inner line diff.
        rows.emplace();
        appendUnmarkedSliceRows(left, right, 0, *rows, nullptr);
    } catch (...) {
        rows.reset();
    }
    ahead.finish(std::move(rows));
}

QString stripLineComment(const QString& line, const QString& language) {
    LiteralState state;
    const QStringView stripped = stripComment(line, commentRulesFor(language), state);
    return stripped.size() == line.size() ? line : stripped.toString();
}

QStringList stripLineComments(const QStringList& lines, const QString& language) {
    const CommentRules& rules = commentRulesFor(language);
    LiteralState state;
    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out.append(strippedView(line, rules, state).toString());
    return out;
}

QString declarationCompareText(const QStringList& lines, const QString& language) {
    return compareText(lines, Range{0, static_cast<int>(lines.size())}, commentRulesFor(language));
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
    return kinds.value(node.kind(), EntityKind::other);
}

namespace {

// The labels of `rules` appended to `labels`, without repeats.
void appendRuleLabels(const QStringList& rules, QStringList& labels) {
    for (const QString& rule : rules) {
        const QString label = ruleLabels().value(rule, rule);
        if (!labels.contains(label))
            labels.append(label);
    }
}

} // namespace

QStringList ruleLabelsOf(const UsirNode& node) {
    QStringList labels;
    appendRuleLabels(node.normRules(), labels);
    return labels;
}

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

namespace {

DiffLine headerWithoutLabels(const UsirNode& declaration, DiffStatus status, int group) {
    DiffLine header;
    header.status = status;
    header.groupId = group;
    header.isHeader = true;
    header.declarationName = findDeclarationName(declaration);
    header.entityKind = entityKindOf(declaration);
    return header;
}

} // namespace

DiffLine declarationHeader(const UsirNode& declaration, DiffStatus status, int group) {
    // A declaration of one side only: no rule made two texts equal, so its
    // header names none.
    return headerWithoutLabels(declaration, status, group);
}

DiffLine pairHeader(const UsirNode& left, const UsirNode& right, DiffStatus status, int group,
                    bool textsDiffer) {
    DiffLine header = headerWithoutLabels(right, status, group);
    // Only the rules that made two different texts equal: a rule applied as
    // often on both sides rewrote the same construct on each, which made
    // nothing equal that was not equal already.
    if (textsDiffer) {
        const QStringList leftRules = left.normRules();
        const QStringList rightRules = right.normRules();
        QStringList differing;
        for (const QStringList* rules : {&leftRules, &rightRules}) {
            for (const QString& rule : *rules) {
                if (leftRules.count(rule) != rightRules.count(rule) && !differing.contains(rule))
                    differing.append(rule);
            }
        }
        QStringList labels;
        appendRuleLabels(differing, labels);
        if (!labels.isEmpty())
            header.normalisationLabels = std::move(labels);
    }
    if (!header.declarationName)
        header.declarationName = findDeclarationName(left);
    return header;
}

DiffRows addedDeclarationLines(const SemanticDiffer& d, const UsirNode& declaration, int group) {
    DiffRows rows;
    appendOneSidedDeclaration(d.rightLines, declaration, group, false, rows);
    return rows;
}

DiffRows removedDeclarationLines(const SemanticDiffer& d, const UsirNode& declaration, int group) {
    DiffRows rows;
    appendOneSidedDeclaration(d.leftLines, declaration, group, true, rows);
    return rows;
}

DiffRows gapLines(const SemanticDiffer& d, int leftFrom, int leftTo, int rightFrom, int rightTo,
                  int group) {
    DiffRows rows;
    appendGapLines(d, leftFrom, leftTo, rightFrom, rightTo, group, rows);
    return rows;
}

DiffRows pairedDeclarationLines(const SemanticDiffer& d, const UsirNode& r, const UsirNode& p,
                                int group) {
    DiffRows rows;
    appendPairedDeclarationLines(d, r, p, group, rows);
    return rows;
}

DiffRows buildSemanticLines(const SemanticDiffer& d, const std::vector<DeclarationPair>& pairs,
                            const std::vector<UsirNode>& unmatchedLeft,
                            const std::vector<UsirNode>& rightDeclarations) {
    // The pair of each right declaration, the first where several name it:
    // by identity, sorted, so that a lookup needs no node of its own.
    std::vector<std::pair<std::uintptr_t, std::size_t>> pairOfRight;
    pairOfRight.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairOfRight.emplace_back(reinterpret_cast<std::uintptr_t>(pairs[i].right.identity()), i);
    std::sort(pairOfRight.begin(), pairOfRight.end());
    const auto pairOf = [&pairOfRight](const UsirNode& declaration) -> const std::size_t* {
        const auto identity = reinterpret_cast<std::uintptr_t>(declaration.identity());
        const auto it = std::lower_bound(pairOfRight.begin(), pairOfRight.end(),
                                         std::pair(identity, std::size_t{0}));
        return it != pairOfRight.end() && it->first == identity ? &it->second : nullptr;
    };
    std::vector<bool> laidOut(unmatchedLeft.size(), false);
    std::size_t firstPending = 0;
    const bool unmatchedInOrder = std::is_sorted(
        unmatchedLeft.begin(), unmatchedLeft.end(),
        [](const UsirNode& a, const UsirNode& b) { return a.startLine() < b.startLine(); });
    // Every line of both files is laid out once, in order on each side: the
    // cursors start at the first line, only move forward, and the last gap
    // runs to the last line, whatever range the roots claim.
    int leftCursor = 0;
    int rightCursor = 0;
    const auto advance = [](int& cursor, const UsirNode& declaration) {
        cursor = std::max(cursor, declaration.endLine() + 1);
    };
    int group = 0;
    DiffRows rows;
    // Every line once and a header per declaration.
    rows.reserve(static_cast<std::size_t>(d.leftLines.size() + d.rightLines.size()) +
                 2 * rightDeclarations.size() + unmatchedLeft.size() + 16);

    const auto layOutRemoved = [&](const UsirNode& u) {
        if (leftCursor < u.startLine())
            appendGapLines(d, leftCursor, u.startLine() - 1, rightCursor, rightCursor - 1, ++group,
                           rows);
        appendOneSidedDeclaration(d.leftLines, u, ++group, true, rows, leftCursor);
        advance(leftCursor, u);
    };
    for (const UsirNode& p : rightDeclarations) {
        const std::size_t* const found = pairOf(p);
        if (!found) {
            if (rightCursor < p.startLine())
                appendGapLines(d, leftCursor, leftCursor - 1, rightCursor, p.startLine() - 1,
                               ++group, rows);
            appendOneSidedDeclaration(d.rightLines, p, ++group, false, rows, rightCursor);
            advance(rightCursor, p);
            continue;
        }
        const UsirNode& r = pairs[*found].left;
        // A pair that crosses an earlier one is laid out by the gaps around it.
        if (r.startLine() < leftCursor || p.startLine() < rightCursor)
            continue;
        // In line order (as the units come) the ones laid out are a prefix,
        // and the first that starts at or after r ends the search.
        while (firstPending < unmatchedLeft.size() && laidOut[firstPending])
            ++firstPending;
        for (std::size_t i = firstPending; i < unmatchedLeft.size(); ++i) {
            if (laidOut[i])
                continue;
            if (unmatchedLeft[i].startLine() >= r.startLine()) {
                if (unmatchedInOrder)
                    break;
                continue;
            }
            layOutRemoved(unmatchedLeft[i]);
            laidOut[i] = true;
        }
        if (leftCursor < r.startLine() || rightCursor < p.startLine())
            appendGapLines(d, leftCursor, r.startLine() - 1, rightCursor, p.startLine() - 1,
                           ++group, rows);
        appendPairedDeclarationLines(d, r, p, ++group, rows);
        advance(rightCursor, p);
        advance(leftCursor, r);
    }
    for (std::size_t i = 0; i < unmatchedLeft.size(); ++i) {
        if (!laidOut[i])
            layOutRemoved(unmatchedLeft[i]);
    }
    const int leftEnd = std::max(d.leftTree.endLine(), static_cast<int>(d.leftLines.size()) - 1);
    const int rightEnd = std::max(d.rightTree.endLine(), static_cast<int>(d.rightLines.size()) - 1);
    if (leftEnd >= leftCursor || rightEnd >= rightCursor)
        appendGapLines(d, leftCursor, leftEnd, rightCursor, rightEnd, ++group, rows);
    return rows;
}

namespace {

// Declarations [from, to) of `all`, which share lines, as one: the first one's
// kind and name, every member's rules, lines from the first start to the last
// end, and a structure (so a hash) made of all of them.
UsirNode mergedUnit(const std::vector<UsirNode>& all, std::size_t from, std::size_t to) {
    const UsirNode& first = all[from];
    int start = first.startLine();
    int end = first.endLine();
    std::vector<UsirNode> members;
    members.reserve(to - from + 1);
    if (const std::optional<QString> name = findDeclarationName(first))
        members.emplace_back(u"usir.name"_s, first.startLine(), first.startLine(), name);
    QStringList rules;
    for (std::size_t i = from; i < to; ++i) {
        start = std::min(start, all[i].startLine());
        end = std::max(end, all[i].endLine());
        members.push_back(all[i]);
        for (const QString& rule : all[i].normRules()) {
            if (!rules.contains(rule))
                rules.append(rule);
        }
    }
    std::optional<QVariantMap> attributes;
    if (!rules.isEmpty())
        attributes = QVariantMap{{normRulesKey(), rules}};
    return UsirNode(first.kind(), start, end, std::nullopt, std::move(members),
                    std::move(attributes));
}

// The top-level declarations as the units that are matched and laid out:
// neighbours whose line ranges share a line are one unit, so that a change
// anywhere on a shared line shows and no line belongs to two blocks. Units
// come out in line order and disjoint.
std::vector<UsirNode> declarationUnits(const std::vector<UsirNode>& given) {
    const auto byStart = [](const UsirNode& a, const UsirNode& b) {
        return a.startLine() < b.startLine();
    };
    // Front ends give declarations in line order; should one not, sort them.
    std::vector<UsirNode> sorted;
    if (!std::is_sorted(given.begin(), given.end(), byStart)) {
        sorted = given;
        std::stable_sort(sorted.begin(), sorted.end(), byStart);
    }
    const std::vector<UsirNode>& declarations = sorted.empty() ? given : sorted;
    std::vector<UsirNode> units;
    units.reserve(declarations.size());
    for (std::size_t i = 0; i < declarations.size();) {
        int end = declarations[i].endLine();
        std::size_t j = i + 1;
        while (j < declarations.size() && declarations[j].startLine() <= end) {
            end = std::max(end, declarations[j].endLine());
            ++j;
        }
        units.push_back(j == i + 1 ? declarations[i] : mergedUnit(declarations, i, j));
        i = j;
    }
    return units;
}

} // namespace

DiffRows matchDeclarations(const SemanticDiffer& d) {
    const std::vector<UsirNode> left = declarationUnits(d.leftTree.children());
    const std::vector<UsirNode> right = declarationUnits(d.rightTree.children());
    if (left.empty() && right.empty())
        return computeLineDiff(d.leftLines, d.rightLines);

    std::vector<DeclarationPair> pairs;
    std::vector<bool> leftPaired(left.size(), false);
    std::vector<bool> rightPaired(right.size(), false);
    const auto pair = [&](std::size_t l, std::size_t r) {
        if (leftPaired[l] || rightPaired[r])
            return;
        pairs.push_back({left[l], right[r]});
        leftPaired[l] = true;
        rightPaired[r] = true;
    };

    // Pass 1, identical structure. The right declarations by hash and then
    // in order: those of one hash are a run, looked up by halving.
    std::vector<std::pair<std::int64_t, std::size_t>> byHash;
    byHash.reserve(right.size());
    for (std::size_t r = 0; r < right.size(); ++r)
        byHash.emplace_back(right[r].structuralHash(), r);
    std::sort(byHash.begin(), byHash.end());
    for (std::size_t l = 0; l < left.size(); ++l) {
        const std::int64_t hash = left[l].structuralHash();
        auto it = std::lower_bound(byHash.begin(), byHash.end(), std::pair(hash, std::size_t{0}));
        for (; it != byHash.end() && it->first == hash; ++it) {
            const std::size_t r = it->second;
            if (!rightPaired[r] && right[r].kind() == left[l].kind()) {
                pair(l, r);
                break;
            }
        }
    }

    // Pass 2, same name, whatever the kind. Only right declarations still
    // unpaired can pair, so only they are looked up.
    QHash<QString, std::vector<std::size_t>> byName;
    const bool leftUnpaired =
        std::find(leftPaired.begin(), leftPaired.end(), false) != leftPaired.end();
    for (std::size_t r = 0; leftUnpaired && r < right.size(); ++r) {
        if (rightPaired[r])
            continue;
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
        for (const std::size_t r : *it) {
            if (!rightPaired[r]) {
                pair(l, r);
                break;
            }
        }
    }

    // Pass 3, same position among the declarations of one kind.
    QStringList kinds;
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
        for (std::size_t i = 0; i < std::min(ls.size(), rs.size()); ++i)
            pair(ls[i], rs[i]);
    }

    std::vector<UsirNode> unmatched;
    for (std::size_t l = 0; l < left.size(); ++l) {
        if (!leftPaired[l])
            unmatched.push_back(left[l]);
    }
    return buildSemanticLines(d, pairs, unmatched, right);
}

DiffRows diffUsirTrees(const QStringList& leftLines, const QStringList& rightLines,
                       const QString& leftLanguage, const UsirNode& leftTree,
                       const DiffOptions& options, const QString& rightLanguage,
                       const UsirNode& rightTree, const PreparedLines* prepared) {
    const SemanticDiffer differ{leftLines,    rightLines,    leftTree, rightTree,
                                leftLanguage, rightLanguage, prepared};
    if (prepared && prepared->ahead)
        prepared->ahead->matchingBegins();
    const HashedLines left =
        prepared ? HashedLines{&leftLines, prepared->left.lineHashes} : HashedLines{};
    const HashedLines right =
        prepared ? HashedLines{&rightLines, prepared->right.lineHashes} : HashedLines{};
    return postProcessSemanticLines(matchDeclarations(differ), options, left, right);
}

} // namespace kestrany
