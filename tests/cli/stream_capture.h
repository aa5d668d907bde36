#pragma once

// What a writer leaves on a QTextStream: the bytes a device (stdout) receives.

#include <QBuffer>
#include <QByteArray>
#include <QTextStream>

namespace kestrany::cli {

template <typename Write> QByteArray writtenToDevice(Write write) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QTextStream out(&buffer);
    write(out);
    out.flush();
    return bytes;
}

} // namespace kestrany::cli
