#include "cli/output_writers.h"

#include "views/text/core/change_ranges.h"

#include <algorithm>
#include <array>

namespace kestrany::cli {

namespace {

constexpr int kContextRows = 3;
const QLatin1String kNoNewlineMarker("\\ No newline at end of file");

// The rows as the patch sees them: the side parts that stand for the empty
// "line" after a final line end are gone, and the last real line of a side
// without a final line end is flagged.
struct PatchRow {
    DiffStatus status = DiffStatus::same;
    std::optional<int> leftLine;
    std::optional<int> rightLine;
    QString leftContent;
    QString rightContent;
    bool leftNoEol = false;
    bool rightNoEol = false;
};

struct SideEnd {
    int lastLine = 0;       // highest line number of the side, 0 for none
    bool lastIsEmpty = false; // the last line is the empty piece after a final line end
};

std::array<SideEnd, 2> sideEnds(const DiffRows& rows) {
    std::array<SideEnd, 2> ends;
    for (const DiffLine& row : rows) {
        if (row.leftLine && *row.leftLine > ends[0].lastLine) {
            ends[0].lastLine = *row.leftLine;
            ends[0].lastIsEmpty = row.leftContent.value_or(QString()).isEmpty();
        }
        if (row.rightLine && *row.rightLine > ends[1].lastLine) {
            ends[1].lastLine = *row.rightLine;
            ends[1].lastIsEmpty = row.rightContent.value_or(QString()).isEmpty();
        }
    }
    return ends;
}

std::vector<PatchRow> patchRows(const DiffRows& rows) {
    const auto ends = sideEnds(rows);
    std::vector<PatchRow> out;
    out.reserve(rows.size());
    // A semantic result can show a line that two declarations share in both
    // their blocks; the patch holds each line of a side once.
    int lastLeft = 0;
    int lastRight = 0;
    for (const DiffLine& row : rows) {
        if (row.isHeader) continue; // a semantic block's header is no line
        PatchRow p;
        p.status = row.status;
        const bool leftIsLast = row.leftLine && *row.leftLine == ends[0].lastLine;
        const bool rightIsLast = row.rightLine && *row.rightLine == ends[1].lastLine;
        const bool leftIsNew = row.leftLine && *row.leftLine > lastLeft;
        const bool rightIsNew = row.rightLine && *row.rightLine > lastRight;
        if (leftIsNew) lastLeft = *row.leftLine;
        if (rightIsNew) lastRight = *row.rightLine;
        if (leftIsNew && !(leftIsLast && ends[0].lastIsEmpty)) {
            p.leftLine = row.leftLine;
            p.leftContent = row.leftContent.value_or(QString());
            p.leftNoEol = leftIsLast;
        }
        if (rightIsNew && !(rightIsLast && ends[1].lastIsEmpty)) {
            p.rightLine = row.rightLine;
            p.rightContent = row.rightContent.value_or(QString());
            p.rightNoEol = rightIsLast;
        }
        if (!p.leftLine && !p.rightLine) continue;
        const bool twoSided = row.leftLine && row.rightLine;
        if (twoSided && !(p.leftLine && p.rightLine)) {
            // One half was the final-line-end artefact, or a line written
            // already: what is left is one-sided.
            p.status = p.leftLine ? DiffStatus::removed : DiffStatus::added;
        } else if (p.status == DiffStatus::same && p.leftLine && p.rightLine &&
                   p.leftNoEol != p.rightNoEol) {
            // Equal text, but only one side ends the file without a line end:
            // the patch must replace the line to carry that difference.
            p.status = DiffStatus::modified;
        }
        out.push_back(std::move(p));
    }
    return out;
}

void writeLine(QTextStream& out, QChar prefix, const QString& content, bool noEol) {
    out << prefix << content << '\n';
    if (noEol) out << kNoNewlineMarker << '\n';
}

void writeCountsLine(QTextStream& out, const std::array<int, 5>& counts, bool withMoved) {
    out << '+' << counts[int(DiffStatus::added)] << "  -" << counts[int(DiffStatus::removed)]
        << "  ~" << counts[int(DiffStatus::modified)] << "  =" << counts[int(DiffStatus::same)];
    if (withMoved) out << QStringLiteral("  ↕") << counts[int(DiffStatus::moved)];
    out << '\n';
}

// Pretty-printed JSON with two blanks per level, written straight to the stream.
class JsonArrayWriter {
public:
    explicit JsonArrayWriter(QTextStream& out) : out_(out) {}

    template <typename Range, typename WriteElement>
    void writeArray(const Range& items, WriteElement writeElement) {
        if (items.empty()) {
            out_ << "[]\n";
            return;
        }
        out_ << "[\n";
        bool first = true;
        for (const auto& item : items) {
            if (!first) out_ << ",\n";
            first = false;
            writeElement(item);
        }
        out_ << "\n]\n";
    }

    // members: key and already-formatted value (nested arrays pre-indented).
    void writeObject(std::initializer_list<std::pair<const char*, QString>> members) {
        out_ << "  {\n";
        bool first = true;
        for (const auto& [key, value] : members) {
            if (!first) out_ << ",\n";
            first = false;
            out_ << "    \"" << key << "\": " << value;
        }
        out_ << "\n  }";
    }

private:
    QTextStream& out_;
};

QString jsonNumberOrNull(const std::optional<int>& value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString jsonStringOrNull(const std::optional<QString>& value) {
    return value ? jsonQuote(*value) : QStringLiteral("null");
}

// A byte array as the value of an object member two levels deep.
QString jsonBytesOrNull(const std::optional<QByteArray>& bytes) {
    if (!bytes) return QStringLiteral("null");
    if (bytes->isEmpty()) return QStringLiteral("[]");
    QString text = QStringLiteral("[\n");
    for (qsizetype i = 0; i < bytes->size(); ++i) {
        if (i > 0) text += QStringLiteral(",\n");
        text += QStringLiteral("      ") + QString::number(quint8(bytes->at(i)));
    }
    text += QStringLiteral("\n    ]");
    return text;
}

} // namespace

QString jsonQuote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

void writeTextResult(const DiffRows& rows, const QString& leftPath, const QString& rightPath,
                     const QString& format, QTextStream& out) {
    if (format == QLatin1String("json"))
        writeTextJson(rows, out);
    else if (format == QLatin1String("summary"))
        writeTextSummary(rows, out);
    else
        writeUnifiedDiff(rows, leftPath, rightPath, out);
}

void writeBinaryResult(const std::vector<ByteDiffRow>& rows, const QString& leftPath,
                       const QString& rightPath, const QString& format, QTextStream& out) {
    if (format == QLatin1String("json")) {
        writeBinaryJson(rows, out);
    } else if (format == QLatin1String("summary")) {
        writeBinarySummary(rows, out);
    } else {
        const bool identical = std::all_of(rows.begin(), rows.end(), [](const ByteDiffRow& r) {
            return r.status == DiffStatus::same;
        });
        out << "Binary files " << leftPath << " and " << rightPath
            << (identical ? " are identical" : " differ") << '\n';
    }
}

void writeFolderResult(const std::vector<HeadlessFolderEntry>& entries, const QString& leftPath,
                       const QString& rightPath, const QString& format, QTextStream& out) {
    if (format == QLatin1String("json"))
        writeFolderJson(entries, out);
    else if (format == QLatin1String("summary"))
        writeFolderSummary(entries, out);
    else
        writeFolderListing(entries, leftPath, rightPath, out);
}

void writeUnifiedDiff(const DiffRows& rows, const QString& leftPath, const QString& rightPath,
                      QTextStream& out) {
    out << "--- " << leftPath << '\n' << "+++ " << rightPath << '\n';
    const std::vector<PatchRow> prows = patchRows(rows);

    // Each change keeps three rows of context on each side; hunks whose
    // context touches or overlaps merge.
    struct Hunk {
        int first;
        int last;
    };
    std::vector<Hunk> hunks;
    DiffRows statuses(prows.size());
    for (size_t i = 0; i < prows.size(); ++i) statuses[i].status = prows[i].status;
    const int n = int(prows.size());
    for (const ChangeRange& range : changeRanges(statuses)) {
        const int first = std::clamp(range.start - kContextRows, 0, n - 1);
        const int last = std::clamp(range.end - 1 + kContextRows, 0, n - 1);
        if (!hunks.empty() && first <= hunks.back().last + 1)
            hunks.back().last = std::max(hunks.back().last, last);
        else
            hunks.push_back({first, last});
    }

    for (const Hunk& hunk : hunks) {
        int leftCount = 0, rightCount = 0, leftStart = 0, rightStart = 0;
        for (int i = hunk.first; i <= hunk.last; ++i) {
            const PatchRow& r = prows[i];
            if (r.leftLine) {
                if (leftCount++ == 0) leftStart = *r.leftLine;
            }
            if (r.rightLine) {
                if (rightCount++ == 0) rightStart = *r.rightLine;
            }
        }
        out << "@@ -" << leftStart << ',' << leftCount << " +" << rightStart << ',' << rightCount
            << " @@\n";
        for (int i = hunk.first; i <= hunk.last; ++i) {
            const PatchRow& r = prows[i];
            switch (r.status) {
            case DiffStatus::same:
                // Semantic results hold one-sided same rows (a blank or comment
                // line, the surplus of a reformatted declaration): no change to
                // show, but a line of one side only.
                if (r.leftLine && r.rightLine)
                    writeLine(out, u' ', r.leftContent, r.leftNoEol);
                else if (r.leftLine)
                    writeLine(out, u'-', r.leftContent, r.leftNoEol);
                else
                    writeLine(out, u'+', r.rightContent, r.rightNoEol);
                break;
            case DiffStatus::added:
                writeLine(out, u'+', r.rightContent, r.rightNoEol);
                break;
            case DiffStatus::removed:
                writeLine(out, u'-', r.leftContent, r.leftNoEol);
                break;
            case DiffStatus::modified:
            case DiffStatus::moved:
                if (r.leftLine) writeLine(out, u'-', r.leftContent, r.leftNoEol);
                if (r.rightLine) writeLine(out, u'+', r.rightContent, r.rightNoEol);
                break;
            }
        }
    }
}

void writeTextSummary(const DiffRows& rows, QTextStream& out) {
    std::array<int, 5> counts{};
    for (const DiffLine& row : rows) ++counts[int(row.status)];
    writeCountsLine(out, counts, counts[int(DiffStatus::moved)] > 0);
}

void writeTextJson(const DiffRows& rows, QTextStream& out) {
    JsonArrayWriter json(out);
    json.writeArray(rows, [&](const DiffLine& row) {
        json.writeObject({{"status", jsonQuote(memberName(row.status))},
                          {"leftLine", jsonNumberOrNull(row.leftLine)},
                          {"rightLine", jsonNumberOrNull(row.rightLine)},
                          {"leftContent", jsonStringOrNull(row.leftContent)},
                          {"rightContent", jsonStringOrNull(row.rightContent)}});
    });
}

void writeBinaryJson(const std::vector<ByteDiffRow>& rows, QTextStream& out) {
    JsonArrayWriter json(out);
    json.writeArray(rows, [&](const ByteDiffRow& row) {
        const qint64 offset = row.leftOffset ? *row.leftOffset : row.rightOffset.value_or(0);
        json.writeObject({{"offset", QString::number(offset)},
                          {"status", jsonQuote(memberName(row.status))},
                          {"leftBytes", jsonBytesOrNull(row.leftBytes)},
                          {"rightBytes", jsonBytesOrNull(row.rightBytes)}});
    });
}

void writeBinarySummary(const std::vector<ByteDiffRow>& rows, QTextStream& out) {
    const auto same = std::count_if(rows.begin(), rows.end(),
                                    [](const ByteDiffRow& r) { return r.status == DiffStatus::same; });
    out << '~' << qint64(rows.size()) - same << "  =" << same << '\n';
}

void writeFolderListing(const std::vector<HeadlessFolderEntry>& entries, const QString& leftPath,
                        const QString& rightPath, QTextStream& out) {
    out << "--- " << leftPath << "/\n" << "+++ " << rightPath << "/\n";
    for (const HeadlessFolderEntry& e : entries) {
        const char* marker = e.status == DiffStatus::added      ? "[+]"
                             : e.status == DiffStatus::removed  ? "[-]"
                             : e.status == DiffStatus::modified ? "[~]"
                                                                : "[=]";
        out << marker << ' ' << e.path << (e.isDir ? "/" : "") << '\n';
    }
}

void writeFolderSummary(const std::vector<HeadlessFolderEntry>& entries, QTextStream& out) {
    std::array<int, 5> counts{};
    for (const HeadlessFolderEntry& e : entries) {
        if (e.isDir) continue;
        // Everything that is neither added, removed nor modified counts as equal.
        const DiffStatus bucket = (e.status == DiffStatus::moved) ? DiffStatus::same : e.status;
        ++counts[int(bucket)];
    }
    writeCountsLine(out, counts, false);
}

void writeFolderJson(const std::vector<HeadlessFolderEntry>& entries, QTextStream& out) {
    JsonArrayWriter json(out);
    json.writeArray(entries, [&](const HeadlessFolderEntry& e) {
        json.writeObject({{"status", jsonQuote(memberName(e.status))},
                          {"path", jsonQuote(e.path)},
                          {"isDir", e.isDir ? QStringLiteral("true") : QStringLiteral("false")}});
    });
}

} // namespace kestrany::cli
