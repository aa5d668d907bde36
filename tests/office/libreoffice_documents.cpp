/*
 * Turns small source files into office documents by running LibreOffice, and keeps the results in
 * a cache folder shared by test processes. A batch is hashed into a key that names its cache
 * entry; if that folder exists it is returned at once, otherwise one process converts under a lock
 * while others wait for the folder to appear. Output is built in a scratch folder and renamed into
 * place only when every document is there, so an existing entry is a finished one. Failures come
 * back as text in the result, next to an empty folder. Helpers build the spreadsheet source and
 * the CSV import options.
 */
#include "office/libreoffice_documents.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#ifndef KESTRANY_TEST_DOCUMENT_CACHE
#error "KESTRANY_TEST_DOCUMENT_CACHE must name the folder converted documents are kept in"
#endif

namespace kestrany::testing {

namespace {

// The lock times in convertWithLibreOffice are multiples of this, so raising it stretches them
// too.
constexpr int kConversionTimeoutMs = 180 * 1000;

// Covers the format, the input filter and each source's name and content, in order. The arguments
// fixed in runLibreOffice are not part of it, so entries already in the cache stay in use after a
// change there.
QString batchKey(const ConversionBatch& batch) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&](const QByteArray& bytes) {
        // The length prefix keeps field borders apart: "ab" and "c" hash as "2:ab1:c", while "a"
        // and "bc" hash as "1:a2:bc".
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    };
    add(batch.format.toUtf8());
    add(batch.inputFilter.toUtf8());
    for (const SourceFile& source : batch.sources) {
        add(source.name.toUtf8());
        add(source.content);
    }
    return QString::fromLatin1(hash.result().toHex().left(24));
}

// Drops only the last suffix, so "a.b.csv" gives "a.b". Sources in one batch need different stems,
// since the stem alone names the output file.
QString stemOf(const QString& name) {
    return QFileInfo(name).completeBaseName();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // The flush brings out errors that buffered writing would otherwise leave unnoticed until the
    // file closes.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

// One soffice run over the batch in a scratch folder next to the cache entry
// (so the finished output moves into place by a rename); the output folder on
// success, else the error.
ConvertedDocuments runLibreOffice(const ConversionBatch& batch, const QString& soffice,
                                  const QString& target) {
    // Deletes itself on every return, with the inputs, the profile and any partial output.
    QTemporaryDir work(QFileInfo(target).absolutePath() + QStringLiteral("/work-XXXXXX"));
    if (!work.isValid())
        return {{},
                QStringLiteral("cannot make a scratch folder for LibreOffice: ") +
                    work.errorString()};
    const QDir root(work.path());
    root.mkpath(QStringLiteral("in"));
    root.mkpath(QStringLiteral("out"));
    QStringList inputs;
    for (const SourceFile& source : batch.sources) {
        const QString path = root.filePath(QStringLiteral("in/") + source.name);
        if (!writeFile(path, source.content))
            return {{}, QStringLiteral("cannot write ") + path};
        inputs.append(path);
    }

    // A private profile: no user settings, no running instance to hand over to.
    QStringList arguments = {
        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=") +
            QUrl::fromLocalFile(root.filePath(QStringLiteral("profile"))).toString()};
    if (!batch.inputFilter.isEmpty())
        arguments.append(QStringLiteral("--infilter=") + batch.inputFilter);
    // The export filter named, since an HTML source opens as a web page, which
    // has no .docx export of its own.
    const QString exportFilter =
        batch.format == QLatin1String("docx")   ? QStringLiteral("docx:MS Word 2007 XML")
        : batch.format == QLatin1String("xlsx") ? QStringLiteral("xlsx:Calc Office Open XML")
                                                : batch.format;
    arguments << QStringLiteral("--convert-to") << exportFilter << QStringLiteral("--outdir")
              << root.filePath(QStringLiteral("out"));
    arguments.append(inputs);

    QProcess process;
    // Error text and normal output arrive in one stream, so the messages below can quote both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Whatever the process writes to its home folder goes away with the scratch folder.
    environment.insert(QStringLiteral("HOME"), work.path());
    process.setProcessEnvironment(environment);
    process.start(soffice, arguments);
    const bool finished = process.waitForFinished(kConversionTimeoutMs);
    const QString output = QString::fromUtf8(process.readAll());
    if (!finished) {
        // The wait after the kill lets the process end before its working files are deleted.
        process.kill();
        process.waitForFinished(5000);
        // The output is filled in last, so a "%1" inside it is not taken for a placeholder.
        return {{},
                QStringLiteral("LibreOffice did not finish converting within %1 s: %2")
                    .arg(kConversionTimeoutMs / 1000)
                    .arg(output)};
    }
    // Success is judged by the files, not by the exit code, which only appears in the message. All
    // are checked before the rename, so an incomplete batch never becomes a cache entry.
    for (const SourceFile& source : batch.sources) {
        const QString made =
            root.filePath(QStringLiteral("out/") + stemOf(source.name) + u'.' + batch.format);
        if (!QFileInfo::exists(made))
            return {{},
                    QStringLiteral("LibreOffice made no %1 (exit code %2): %3")
                        .arg(QFileInfo(made).fileName())
                        .arg(process.exitCode())
                        .arg(output)};
    }
    if (!QDir().rename(root.filePath(QStringLiteral("out")), target))
        return {{}, QStringLiteral("cannot move the converted documents to ") + target};
    return {target, {}};
}

} // namespace

// Takes the source's name without its last suffix, as stemOf gives it. It only builds the path and
// does not check that the file exists.
QString ConvertedDocuments::path(const QString& stem, const QString& format) const {
    return QDir(folder).filePath(stem + u'.' + format);
}

QByteArray flatSpreadsheet(const std::vector<FlatSheet>& sheets) {
    const auto escaped = [](const QString& text) { return text.toHtmlEscaped().toUtf8(); };
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
        "<office:body><office:spreadsheet>\n";
    for (const FlatSheet& sheet : sheets) {
        xml += "<table:table table:name=\"" + escaped(sheet.name) + "\">";
        for (const auto& row : sheet.rows) {
            xml += "<table:table-row>";
            for (const QString& cell : row) {
                bool number = false;
                // Decides the cell type: "1.5" becomes a float cell, while "1,5" does not parse
                // and becomes a string. Text that parses has no markup characters, so it is
                // written unescaped.
                cell.toDouble(&number);
                // An empty cell is still written, because position alone sets the column: in {"a",
                // "", "c"} the "c" has to land in the third.
                if (cell.isEmpty())
                    xml += "<table:table-cell/>";
                else if (number)
                    xml += "<table:table-cell office:value-type=\"float\" office:value=\"" +
                           cell.toUtf8() + "\"><text:p>" + cell.toUtf8() +
                           "</text:p></table:table-cell>";
                else
                    xml += "<table:table-cell office:value-type=\"string\"><text:p>" +
                           escaped(cell) + "</text:p></table:table-cell>";
            }
            xml += "</table:table-row>\n";
        }
        xml += "</table:table>\n";
    }
    return xml + "</office:spreadsheet></office:body></office:document>\n";
}

QString csvImportFilter() {
    // Separator ",", text delimiter '"', UTF-8 (76), from line 1, standard
    // column types, English (US) number and date reading, quoted fields not
    // forced to text, special numbers (dates, times) detected.
    return QStringLiteral("CSV:44,34,76,1,,1033,false,true");
}

ConvertedDocuments convertWithLibreOffice(const ConversionBatch& batch) {
    const QDir cache(QStringLiteral(KESTRANY_TEST_DOCUMENT_CACHE));
    if (!cache.mkpath(QStringLiteral(".")))
        return {{}, QStringLiteral("cannot make the document cache ") + cache.path()};
    const QString key = batchKey(batch);
    const QString target = cache.filePath(key);
    // Checked before soffice is looked up, so a filled cache works without LibreOffice installed.
    if (QFileInfo(target).isDir())
        return {target, {}};

    // One lock per key, so different batches can convert at the same time. It is held until this
    // function returns, after the rename.
    QLockFile lock(cache.filePath(key + QStringLiteral(".lock")));
    // At 360 s this is well above the 180 s a conversion may take, so a running one is not
    // mistaken for an abandoned lock.
    lock.setStaleLockTime(2 * kConversionTimeoutMs);
    // Short tries, so a waiting process takes the result as soon as the one
    // converting has moved it into place.
    QDeadlineTimer deadline(2 * kConversionTimeoutMs);
    while (!lock.tryLock(100)) {
        if (QFileInfo(target).isDir())
            return {target, {}};
        if (deadline.hasExpired())
            return {{}, QStringLiteral("another test process held the conversion lock too long")};
    }
    if (QFileInfo(target).isDir())
        return {target, {}}; // converted by the process that held the lock

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return {{},
                QStringLiteral("LibreOffice (soffice) is not installed, so the Word and Excel "
                               "documents of these tests can't be made; ./test installs it "
                               "(packages libreoffice-writer-nogui and libreoffice-calc-nogui)")};
    return runLibreOffice(batch, soffice, target);
}

} // namespace kestrany::testing
