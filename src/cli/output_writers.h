#pragma once

// The three result shapes of the command line in its three formats. Every line
// ends in "\n".

#include "diff/bytes/byte_diff.h"
#include "diff/diff_types.h"

#include <QString>
#include <QTextStream>
#include <vector>

namespace kestrany::cli {

struct HeadlessFolderEntry {
    bool isDir = false;
    QString path; // relative to both roots, "/"-separated
    DiffStatus status = DiffStatus::same;
    friend bool operator==(const HeadlessFolderEntry&, const HeadlessFolderEntry&) = default;
};

void writeTextResult(const DiffRows& rows, const QString& leftPath, const QString& rightPath,
                     const QString& format, QTextStream& out);
void writeBinaryResult(const std::vector<ByteDiffRow>& rows, const QString& leftPath,
                       const QString& rightPath, const QString& format, QTextStream& out);
void writeFolderResult(const std::vector<HeadlessFolderEntry>& entries, const QString& leftPath,
                       const QString& rightPath, const QString& format, QTextStream& out);

// A patch that patch(1) and git apply take without fuzz: the empty last line a
// final line end produces is no line of the patch, and a side whose last line
// has no line end gets "\ No newline at end of file".
void writeUnifiedDiff(const DiffRows& rows, const QString& leftPath, const QString& rightPath,
                      QTextStream& out);
void writeTextSummary(const DiffRows& rows, QTextStream& out);
void writeTextJson(const DiffRows& rows, QTextStream& out);
void writeBinaryJson(const std::vector<ByteDiffRow>& rows, QTextStream& out);
void writeBinarySummary(const std::vector<ByteDiffRow>& rows, QTextStream& out);
void writeFolderListing(const std::vector<HeadlessFolderEntry>& entries, const QString& leftPath,
                        const QString& rightPath, QTextStream& out);
void writeFolderSummary(const std::vector<HeadlessFolderEntry>& entries, QTextStream& out);
void writeFolderJson(const std::vector<HeadlessFolderEntry>& entries, QTextStream& out);

// A JSON string literal: quote, backslash and controls below U+0020 escaped.
QString jsonQuote(const QString& text);

} // namespace kestrany::cli
