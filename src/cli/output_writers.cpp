#include "cli/output_writers.h"

#include "cli/local_files.h"
#include "text/export/text_export.h"

#include <algorithm>
#include <array>

namespace kestrany::cli {

namespace {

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

QString jsonStringOrNull(const std::optional<QString>& value) {
    return value ? jsonQuote(*value) : QStringLiteral("null");
}

// A byte array as the value of an object member two levels deep.
QString jsonBytesOrNull(const std::optional<QByteArray>& bytes) {
    if (!bytes)
        return QStringLiteral("null");
    if (bytes->isEmpty())
        return QStringLiteral("[]");
    QString text = QStringLiteral("[\n");
    for (qsizetype i = 0; i < bytes->size(); ++i) {
        if (i > 0)
            text += QStringLiteral(",\n");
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

void BinaryResultWriter::addRows(const std::vector<ByteDiffRow>& rows) {
    for (const ByteDiffRow& row : rows) {
        if (row.status == DiffStatus::same)
            ++same_;
        else
            ++other_;
        if (kind_ != Kind::json)
            continue;
        out_ << (rowsWritten_++ == 0 ? "[\n" : ",\n");
        const qint64 offset = row.leftOffset ? *row.leftOffset : row.rightOffset.value_or(0);
        JsonArrayWriter(out_).writeObject({{"offset", QString::number(offset)},
                                           {"status", jsonQuote(memberName(row.status))},
                                           {"leftBytes", jsonBytesOrNull(row.leftBytes)},
                                           {"rightBytes", jsonBytesOrNull(row.rightBytes)}});
    }
}

void BinaryResultWriter::addCounts(qint64 same, qint64 other) {
    same_ += same;
    other_ += other;
}

void BinaryResultWriter::finish() {
    switch (kind_) {
    case Kind::json:
        out_ << (rowsWritten_ == 0 ? "[]\n" : "\n]\n");
        break;
    case Kind::summary:
        out_ << '~' << other_ << "  =" << same_ << '\n';
        break;
    case Kind::verdict:
        out_ << "Binary files " << printableName(leftPath_) << " and " << printableName(rightPath_)
             << (other_ == 0 ? " are identical" : " differ") << '\n';
        break;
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
    out << buildUnifiedPatch(rows, leftPath, rightPath);
}

void writeTextSummary(const DiffRows& rows, QTextStream& out) {
    std::array<int, 5> counts{};
    for (const DiffLine& row : rows)
        ++counts[int(row.status)];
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
    writeBinaryResult(rows, QString(), QString(), QStringLiteral("json"), out);
}

void writeBinarySummary(const std::vector<ByteDiffRow>& rows, QTextStream& out) {
    writeBinaryResult(rows, QString(), QString(), QStringLiteral("summary"), out);
}

void writeFolderListing(const std::vector<HeadlessFolderEntry>& entries, const QString& leftPath,
                        const QString& rightPath, QTextStream& out) {
    out << "--- " << printableName(leftPath) << "/\n"
        << "+++ " << printableName(rightPath) << "/\n";
    // One line, one write to the stream: a tree lists every entry of both sides.
    QString line;
    for (const HeadlessFolderEntry& e : entries) {
        const char* marker = e.status == DiffStatus::added      ? "[+] "
                             : e.status == DiffStatus::removed  ? "[-] "
                             : e.status == DiffStatus::modified ? "[~] "
                                                                : "[=] ";
        line.clear();
        line.append(QLatin1String(marker)).append(printableName(e.path));
        if (e.isDir)
            line.append(QLatin1Char('/'));
        line.append(QLatin1Char('\n'));
        out << line;
    }
}

void writeFolderSummary(const std::vector<HeadlessFolderEntry>& entries, QTextStream& out) {
    std::array<int, 5> counts{};
    for (const HeadlessFolderEntry& e : entries) {
        if (e.isDir)
            continue;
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
                          {"path", jsonQuote(printableName(e.path))},
                          {"isDir", e.isDir ? QStringLiteral("true") : QStringLiteral("false")}});
    });
}

} // namespace kestrany::cli
