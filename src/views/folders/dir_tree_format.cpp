/*
 * Turns an entry's raw size, time and file name into the short texts and the icon name shown for
 * it. The functions do not depend on each other, and only the icon table outlives a call.
 */
#include "views/folders/dir_tree_format.h"

#include <QHash>

namespace kestrany {

QString formatEntrySize(qint64 bytes) {
    constexpr qint64 kKilo = 1024;
    constexpr qint64 kMega = kKilo * 1024;
    constexpr qint64 kGiga = kMega * 1024;
    if (bytes < kKilo)
        return QString::number(bytes) + QLatin1Char('B');
    // Dividing as double keeps the fraction: 1536 bytes give "1.5KB". The unit is chosen from the
    // unrounded count, so a size just below the next limit can read "1024.0KB".
    const auto scaled = [bytes](qint64 unit, QLatin1StringView suffix) {
        return QString::number(double(bytes) / double(unit), 'f', 1) + suffix;
    };
    if (bytes < kMega)
        return scaled(kKilo, QLatin1StringView("KB"));
    if (bytes < kGiga)
        return scaled(kMega, QLatin1StringView("MB"));
    // The largest unit, so bigger sizes just grow in number: 2048 times kGiga reads "2048.0GB".
    return scaled(kGiga, QLatin1StringView("GB"));
}

QString formatEntryTime(const QDateTime& time) {
    if (!time.isValid())
        return {};
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString iconForFileName(const QString& name) {
    // Built on the first call and reused afterwards. Keys must be lower case, because the
    // extension is lower-cased before the lookup.
    static const QHash<QString, QString> icons = {
        {QStringLiteral("dart"), QStringLiteral("code")},
        {QStringLiteral("py"), QStringLiteral("code")},
        {QStringLiteral("js"), QStringLiteral("javascript")},
        {QStringLiteral("ts"), QStringLiteral("javascript")},
        {QStringLiteral("json"), QStringLiteral("data_object")},
        {QStringLiteral("yaml"), QStringLiteral("settings")},
        {QStringLiteral("yml"), QStringLiteral("settings")},
        {QStringLiteral("md"), QStringLiteral("article")},
        {QStringLiteral("png"), QStringLiteral("image")},
        {QStringLiteral("jpg"), QStringLiteral("image")},
        {QStringLiteral("jpeg"), QStringLiteral("image")},
        {QStringLiteral("gif"), QStringLiteral("image")},
        {QStringLiteral("svg"), QStringLiteral("image")},
        {QStringLiteral("pdf"), QStringLiteral("picture_as_pdf")},
        {QStringLiteral("html"), QStringLiteral("language")},
        {QStringLiteral("htm"), QStringLiteral("language")},
        {QStringLiteral("css"), QStringLiteral("style")},
        {QStringLiteral("sh"), QStringLiteral("terminal")},
        {QStringLiteral("bash"), QStringLiteral("terminal")},
    };
    // Only the last dot counts: "notes.v2.MD" gives "md", and so does a file named just ".md". A
    // name that ends in a dot has an empty extension, which is not in the table and gets the
    // generic icon.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return icons.value(extension, QStringLiteral("insert_drive_file_outlined"));
}

} // namespace kestrany
