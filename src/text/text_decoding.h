#pragma once

// Bytes to lines: strict UTF-8, else UTF-16 by byte-order mark, else Windows-1252
// (labelled "Latin-1"), with the line-ending label shown under each side.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kestrany {

struct DecodedText {
    QString encoding;   // "UTF-8", "UTF-16 LE", "UTF-16 BE" or "Latin-1"
    QString lineEnding; // "CRLF", "LF", "CR", "Mixed" or "–" (U+2013: no line break)
    QStringList lines;
    friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

DecodedText decodeTextBytes(const QByteArray& bytes, bool ignoreLineEndings = false);
DecodedText decodeFetchedText(const QByteArray& bytes, bool ignoreLineEndings = false);
std::optional<DecodedText> readTextFile(const QString& path, bool ignoreLineEndings = false);
std::optional<QStringList> redecodeWithEncoding(const QString& path, const QString& encoding,
                                                bool ignoreLineEndings);

QStringList splitTextLines(const QString& text, bool ignoreLineEndings);
QString detectLineEnding(const QString& text);
QString decodeWindows1252(const QByteArray& bytes);
// Where each decoded line ends in the bytes it was decoded from: the offset
// after its line end (the last line ends at the end of the bytes). Lets a
// writer give back a line exactly as the file holds it, in its own encoding
// and with its own line end.
std::vector<qsizetype> decodedLineEnds(const QByteArray& bytes, const DecodedText& decoded,
                                       bool ignoreLineEndings);
// No zero byte among the first 8192 bytes.
bool looksLikeText(const QByteArray& bytes);

} // namespace kestrany
