/*
 * Edits one side of a text comparison held as a list of lines, and builds the receiving side's new
 * lines when rows are copied across. Each edit leaves the given list alone and returns a changed
 * copy together with the caret's new line and column, or nothing when there is nothing to change.
 * Functions that take diff rows find the text through the row's line number, so rows and lines
 * must describe the same state of the side. Selections have to be put in order before their text
 * is taken or deleted. Copying yields the complete receiving side, not just the copied part.
 */
#include "text/text_editing.h"

#include <algorithm>

namespace kestrany {

namespace {

// A text split at LF alone leaves the CR of a CR LF ending as the line's last character. It counts
// as part of the ending, so columns and joins have to keep clear of it.
bool hasCr(const QString& line) {
    return line.endsWith(u'\r');
}

QString body(const QString& line) {
    return hasCr(line) ? line.chopped(1) : line;
}

QString withEnding(const QString& text, bool cr) {
    return cr ? text + u'\r' : text;
}

bool inRange(const QStringList& lines, int index) {
    return index >= 0 && index < lines.size();
}

// Line numbers count from 1 and are empty where the side has no line in this row, so callers test
// them and subtract 1 before indexing. The reference points into the row.
const std::optional<int>& lineOf(const DiffLine& row, bool isLeft) {
    return isLeft ? row.leftLine : row.rightLine;
}

const std::optional<QString>& contentOf(const DiffLine& row, bool isLeft) {
    return isLeft ? row.leftContent : row.rightContent;
}

// Half-open range of code units: end is the first one after the token.
struct Token {
    int start = 0;
    int end = 0;
};

// The tokens of "\w+|\W": a run of ASCII word characters, or one code unit.
std::vector<Token> wordTokens(const QString& text) {
    // Only ASCII letters, digits and the underscore join up; "café1" gives "caf", "é" and "1".
    const auto isWord = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               u == u'_';
    };
    std::vector<Token> tokens;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        int j = i + 1;
        if (isWord(text[i]))
            while (j < n && isWord(text[j]))
                ++j;
        tokens.push_back({i, j});
        i = j;
    }
    return tokens;
}

} // namespace

int editableLength(const QString& line) {
    return int(line.size()) - (hasCr(line) ? 1 : 0);
}

// The column is clamped to stay before a trailing CR, and the caret lands after the new text:
// three characters at column 2 put it at 5. A line feed within the text does not start a new line
// here.
std::optional<LineEdit> insertText(const QStringList& lines, int index, int column,
                                   const QString& text) {
    if (!inRange(lines, index) || text.isEmpty())
        return std::nullopt;
    const QString& line = lines[index];
    const int c = std::clamp(column, 0, editableLength(line));
    LineEdit edit{lines, index, c + int(text.size())};
    edit.lines[index] = line.left(c) + text + line.mid(c);
    return edit;
}

// "abcd\r" split at column 2 becomes "ab\r" and "cd\r", with the caret at the start of the second.
std::optional<LineEdit> splitLine(const QStringList& lines, int index, int column) {
    if (!inRange(lines, index))
        return std::nullopt;
    const QString& line = lines[index];
    const bool cr = hasCr(line);
    const QString text = body(line);
    const int c = std::clamp(column, 0, int(text.size()));
    LineEdit edit{lines, index + 1, 0};
    // Both halves keep the line's ending, so a CR LF file stays CR LF throughout.
    edit.lines[index] = withEnding(text.left(c), cr);
    edit.lines.insert(index + 1, withEnding(text.mid(c), cr));
    return edit;
}

// Removes the code unit before the caret; at column 0 it joins the line to the one above instead,
// and on the first line there is nothing to do.
std::optional<LineEdit> deleteBackward(const QStringList& lines, int index, int column) {
    if (!inRange(lines, index))
        return std::nullopt;
    const QString& line = lines[index];
    const int c = std::clamp(column, 0, editableLength(line));
    if (c > 0) {
        LineEdit edit{lines, index, c - 1};
        edit.lines[index] = line.left(c - 1) + line.mid(c);
        return edit;
    }
    if (index == 0)
        return std::nullopt;
    // The upper line gives up its CR, which would otherwise end up in the middle of the joined
    // line; the lower line's ending stays. "ab\r" and "cd\r" become "abcd\r" with the caret at 2.
    const QString previous = body(lines[index - 1]);
    LineEdit edit{lines, index - 1, int(previous.size())};
    edit.lines[index - 1] = previous + line;
    edit.lines.removeAt(index);
    return edit;
}

// The caret stays where it is. At the end of the editable text the next line is pulled up, and
// this line's own CR is dropped so that the next line's ending closes the result.
std::optional<LineEdit> deleteForward(const QStringList& lines, int index, int column) {
    if (!inRange(lines, index))
        return std::nullopt;
    const QString& line = lines[index];
    const int length = editableLength(line);
    const int c = std::clamp(column, 0, length);
    if (c < length) {
        LineEdit edit{lines, index, c};
        edit.lines[index] = line.left(c) + line.mid(c + 1);
        return edit;
    }
    if (index + 1 >= lines.size())
        return std::nullopt;
    LineEdit edit{lines, index, c};
    edit.lines[index] = body(line) + lines[index + 1];
    edit.lines.removeAt(index + 1);
    return edit;
}

// Start of the last token that begins strictly before the column. Spaces are tokens too: in "foo
// bar" column 5 goes to 4, and column 4 goes to 3.
int previousWordStart(const QString& text, int column) {
    if (column <= 0)
        return 0;
    int best = 0;
    for (const Token& token : wordTokens(text)) {
        if (token.start >= column)
            break;
        best = token.start;
    }
    return best;
}

// End of the first token that reaches beyond the column: in "foo bar" column 3 goes to 4, past the
// space, and column 4 goes to 7.
int nextWordEnd(const QString& text, int column) {
    const int length = int(text.size());
    if (column >= length)
        return length;
    for (const Token& token : wordTokens(text))
        if (token.end > column)
            return token.end;
    return length;
}

// Tab, CR and LF count as control characters, 127 does not; empty text gives false.
bool isControlText(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 32; });
}

// Takes the text from lines, CR included, not from the row's stored content. A row without a line
// gives the same empty string as an empty line, so a caller that must tell them apart checks the
// line number itself.
QString sideLineText(const DiffRows& rows, const QStringList& lines, int row, bool isLeft) {
    if (row < 0 || row >= int(rows.size()))
        return QString();
    const std::optional<int>& line = lineOf(rows[size_t(row)], isLeft);
    if (!line || !inRange(lines, *line - 1))
        return QString();
    return lines[*line - 1];
}

SelectionRange orderSelection(TextPosition anchor, TextPosition caret) {
    const bool anchorFirst =
        anchor.row < caret.row || (anchor.row == caret.row && caret.column >= anchor.column);
    return anchorFirst ? SelectionRange{anchor, caret} : SelectionRange{caret, anchor};
}

// Rows without a line on this side add nothing, not even a line break. With "abc", a gap and "def"
// selected from column 1 to column 2, the result is "bc", a line feed and "de". Endings are always
// written as LF.
QString selectionText(const DiffRows& rows, const QStringList& lines, bool isLeft,
                      const SelectionRange& range) {
    QString text;
    for (int row = std::max(0, range.start.row); row <= range.end.row && row < int(rows.size());
         ++row) {
        if (!lineOf(rows[size_t(row)], isLeft))
            continue;
        const QString t = body(sideLineText(rows, lines, row, isLeft));
        const int length = int(t.size());
        const int from = std::clamp(range.start.column, 0, length);
        const int to = std::clamp(range.end.column, 0, length);
        // mid takes a negative length as "to the end of the line", hence the floor of 0 when the
        // columns are reversed.
        if (row == range.start.row && row == range.end.row)
            text += t.mid(from, std::max(0, to - from));
        else if (row == range.start.row)
            text += t.mid(from) + u'\n';
        else if (row == range.end.row)
            text += t.left(to);
        else
            text += t + u'\n';
    }
    return text;
}

// Both end rows must have a line on this side, otherwise nothing is deleted; rows between them may
// be gaps.
std::optional<LineEdit> deleteSelection(const DiffRows& rows, const QStringList& lines, bool isLeft,
                                        const SelectionRange& range) {
    const auto lineIndex = [&](int row) -> std::optional<int> {
        if (row < 0 || row >= int(rows.size()))
            return std::nullopt;
        const std::optional<int>& line = lineOf(rows[size_t(row)], isLeft);
        if (!line || !inRange(lines, *line - 1))
            return std::nullopt;
        return *line - 1;
    };
    const std::optional<int> s = lineIndex(range.start.row);
    if (!s)
        return std::nullopt;
    const QString& first = lines[*s];
    const int from = std::clamp(range.start.column, 0, editableLength(first));
    LineEdit edit{lines, *s, from};
    if (range.start.row == range.end.row) {
        // The lower bound is from, so an end before the start removes nothing.
        const int to = std::clamp(range.end.column, from, editableLength(first));
        edit.lines[*s] = first.left(from) + first.mid(to);
        return edit;
    }
    const std::optional<int> e = lineIndex(range.end.row);
    if (!e)
        return std::nullopt;
    const QString& last = lines[*e];
    const int to = std::clamp(range.end.column, 0, editableLength(last));
    // What is left of the last line brings its own ending along, so the joined line needs no CR
    // from the first.
    edit.lines[*s] = first.left(from) + last.mid(to);
    // The last line's remainder now sits in line s, so lines s + 1 to e go: with s = 1 and e = 3
    // that is two lines.
    if (*s < *e)
        edit.lines.remove(*s + 1, *e - *s);
    return edit;
}

namespace {

// The rule of a copied row: what the receiving side holds for it afterwards.
void appendCopiedRow(QStringList& out, const DiffLine& row, bool sourceIsLeft) {
    const std::optional<QString>& source = contentOf(row, sourceIsLeft);
    const std::optional<QString>& target = contentOf(row, !sourceIsLeft);
    switch (row.status) {
    // A row marked same keeps the receiving side's own text, even inside the copied range.
    case DiffStatus::same:
        if (target)
            out.append(*target);
        break;
    case DiffStatus::modified:
    case DiffStatus::moved:
    case DiffStatus::added:
    case DiffStatus::removed:
        // An added row copied from the left, or a removed one from the right,
        // has no source line: the target's line is dropped.
        if (source)
            out.append(*source);
        break;
    }
}

} // namespace

// Both startRow and endRow are included. Unlike a line or block copy, the status is not looked at:
// every row in the range takes the source's text, and one without any source text drops out of the
// result.
QStringList buildSelectionCopyLines(bool sourceIsLeft, const DiffRows& rows, int startRow,
                                    int endRow, const QStringList& sourceLines) {
    QStringList out;
    for (int i = 0; i < int(rows.size()); ++i) {
        const DiffLine& row = rows[size_t(i)];
        // Header rows give no line but still count in i, so row numbers stay those of the full
        // list.
        if (row.isHeader)
            continue;
        if (i < startRow || i > endRow) {
            if (const std::optional<QString>& target = contentOf(row, !sourceIsLeft))
                out.append(*target);
            continue;
        }
        // The source's current line wins over the text stored in the row, which serves only when
        // the number is absent or out of range.
        const std::optional<int>& line = lineOf(row, sourceIsLeft);
        if (line && inRange(sourceLines, *line - 1))
            out.append(sourceLines[*line - 1]);
        else if (const std::optional<QString>& source = contentOf(row, sourceIsLeft))
            out.append(*source);
    }
    return out;
}

namespace {

// Rows from first up to but not including end are copied; the others keep the receiving side's
// text.
QStringList buildCopyLines(bool sourceIsLeft, const DiffRows& rows, int first, int end) {
    QStringList out;
    for (int i = 0; i < int(rows.size()); ++i) {
        const DiffLine& row = rows[size_t(i)];
        if (row.isHeader)
            continue;
        if (i >= first && i < end)
            appendCopiedRow(out, row, sourceIsLeft);
        else if (const std::optional<QString>& target = contentOf(row, !sourceIsLeft))
            out.append(*target);
    }
    return out;
}

} // namespace

QStringList buildLineCopyLines(bool sourceIsLeft, const DiffRows& rows, int row) {
    return buildCopyLines(sourceIsLeft, rows, row, row + 1);
}

// The first row belongs to the block whatever its status; after it the block runs up to the next
// same row. Starting at 3 with row 5 the next same one, rows 3 and 4 are copied.
QStringList buildBlockCopyLines(bool sourceIsLeft, const DiffRows& rows, int blockFirstRow) {
    int end = blockFirstRow;
    while (end < int(rows.size()) &&
           (end == blockFirstRow || rows[size_t(end)].status != DiffStatus::same))
        ++end;
    return buildCopyLines(sourceIsLeft, rows, blockFirstRow, end);
}

// Case is ignored by lowering both texts. The search resumes one unit after each hit, so matches
// may overlap: "aa" in "aaa" is found at 0 to 2 and at 1 to 3. An empty query matches nothing.
std::vector<SearchMatch> findSearchMatches(const DiffRows& rows, bool isLeft,
                                           const QString& query) {
    std::vector<SearchMatch> matches;
    const QString q = query.toLower();
    if (q.isEmpty())
        return matches;
    for (int i = 0; i < int(rows.size()); ++i) {
        const std::optional<QString>& content = contentOf(rows[size_t(i)], isLeft);
        if (!content)
            continue;
        const QString t = content->toLower();
        for (qsizetype p = t.indexOf(q); p >= 0; p = t.indexOf(q, p + 1))
            matches.push_back({i, int(p), int(p + q.size())});
    }
    return matches;
}

} // namespace kestrany
