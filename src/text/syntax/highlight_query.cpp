#include "text/syntax/highlight_query.h"

#include "text/syntax/capture_classes.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace kestrany::syntax {

// One text predicate of a pattern: eq?, match? or any-of?, each also in its
// not- form and (eq?, match?) in its any- form, which decides quantified
// captures by one node instead of all. is? / is-not? ask about local variables,
// which this highlighter does not track: is? never holds, is-not? always does.
// Other predicates and directives (set! ...) have no effect on colouring.
struct QueryPredicate {
    enum class Operator { Eq, Match, AnyOf, Is, IsNot };
    Operator op = Operator::Eq;
    bool negated = false;
    bool any = false;
    std::uint32_t capture = 0;
    std::optional<std::uint32_t> otherCapture; // eq? between two captures
    QString literal;                           // eq? against a string
    QRegularExpression regex;                  // match?
    QStringList values;                        // any-of?
};

namespace {

// Nested captures deeper than this make no further nodes: their text stays in
// the enclosing node. Real code nests highlight captures a handful of levels
// deep; the cap keeps the recursive walks over the node tree off the end of a
// worker's stack for pathological input.
constexpr int maxNodeDepth = 256;

constexpr TSInputEncoding utf16Encoding =
    std::endian::native == std::endian::little ? TSInputEncodingUTF16LE : TSInputEncodingUTF16BE;

QString stringValue(const TSQuery* query, std::uint32_t id) {
    std::uint32_t length = 0;
    const char* value = ts_query_string_value_for_id(query, id, &length);
    return QString::fromUtf8(value, qsizetype(length));
}

QString captureName(const TSQuery* query, std::uint32_t id) {
    std::uint32_t length = 0;
    const char* value = ts_query_capture_name_for_id(query, id, &length);
    return QString::fromUtf8(value, qsizetype(length));
}

// Reads one predicate from its steps (the operator name first, no Done step).
std::optional<QueryPredicate> readPredicate(const TSQuery* query, const TSQueryPredicateStep* steps,
                                            std::uint32_t count) {
    if (count == 0 || steps[0].type != TSQueryPredicateStepTypeString)
        return std::nullopt;
    const QString name = stringValue(query, steps[0].value_id);
    QueryPredicate predicate;
    if (name == u"is?" || name == u"is-not?") {
        predicate.op =
            name == u"is?" ? QueryPredicate::Operator::Is : QueryPredicate::Operator::IsNot;
        return predicate;
    }
    if (count < 2 || steps[1].type != TSQueryPredicateStepTypeCapture)
        return std::nullopt;
    predicate.capture = steps[1].value_id;

    if (name == u"any-of?" || name == u"not-any-of?") {
        predicate.op = QueryPredicate::Operator::AnyOf;
        predicate.negated = name.startsWith(u"not-");
        for (std::uint32_t i = 2; i < count; ++i) {
            if (steps[i].type != TSQueryPredicateStepTypeString)
                return std::nullopt;
            predicate.values.append(stringValue(query, steps[i].value_id));
        }
        return predicate;
    }

    QStringView base = name;
    if (base.startsWith(u"any-")) {
        predicate.any = true;
        base = base.mid(4);
    }
    if (base.startsWith(u"not-")) {
        predicate.negated = true;
        base = base.mid(4);
    }
    if (count != 3)
        return std::nullopt;
    if (base == u"eq?") {
        predicate.op = QueryPredicate::Operator::Eq;
        if (steps[2].type == TSQueryPredicateStepTypeCapture)
            predicate.otherCapture = steps[2].value_id;
        else
            predicate.literal = stringValue(query, steps[2].value_id);
        return predicate;
    }
    if (base == u"match?" && steps[2].type == TSQueryPredicateStepTypeString) {
        predicate.op = QueryPredicate::Operator::Match;
        predicate.regex = QRegularExpression(stringValue(query, steps[2].value_id),
                                             QRegularExpression::UseUnicodePropertiesOption);
        // Compiled now, while the query is still private to one thread; the
        // shared object is only read afterwards.
        predicate.regex.optimize();
        return predicate;
    }
    return std::nullopt;
}

QStringView nodeText(TSNode node, const QString& text) {
    const qsizetype start = qsizetype(ts_node_start_byte(node) / 2);
    const qsizetype end = qsizetype(ts_node_end_byte(node) / 2);
    if (start >= text.size() || end <= start)
        return {};
    return QStringView(text).mid(start, std::min(end, text.size()) - start);
}

std::optional<TSNode> firstNodeOf(const TSQueryMatch& match, std::uint32_t capture) {
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index == capture)
            return match.captures[i].node;
    }
    return std::nullopt;
}

bool holds(const QueryPredicate& predicate, const TSQueryMatch& match, const QString& text) {
    using Operator = QueryPredicate::Operator;
    if (predicate.op == Operator::Is)
        return false;
    if (predicate.op == Operator::IsNot)
        return true;

    QStringView other;
    if (predicate.otherCapture) {
        const auto otherNode = firstNodeOf(match, *predicate.otherCapture);
        if (!otherNode)
            return true;
        other = nodeText(*otherNode, text);
    }

    // A capture that is absent from the match (optional or quantified with no
    // node) constrains nothing.
    bool sawNode = false;
    bool anyHeld = false;
    bool allHeld = true;
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index != predicate.capture)
            continue;
        sawNode = true;
        const QStringView value = nodeText(match.captures[i].node, text);
        bool result = false;
        switch (predicate.op) {
        case Operator::Eq:
            result = predicate.otherCapture ? value == other : value == predicate.literal;
            break;
        case Operator::Match:
            result = predicate.regex.isValid() && predicate.regex.match(value).hasMatch();
            break;
        case Operator::AnyOf:
            result = std::any_of(predicate.values.cbegin(), predicate.values.cend(),
                                 [&](const QString& candidate) { return value == candidate; });
            break;
        case Operator::Is:
        case Operator::IsNot:
            break;
        }
        if (predicate.negated)
            result = !result;
        anyHeld = anyHeld || result;
        allHeld = allHeld && result;
    }
    if (!sawNode)
        return true;
    return predicate.any ? anyHeld : allHeld;
}

// One capture of a successful match, in UTF-16 code units.
struct CaptureRange {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t pattern;
    std::uint32_t sequence; // order of discovery, to break ties within a pattern
    std::uint32_t capture;
};

} // namespace

HighlightQuery::HighlightQuery(const TSLanguage* language, TSQuery* query)
    : language_(language), query_(query) {}

HighlightQuery::~HighlightQuery() {
    ts_query_delete(query_);
}

std::unique_ptr<HighlightQuery> HighlightQuery::compile(const TSLanguage* language,
                                                        const char* source, std::size_t length,
                                                        QString* error) {
    if (!language || length > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    std::uint32_t errorOffset = 0;
    TSQueryError errorType = TSQueryErrorNone;
    TSQuery* query =
        ts_query_new(language, source, std::uint32_t(length), &errorOffset, &errorType);
    if (!query) {
        if (error) {
            *error = QStringLiteral("query error %1 at byte %2: %3")
                         .arg(int(errorType))
                         .arg(errorOffset)
                         .arg(QString::fromUtf8(
                             source + errorOffset,
                             qsizetype(std::min<std::size_t>(40, length - errorOffset))));
        }
        return nullptr;
    }
    std::unique_ptr<HighlightQuery> result(new HighlightQuery(language, query));

    const std::uint32_t captures = ts_query_capture_count(query);
    result->classes_.reserve(captures);
    result->markers_.reserve(captures);
    for (std::uint32_t id = 0; id < captures; ++id) {
        const QString name = captureName(query, id);
        result->markers_.push_back(isMarkerCapture(name));
        result->classes_.push_back(classForCapture(name));
    }

    const std::uint32_t patterns = ts_query_pattern_count(query);
    result->predicates_.resize(patterns);
    for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
        std::uint32_t count = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, pattern, &count);
        std::uint32_t begin = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (steps[i].type != TSQueryPredicateStepTypeDone)
                continue;
            if (auto predicate = readPredicate(query, steps + begin, i - begin))
                result->predicates_[pattern].push_back(std::move(*predicate));
            begin = i + 1;
        }
    }
    return result;
}

bool HighlightQuery::satisfiesPredicates(const TSQueryMatch& match, const QString& text) const {
    const auto& predicates = predicates_[match.pattern_index];
    return std::all_of(
        predicates.cbegin(), predicates.cend(),
        [&](const QueryPredicate& predicate) { return holds(predicate, match, text); });
}

QList<HighlightNode> HighlightQuery::highlight(TSNode root, const QString& text) const {
    return highlightRange(root, text, 0, std::uint32_t(text.size()));
}

QList<HighlightNode> HighlightQuery::highlightRange(TSNode root, const QString& text,
                                                    std::uint32_t from, std::uint32_t to) const {
    const auto textLength = std::uint32_t(text.size());
    to = std::min(to, textLength);
    if (from >= to)
        return {};
    std::unique_ptr<TSQueryCursor, void (*)(TSQueryCursor*)> cursor(ts_query_cursor_new(),
                                                                    ts_query_cursor_delete);
    // Byte offsets of the UTF-16 text; matches that only touch the range are
    // returned too and cut below.
    if (from > 0 || to < textLength)
        ts_query_cursor_set_byte_range(cursor.get(), from * 2, to * 2);
    ts_query_cursor_exec(cursor.get(), query_, root);

    std::vector<CaptureRange> ranges;
    TSQueryMatch match;
    std::uint32_t sequence = 0;
    while (ts_query_cursor_next_match(cursor.get(), &match)) {
        if (!satisfiesPredicates(match, text))
            continue;
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            const TSQueryCapture& capture = match.captures[i];
            if (markers_[capture.index])
                continue;
            const std::uint32_t start = std::max(ts_node_start_byte(capture.node) / 2, from);
            const std::uint32_t end = std::min(ts_node_end_byte(capture.node) / 2, to);
            if (end <= start)
                continue;
            ranges.push_back({start, end, match.pattern_index, sequence++, capture.index});
        }
    }

    // Outer ranges before the ranges they contain; for one range, the last
    // matching pattern last, so that it is the one kept.
    std::sort(ranges.begin(), ranges.end(), [](const CaptureRange& a, const CaptureRange& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end > b.end;
        if (a.pattern != b.pattern)
            return a.pattern < b.pattern;
        return a.sequence < b.sequence;
    });

    // Open nodes, outermost first; frame 0 is the whole text.
    struct Frame {
        HighlightNode node;
        std::uint32_t end;
        std::uint32_t position; // text up to here is already in node.children
    };
    std::vector<Frame> stack;
    stack.push_back({HighlightNode{}, to, from});

    const auto appendText = [&](Frame& frame, std::uint32_t upTo) {
        if (upTo > frame.position) {
            HighlightNode piece;
            piece.value = text.mid(frame.position, upTo - frame.position);
            frame.node.children.append(std::move(piece));
            frame.position = upTo;
        }
    };
    const auto closeTop = [&] {
        Frame top = std::move(stack.back());
        stack.pop_back();
        appendText(top, top.end);
        Frame& parent = stack.back();
        parent.node.children.append(std::move(top.node));
        parent.position = top.end;
    };

    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Of several captures of one range only the last one counts.
        if (i + 1 < ranges.size() && ranges[i + 1].start == ranges[i].start &&
            ranges[i + 1].end == ranges[i].end)
            continue;
        const CaptureRange& range = ranges[i];
        while (stack.size() > 1 && range.start >= stack.back().end)
            closeTop();
        Frame& top = stack.back();
        // Tree-sitter nodes nest or are disjoint; a range that overlaps text
        // already emitted cannot be placed and is dropped.
        if (range.start < top.position)
            continue;
        if (int(stack.size()) > maxNodeDepth)
            continue;
        appendText(top, range.start);
        HighlightNode node;
        node.className = classes_[range.capture];
        stack.push_back({std::move(node), std::min(range.end, top.end), range.start});
    }
    while (stack.size() > 1)
        closeTop();
    appendText(stack.back(), to);
    return std::move(stack.back().node.children);
}

TSTree* parseForHighlight(const QString& text, const HighlightQuery& query) {
    if (text.size() > qsizetype(std::numeric_limits<std::uint32_t>::max() / 2))
        return nullptr;
    std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), ts_parser_delete);
    if (!ts_parser_set_language(parser.get(), query.language()))
        return nullptr;
    return ts_parser_parse_string_encoding(parser.get(), nullptr,
                                           reinterpret_cast<const char*>(text.utf16()),
                                           std::uint32_t(text.size() * 2), utf16Encoding);
}

std::optional<QList<HighlightNode>> highlightWithQuery(const QString& text,
                                                       const HighlightQuery& query) {
    std::unique_ptr<TSTree, void (*)(TSTree*)> tree(parseForHighlight(text, query), ts_tree_delete);
    if (!tree)
        return std::nullopt;
    return query.highlight(ts_tree_root_node(tree.get()), text);
}

} // namespace kestrany::syntax
