/*
 * Writes the results of text, byte and folder comparisons as JSON, as a line of counts, or in a
 * default form: a patch, a verdict or a listing. A format name other than "json" and "summary"
 * selects the default. Byte results pass through BinaryResultWriter, which takes rows in batches
 * and needs finish after the last one. Folder entries are first turned into pieces of UTF-8 by
 * FolderEntryFormatter; writeFormattedFolderResult then adds the head and tail and joins them. The
 * runs and the pieces given to it must describe the same entries in the same format, because the
 * summary and the test for emptiness use the runs while the rest prints the pieces.
 */
#include "cli/output_writers.h"

#include "cli/compact_writers.h"
#include "cli/local_files.h"
#include "text/export/text_export.h"

#include <QBuffer>
#include <QStringEncoder>
#include <algorithm>
#include <array>

namespace kestrany::cli {

namespace {

// The array is indexed by the value of DiffStatus. Two added, one removed, three modified and ten
// equal rows give "+2  -1  ~3  =10".
void writeCountsLine(QTextStream& out, const std::array<int, 5>& counts, bool withMoved) {
    out << '+' << counts[int(DiffStatus::added)] << "  -" << counts[int(DiffStatus::removed)]
        << "  ~" << counts[int(DiffStatus::modified)] << "  =" << counts[int(DiffStatus::same)];
    if (withMoved)
        out << QStringLiteral("  ↕") << counts[int(DiffStatus::moved)];
    out << '\n';
}

// Pretty-printed JSON with two blanks per level, written straight to the stream.
class JsonArrayWriter {
  public:
    explicit JsonArrayWriter(QTextStream& out) : out_(out) {}

    // writeElement must write its element without a separator or a final line break, since both
    // are added here.
    template <typename Range, typename WriteElement>
    void writeArray(const Range& items, WriteElement writeElement) {
        if (items.empty()) {
            out_ << "[]\n";
            return;
        }
        out_ << "[\n";
        bool first = true;
        for (const auto& item : items) {
            if (!first)
                out_ << ",\n";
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
            if (!first)
                out_ << ",\n";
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

// Keeps an absent line (null) apart from an empty one ("").
QString jsonStringOrNull(const std::optional<QString>& value) {
    return value ? jsonQuote(*value) : QStringLiteral("null");
}

// A byte array as the value of an object member two levels deep.
QString jsonBytesOrNull(const std::optional<QByteArray>& bytes) {
    // As with strings, an absent side gives null and a side that is there but empty gives [].
    if (!bytes)
        return QStringLiteral("null");
    if (bytes->isEmpty())
        return QStringLiteral("[]");
    QString text = QStringLiteral("[\n");
    for (qsizetype i = 0; i < bytes->size(); ++i) {
        if (i > 0)
            text += QStringLiteral(",\n");
        // The cast keeps bytes from 0x80 up positive where char is signed: 0xFF is written as 255,
        // not -1.
        text += QStringLiteral("      ") + QString::number(quint8(bytes->at(i)));
    }
    text += QStringLiteral("\n    ]");
    return text;
}

// Must cover the values of DiffStatus, which serve as indexes into the table of status names.
constexpr int kStatusCount = 5;

// A name as the listing shows it (bytes that are no UTF-8 spelled as \xNN),
// in the UTF-8 the stream's own encoder would write; the bytes last until the
// next call.
class ShownNameBytes {
  public:
    // Copies the low byte of each unit and at the same time joins all units with OR. If the joined
    // value stays below 0x80, the copy already is the UTF-8. One "é" (0xE9) lifts it above that,
    // and the copy is overwritten by the slow path. The buffer is only ever enlarged, so a long
    // listing soon stops allocating for it.
    QByteArrayView of(const QString& name) {
        // Most names are ASCII: their bytes are their units.
        const qsizetype size = name.size();
        if (bytes_.size() < size)
            bytes_.resize(size);
        const QChar* units = name.constData();
        char* const ascii = bytes_.data();
        char16_t seen = 0;
        for (qsizetype i = 0; i < size; ++i) {
            seen |= units[i].unicode();
            ascii[i] = char(units[i].unicode());
        }
        if (seen < 0x80)
            return QByteArrayView(ascii, size);
        const QString shown = printableName(name);
        // An upper bound, so the true length is taken from the end pointer that appendToBuffer
        // returns.
        const qsizetype room = encoder_.requiredSpace(shown.size());
        if (bytes_.size() < room)
            bytes_.resize(room);
        char* const end = encoder_.appendToBuffer(bytes_.data(), shown);
        return QByteArrayView(bytes_.constData(), end - bytes_.constData());
    }

  private:
    // Stateless, so that a name ending in half a surrogate pair cannot affect the name encoded
    // after it.
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QByteArray bytes_;
};

} // namespace

QString jsonQuote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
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
    BinaryResultWriter writer(leftPath, rightPath, format, out);
    writer.addRows(rows);
    writer.finish();
}

BinaryResultWriter::BinaryResultWriter(const QString& leftPath, const QString& rightPath,
                                       const QString& format, QTextStream& out)
    : leftPath_(leftPath), rightPath_(rightPath), out_(out),
      kind_(format == QLatin1String("json")      ? Kind::json
            : format == QLatin1String("summary") ? Kind::summary
                                                 : Kind::verdict) {}

// Counts rows for every format but writes them only for JSON. May be called repeatedly:
// rowsWritten_ lasts between calls, so the batches join into one array.
void BinaryResultWriter::addRows(const std::vector<ByteDiffRow>& rows) {
    for (const ByteDiffRow& row : rows) {
        if (row.status == DiffStatus::same)
            ++same_;
        else
            ++other_;
        if (kind_ != Kind::json)
            continue;
        // The first row opens the array and each later one writes the comma before itself, so no
        // batch needs to know whether another follows.
        out_ << (rowsWritten_++ == 0 ? "[\n" : ",\n");
        // A row that exists on the right side only is placed by its right offset.
        const qint64 offset = row.leftOffset ? *row.leftOffset : row.rightOffset.value_or(0);
        JsonArrayWriter(out_).writeObject({{"offset", QString::number(offset)},
                                           {"status", jsonQuote(memberName(row.status))},
                                           {"leftBytes", jsonBytesOrNull(row.leftBytes)},
                                           {"rightBytes", jsonBytesOrNull(row.rightBytes)}});
    }
}

// Adds to the totals without writing anything, so in JSON such counts leave no trace: the array
// holds just the rows given to addRows.
void BinaryResultWriter::addCounts(qint64 same, qint64 other) {
    same_ += same;
    other_ += other;
}

// Call it once, after the last rows or counts. Until then a JSON array is still open and the other
// formats have written nothing.
void BinaryResultWriter::finish() {
    switch (kind_) {
    case Kind::json:
        // The opening bracket comes with the first row, so without rows both brackets are written
        // here.
        out_ << (rowsWritten_ == 0 ? "[]\n" : "\n]\n");
        break;
    case Kind::summary:
        // All statuses but same share one number: 3 changed and 13 equal give "~3  =13".
        out_ << '~' << other_ << "  =" << same_ << '\n';
        break;
    case Kind::verdict:
        // With nothing counted at all, as for two empty sides, the verdict is "identical".
        out_ << "Binary files " << printableName(leftPath_) << " and " << printableName(rightPath_)
             << (other_ == 0 ? " are identical" : " differ") << '\n';
        break;
    }
}

namespace {

// A moved entry gets the marker for equal, in line with writeSummary, which counts it as equal
// too.
void writeListingLine(const HeadlessFolderEntry& e, OutputSink& to, ShownNameBytes& names) {
    const char* marker = e.status == DiffStatus::added      ? "[+] "
                         : e.status == DiffStatus::removed  ? "[-] "
                         : e.status == DiffStatus::modified ? "[~] "
                                                            : "[=] ";
    // The length is fixed, so a new marker must also be four bytes long.
    to.write(QByteArrayView(marker, 4));
    to.write(names.of(e.path));
    if (e.isDir)
        to.write('/');
    to.write('\n');
}

// Starts each JSON entry; writeFormattedFolderResult cuts exactly this many bytes off the first
// piece that is not empty.
constexpr QByteArrayView kJsonSeparator = ",\n";

// The object with the separator that goes before it: which is the first of
// the whole (which goes without) is known only when the parts are put
// together.
void writeJsonEntry(const HeadlessFolderEntry& e, OutputSink& to, ShownNameBytes& names) {
    // Quoted and encoded once, on first use, so that a large tree does not repeat the work for
    // each entry.
    static const std::array<QByteArray, kStatusCount> statusNames = [] {
        std::array<QByteArray, kStatusCount> quoted;
        for (int i = 0; i < kStatusCount; ++i)
            quoted[size_t(i)] = jsonQuote(memberName(DiffStatus(i))).toUtf8();
        return quoted;
    }();
    to.write(kJsonSeparator);
    to.write("  {\n    \"status\": ");
    to.write(statusNames[size_t(e.status)]);
    to.write(",\n    \"path\": ");
    writeJsonUtf8(names.of(e.path), to);
    to.write(e.isDir ? QByteArrayView(",\n    \"isDir\": true\n  }")
                     : QByteArrayView(",\n    \"isDir\": false\n  }"));
}

// One names object serves both paths, which works because the first view is written out before the
// second call reuses its buffer.
void writeListingHead(const QString& leftPath, const QString& rightPath, OutputSink& sink) {
    ShownNameBytes names;
    sink.write("--- ");
    sink.write(names.of(leftPath));
    sink.write("/\n+++ ");
    sink.write(names.of(rightPath));
    sink.write("/\n");
}

void writeSummary(const FolderEntryRuns& runs, QTextStream& out) {
    std::array<int, 5> counts{};
    for (const auto& run : runs)
        for (const HeadlessFolderEntry& e : run) {
            // Folders are left out, so the numbers are counts of files even though a listing shows
            // folders as well.
            if (e.isDir)
                continue;
            // Everything that is neither added, removed nor modified counts as equal.
            const DiffStatus bucket = (e.status == DiffStatus::moved) ? DiffStatus::same : e.status;
            ++counts[int(bucket)];
        }
    writeCountsLine(out, counts, false);
}

enum class FolderFormat { listing, summary, json };

FolderFormat folderFormat(const QString& format) {
    if (format == QLatin1String("json"))
        return FolderFormat::json;
    if (format == QLatin1String("summary"))
        return FolderFormat::summary;
    return FolderFormat::listing;
}

} // namespace

// Wraps a type local to this source file, so the class can own one through a pointer to a type
// that is only declared there.
struct FolderEntryFormatter::Names {
    ShownNameBytes names;
};

FolderEntryFormatter::FolderEntryFormatter(const QString& format)
    : json_(folderFormat(format) == FolderFormat::json),
      none_(folderFormat(format) == FolderFormat::summary), names_(std::make_unique<Names>()) {}

// Defaulted here because unique_ptr needs the complete Names to delete it.
FolderEntryFormatter::~FolderEntryFormatter() = default;

// Adds to what text already holds, and leaves it untouched for the summary, which is counted from
// the entries instead. In JSON each call's output begins with a separator, also the very first.
void FolderEntryFormatter::append(std::span<const HeadlessFolderEntry> entries, QByteArray& text) {
    if (none_ || entries.empty())
        return;
    // The order of these three matters: they are destroyed in reverse, so the stream flushes what
    // it still holds into a buffer that is still open, and text is complete on return.
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    QTextStream stream(&buffer);
    OutputSink sink(stream);
    for (const HeadlessFolderEntry& e : entries) {
        if (json_)
            writeJsonEntry(e, sink, names_->names);
        else
            writeListingLine(e, sink, names_->names);
    }
}

// The pieces are written in the order given, so they must stand in the order of the entries.
void writeFormattedFolderResult(const FolderEntryRuns& runs,
                                const std::vector<QByteArrayView>& text, const QString& leftPath,
                                const QString& rightPath, const QString& format, QTextStream& out) {
    const FolderFormat kind = folderFormat(format);
    if (kind == FolderFormat::summary) {
        writeSummary(runs, out);
        return;
    }
    // A tree lists every entry of both sides: the text goes out as UTF-8 in
    // large blocks, not one stream conversion per line.
    OutputSink sink(out);
    const bool empty =
        std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run.empty(); });
    // Only JSON ends early here; an empty listing still gets its two head lines.
    if (kind == FolderFormat::json && empty) {
        sink.write("[]\n");
        return;
    }
    if (kind == FolderFormat::json)
        sink.write("[\n");
    else
        writeListingHead(leftPath, rightPath, sink);
    bool first = true;
    for (QByteArrayView piece : text) {
        // Skipped before first is looked at: an empty piece has no separator to cut and must not
        // use up the turn of the first real one. Pieces "", ",\nA" and ",\nB" come out as "A,\nB".
        if (piece.empty())
            continue;
        if (first && kind == FolderFormat::json)
            piece = piece.sliced(kJsonSeparator.size());
        first = false;
        sink.write(piece);
    }
    if (kind == FolderFormat::json)
        sink.write("\n]\n");
}

void writeFolderResult(const FolderEntryRuns& runs, const QString& leftPath,
                       const QString& rightPath, const QString& format, QTextStream& out) {
    QByteArray text;
    FolderEntryFormatter formatter(format);
    for (const auto& run : runs)
        formatter.append(run, text);
    // The single piece is a view into text, so text must be finished and must outlive the call.
    writeFormattedFolderResult(runs, {text}, leftPath, rightPath, format, out);
}

void writeFolderListing(const std::vector<HeadlessFolderEntry>& entries, const QString& leftPath,
                        const QString& rightPath, QTextStream& out) {
    writeFolderResult(entries, leftPath, rightPath, QStringLiteral("unified"), out);
}

void writeFolderSummary(const std::vector<HeadlessFolderEntry>& entries, QTextStream& out) {
    // The paths may be empty, as only the head of a listing prints them.
    writeFolderResult(entries, QString(), QString(), QStringLiteral("summary"), out);
}

void writeFolderJson(const std::vector<HeadlessFolderEntry>& entries, QTextStream& out) {
    writeFolderResult(entries, QString(), QString(), QStringLiteral("json"), out);
}

// Treats the whole vector as a single run, so results held in one piece and in several share the
// same code.
void writeFolderResult(const std::vector<HeadlessFolderEntry>& entries, const QString& leftPath,
                       const QString& rightPath, const QString& format, QTextStream& out) {
    writeFolderResult(FolderEntryRuns{entries}, leftPath, rightPath, format, out);
}

void writeUnifiedDiff(const DiffRows& rows, const QString& leftPath, const QString& rightPath,
                      QTextStream& out) {
    out << buildUnifiedPatch(rows, leftPath, rightPath);
}

void writeTextSummary(const DiffRows& rows, QTextStream& out) {
    std::array<int, 5> counts{};
    for (const DiffLine& row : rows)
        ++counts[int(row.status)];
    // Moved rows get their own column, but only when there are some; the folder summary instead
    // adds them to the equal ones.
    writeCountsLine(out, counts, counts[int(DiffStatus::moved)] > 0);
}

// Each row becomes one object with all five members; a line number or content the row lacks is
// written as null, not left out.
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
    // The paths stay empty because only the verdict names them.
    writeBinaryResult(rows, QString(), QString(), QStringLiteral("json"), out);
}

void writeBinarySummary(const std::vector<ByteDiffRow>& rows, QTextStream& out) {
    writeBinaryResult(rows, QString(), QString(), QStringLiteral("summary"), out);
}

} // namespace kestrany::cli
