#pragma once

// The three result shapes of the command line in its three formats. Every line
// ends in "\n".

#include "diff/bytes/byte_diff.h"
#include "diff/diff_types.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>
#include <memory>
#include <span>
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
// The binary result written as the rows come, so that two large files are
// compared in chunks and never held whole: JSON rows one by one, the summary
// and the verdict from counts alone.
class BinaryResultWriter {
  public:
    BinaryResultWriter(const QString& leftPath, const QString& rightPath, const QString& format,
                       QTextStream& out);
    // Only JSON writes the rows themselves; the others need their counts.
    bool needsRows() const { return kind_ == Kind::json; }
    // The verdict is decided at the first difference.
    bool needsEveryRow() const { return kind_ != Kind::verdict; }
    void addRows(const std::vector<ByteDiffRow>& rows);
    void addCounts(qint64 same, qint64 other);
    void finish();
    bool identical() const { return other_ == 0; }

  private:
    enum class Kind { json, summary, verdict };
    QString leftPath_;
    QString rightPath_;
    QTextStream& out_;
    Kind kind_;
    qint64 same_ = 0;
    qint64 other_ = 0;
    qint64 rowsWritten_ = 0;
};

void writeBinaryResult(const std::vector<ByteDiffRow>& rows, const QString& leftPath,
                       const QString& rightPath, const QString& format, QTextStream& out);
void writeFolderResult(const std::vector<HeadlessFolderEntry>& entries, const QString& leftPath,
                       const QString& rightPath, const QString& format, QTextStream& out);
// A folder listing held in stretches, in order, written as one list: the
// listing of a large tree is made in pieces on many threads, and moving every
// entry into one list would cost about as much as writing it.
using FolderEntryRuns = std::vector<std::span<const HeadlessFolderEntry>>;
void writeFolderResult(const FolderEntryRuns& runs, const QString& leftPath,
                       const QString& rightPath, const QString& format, QTextStream& out);

// The text of folder entries made where they are listed: a large tree is
// listed on many threads, and each part formatted by the thread that made it
// leaves only putting the parts together once the whole is listed. Not for
// use on two threads at once.
class FolderEntryFormatter {
  public:
    explicit FolderEntryFormatter(const QString& format);
    ~FolderEntryFormatter();
    FolderEntryFormatter(const FolderEntryFormatter&) = delete;
    FolderEntryFormatter& operator=(const FolderEntryFormatter&) = delete;
    // Appends the entries' text as writeFolderResult writes it in the format
    // (JSON objects each with the separator that goes before it); nothing for
    // the summary, which counts.
    void append(std::span<const HeadlessFolderEntry> entries, QByteArray& text);

  private:
    struct Names;
    bool json_;
    bool none_;
    std::unique_ptr<Names> names_;
};
// Writes the listing of runs, its entries' text made already: text holds the
// appended parts in the entries' order.
void writeFormattedFolderResult(const FolderEntryRuns& runs,
                                const std::vector<QByteArrayView>& text, const QString& leftPath,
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
