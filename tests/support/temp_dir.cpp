/*
 * Gives tests a scratch folder and raw file access; a folder or fixture that cannot be created
 * throws, so a test does not run on with missing input.
 */
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace kestrany::testing {

// QTemporaryDir replaces the X's with random characters and removes the folder when destroyed.
TempDir::TempDir() : dir_(QDir::tempPath() + QStringLiteral("/kestrany_test_XXXXXX")) {
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

QString TempDir::write(const QString& relative, const QByteArray& bytes) const {
    const QString full = dir_.filePath(relative);
    // For "a/b.txt" this creates "a", since opening a file does not create folders.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write fixture " + full.toStdString());
    file.write(bytes);
    return full;
}

QString TempDir::mkdir(const QString& relative) const {
    const QString full = dir_.filePath(relative);
    QDir().mkpath(full);
    return full;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace kestrany::testing
