#pragma once

// How the folder tree writes an entry's size and time, and which icon a file
// name gets. Plain functions, so the tree's cells and tests share them.

#include <QDateTime>
#include <QString>

namespace kestrany {

// Below 1024: the count and "B" ("512B"); then one decimal and "KB", "MB" or
// "GB" at each power of 1024 ("1.5KB").
QString formatEntrySize(qint64 bytes);

// "yyyy-MM-dd HH:mm" in local time; an invalid time gives the empty text.
// Seconds are not shown, so times within one minute read the same.
QString formatEntryTime(const QDateTime& time);

// The Material icon of a file by its extension (the text after the last ".",
// lower-cased): code, javascript, data_object, settings, article, image,
// picture_as_pdf, language, style or terminal; the outlined generic file for
// anything else, a name without "." included.
QString iconForFileName(const QString& name);

} // namespace kestrany
