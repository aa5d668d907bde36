#pragma once

// Builds small PDF files byte by byte for the reader's tests, keeping the
// offsets of every object so that cross-reference tables and streams point
// where they should (or, on purpose, where they should not).

#include <QByteArray>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kestrany::testing {

class PdfBuilder {
  public:
    explicit PdfBuilder(const QByteArray& header = QByteArrayLiteral("%PDF-1.7\n"))
        : bytes(header) {}

    // "N G obj\n" body "\nendobj\n"; gives the object's offset.
    qsizetype object(int number, const QByteArray& body, int generation = 0) {
        const qsizetype at = bytes.size();
        offsets[number] = at;
        bytes += QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n" +
                 body + "\nendobj\n";
        return at;
    }

    // A stream with the given dictionary entries and an exact /Length.
    qsizetype stream(int number, const QByteArray& entries, const QByteArray& payload) {
        return object(number, "<< " + entries + " /Length " + QByteArray::number(payload.size()) +
                                  " >>\nstream\n" + payload + "\nendstream");
    }

    // A classic table: object number -> offset, or nullopt for a free entry.
    // Gives the offset of "xref".
    qsizetype xrefTable(const std::map<int, std::optional<qsizetype>>& entries,
                        const QByteArray& trailer) {
        const qsizetype at = bytes.size();
        bytes += "xref\n";
        auto it = entries.begin();
        while (it != entries.end()) {
            auto end = it;
            int count = 0;
            int expected = it->first;
            while (end != entries.end() && end->first == expected) {
                ++end;
                ++expected;
                ++count;
            }
            bytes += QByteArray::number(it->first) + ' ' + QByteArray::number(count) + '\n';
            for (; it != end; ++it) {
                if (it->second && *it->second < 0)
                    bytes += '-' + QByteArray::number(-*it->second).rightJustified(9, '0') +
                             " 00000 n \n";
                else if (it->second)
                    bytes +=
                        QByteArray::number(*it->second).rightJustified(10, '0') + " 00000 n \n";
                else
                    bytes += "0000000000 65535 f \n";
            }
        }
        bytes += "trailer\n" + trailer + "\n";
        return at;
    }

    // Every object written so far, in use, plus the free head entry 0.
    qsizetype xrefTableOfAll(const QByteArray& trailer) {
        std::map<int, std::optional<qsizetype>> entries{{0, std::nullopt}};
        for (const auto& [number, offset] : offsets)
            entries[number] = offset;
        return xrefTable(entries, trailer);
    }

    struct StreamEntry {
        int type;      // 0 free, 1 at an offset, 2 in an object stream
        qint64 field;  // offset or object stream number
        int index = 0; // index inside the object stream
    };

    // An uncompressed cross-reference stream with /W [1 4 1] and an /Index of
    // the runs of entries; extra goes into its dictionary. Gives its offset.
    qsizetype xrefStream(int number, const std::map<int, StreamEntry>& entries,
                         const QByteArray& extra) {
        QByteArray index;
        QByteArray data;
        auto it = entries.begin();
        while (it != entries.end()) {
            const int first = it->first;
            int count = 0;
            while (it != entries.end() && it->first == first + count) {
                data.append(char(it->second.type));
                for (int shift = 24; shift >= 0; shift -= 8)
                    data.append(char((it->second.field >> shift) & 0xFF));
                data.append(char(it->second.index));
                ++it;
                ++count;
            }
            index += QByteArray::number(first) + ' ' + QByteArray::number(count) + ' ';
        }
        return stream(number, "/Type /XRef /W [1 4 1] /Index [" + index.trimmed() + "] " + extra,
                      data);
    }

    // An uncompressed object stream holding (number, object text) in order.
    qsizetype objectStream(int number, const std::vector<std::pair<int, QByteArray>>& members,
                           const QByteArray& extra = {}) {
        QByteArray header;
        QByteArray body;
        for (const auto& [member, text] : members) {
            header += QByteArray::number(member) + ' ' + QByteArray::number(body.size()) + ' ';
            body += text + ' ';
        }
        return stream(number,
                      "/Type /ObjStm /N " + QByteArray::number(members.size()) + " /First " +
                          QByteArray::number(header.size()) + ' ' + extra,
                      header + body);
    }

    void startxref(qsizetype offset) {
        bytes += "startxref\n" + QByteArray::number(offset) + "\n%%EOF\n";
    }

    // Catalog 1, page tree 2 and one page 3 with the given page entries.
    void onePage(const QByteArray& pageEntries = "/MediaBox [0 0 200 100]") {
        object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        object(3, "<< /Type /Page /Parent 2 0 R " + pageEntries + " >>");
    }

    QByteArray bytes;
    std::map<int, qsizetype> offsets;
};

} // namespace kestrany::testing
