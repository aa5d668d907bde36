/*
 * Copies selected members of a ZIP file into memory through libarchive, counting the inflated
 * bytes as they arrive. readZipMembers walks the headers in archive order, passes each regular
 * member's normalized name to the caller's filter and reads the accepted ones block by block,
 * against a limit per member and one for the sum. An unreadable file, a damaged archive or an
 * exceeded limit ends the whole call with OfficeFormatException, so the caller gets the complete
 * list or nothing.
 */
#include "office/zip_members.h"

#include "office/office_error.h"

#include <QFile>
#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace kestrany {

namespace {

// Lets unique_ptr free the libarchive handle on every way out of readZipMembers, the throws
// included.
struct ArchiveCloser {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

QString archiveError(struct archive* a) {
    // libarchive returns null when it has recorded no error text.
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

// Uses MiB only when the division is exact, so a message never rounds a limit: 268435456 gives
// "256 MiB", 1500000 gives "1500000 bytes".
QString mebibytes(qint64 bytes) {
    const qint64 mib = qint64(1024) * 1024;
    if (bytes % mib != 0)
        return QString::number(bytes) + QStringLiteral(" bytes");
    return QString::number(bytes / mib) + QStringLiteral(" MiB");
}

QString memberNameOf(struct archive_entry* entry) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    QString name =
        utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

} // namespace

QString normalizedMemberName(const QString& name) {
    QString normalized = name;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return normalized.toLower();
}

std::vector<ZipMember> readZipMembers(const QString& path,
                                      const std::function<bool(const QString&)>& wanted,
                                      const ZipLimits& limits) {
    // Opening the file with Qt first gives a missing or locked file its own message, apart from
    // "not a ZIP archive".
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        throw OfficeFormatException(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                                    probe.errorString());
    probe.close();

    std::unique_ptr<struct archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 64 * 1024) !=
        ARCHIVE_OK)
        throw OfficeFormatException(QStringLiteral("not a ZIP archive: ") + archiveError(a.get()));

    std::vector<ZipMember> members;
    qint64 total = 0;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // The libarchive codes below ARCHIVE_WARN are failures; an entry that only caused a
        // warning is still read.
        if (status < ARCHIVE_WARN)
            throw OfficeFormatException(QStringLiteral("not a readable ZIP archive: ") +
                                        archiveError(a.get()));
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        const QString name = memberNameOf(entry);
        if (!wanted(normalizedMemberName(name)))
            continue;

        ZipMember member{name, {}};
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0)
                throw OfficeFormatException(QStringLiteral("cannot read the member ") + name +
                                            QStringLiteral(": ") + archiveError(a.get()));
            // Checked before the append, so content never grows past the cap; a member of exactly
            // the cap passes.
            if (member.content.size() + n > limits.maxMemberBytes)
                throw OfficeFormatException(
                    QStringLiteral("the member ") + name + QStringLiteral(" is larger than ") +
                    mebibytes(limits.maxMemberBytes) + QStringLiteral(" when uncompressed"));
            // Members that the filter refused don't count towards the total.
            total += n;
            if (total > limits.maxTotalBytes)
                throw OfficeFormatException(QStringLiteral("the document is larger than ") +
                                            mebibytes(limits.maxTotalBytes) +
                                            QStringLiteral(" when uncompressed"));
            member.content.append(buffer, qsizetype(n));
        }
        members.push_back(std::move(member));
    }
    return members;
}

} // namespace kestrany
