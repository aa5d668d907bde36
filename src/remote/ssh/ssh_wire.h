#pragma once

// The SSH data types (RFC 4251 section 5) as a reader and a writer over byte
// strings. A reader that runs past its data throws SshFormatError("SSH packet
// truncated"); the transport and the layers above let it propagate.

#include "remote/core/known_hosts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrany {

class SshReader {
  public:
    explicit SshReader(QByteArray bytes) : bytes_(std::move(bytes)) {}

    quint8 readByte();
    quint32 readUint32();
    quint64 readUint64();
    bool readBool() { return readByte() != 0; }
    QByteArray readBytes(qint64 count);
    QByteArray readString();
    // readString decoded as strict UTF-8.
    QString readText();
    // The magnitude of a non-negative integer, big-endian, with the one sign
    // byte of a positive value whose top bit is set removed.
    QByteArray readMpint();
    QStringList readNameList();

    qint64 position() const { return position_; }
    qint64 remaining() const { return bytes_.size() - position_; }
    bool atEnd() const { return position_ >= bytes_.size(); }

  private:
    QByteArray bytes_;
    qint64 position_ = 0;
};

class SshWriter {
  public:
    SshWriter& writeByte(unsigned value);
    SshWriter& writeUint32(quint32 value);
    SshWriter& writeUint64(quint64 value);
    SshWriter& writeBool(bool value) { return writeByte(value ? 1 : 0); }
    SshWriter& writeRaw(const QByteArray& bytes);
    SshWriter& writeString(const QByteArray& bytes);
    SshWriter& writeText(const QString& text) { return writeString(text.toUtf8()); }
    SshWriter& writeNameList(const QStringList& names);
    // bytes: an unsigned big-endian magnitude, leading zeros allowed.
    SshWriter& writeMpint(const QByteArray& bytes);

    const QByteArray& toBytes() const { return buffer_; }
    QByteArray take() { return std::move(buffer_); }

  private:
    QByteArray buffer_;
};

// n bytes from the platform's secure random generator.
QByteArray randomBytes(qsizetype n);

// Overwrites the bytes in place (secrets: passwords, keys, shared secrets)
// with a store the compiler may not remove.
void wipe(QByteArray& bytes);
void wipe(QString& text);

// Big-endian helpers.
void putUint32(char* out, quint32 value);
quint32 getUint32(const char* in);

} // namespace kestrany
