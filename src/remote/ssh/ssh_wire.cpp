/*
 * Encodes and decodes SSH's basic data types, and supplies random bytes and erasure of secrets.
 * Reads advance one position and check the remaining length first, with the composite types built
 * on readUint32() and readBytes(); writes append to one buffer and return the writer for chaining.
 */
#include "remote/ssh/ssh_wire.h"

#include <QStringDecoder>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace kestrany {

namespace {

[[noreturn]] void truncated() {
    throw SshFormatError(QStringLiteral("SSH packet truncated"));
}

} // namespace

void putUint32(char* out, quint32 value) {
    out[0] = char(value >> 24);
    out[1] = char(value >> 16);
    out[2] = char(value >> 8);
    out[3] = char(value);
}

quint32 getUint32(const char* in) {
    // Read as unsigned, since a signed char of 0x80 or more would be sign-extended and spoil the
    // higher bytes.
    const auto* u = reinterpret_cast<const unsigned char*>(in);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint8 SshReader::readByte() {
    if (remaining() < 1)
        truncated();
    return quint8(bytes_.at(position_++));
}

quint32 SshReader::readUint32() {
    if (remaining() < 4)
        truncated();
    const quint32 value = getUint32(bytes_.constData() + position_);
    position_ += 4;
    return value;
}

quint64 SshReader::readUint64() {
    // The high half gets its own statement because operand order within one expression is
    // unspecified, and the two reads must happen in sequence.
    const quint64 high = readUint32();
    return (high << 32) | readUint32();
}

QByteArray SshReader::readBytes(qint64 count) {
    // Checked before copying, so a huge length prefix throws instead of allocating. The 64-bit
    // count holds every 32-bit length without turning negative.
    if (count < 0 || count > remaining())
        truncated();
    QByteArray result = bytes_.mid(position_, count);
    position_ += count;
    return result;
}

QByteArray SshReader::readString() {
    return readBytes(readUint32());
}

QString SshReader::readText() {
    const QByteArray raw = readString();
    // Stateless makes a sequence cut off at the end an error instead of holding it back for more
    // input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(raw);
    if (decoder.hasError())
        throw SshFormatError(QStringLiteral("invalid UTF-8 in SSH string"));
    return text;
}

QByteArray SshReader::readMpint() {
    QByteArray value = readString();
    // 00 80 becomes 80; zero arrives as an empty string and stays empty.
    if (!value.isEmpty() && value.at(0) == 0)
        value.remove(0, 1);
    return value;
}

QStringList SshReader::readNameList() {
    const QString text = readText();
    // Splitting an empty text would give a list with one empty name.
    if (text.isEmpty())
        return {};
    return text.split(u',');
}

SshWriter& SshWriter::writeByte(unsigned value) {
    buffer_.append(char(value & 0xFF));
    return *this;
}

SshWriter& SshWriter::writeUint32(quint32 value) {
    char b[4];
    putUint32(b, value);
    buffer_.append(b, 4);
    return *this;
}

SshWriter& SshWriter::writeUint64(quint64 value) {
    writeUint32(quint32(value >> 32));
    return writeUint32(quint32(value));
}

SshWriter& SshWriter::writeRaw(const QByteArray& bytes) {
    buffer_.append(bytes);
    return *this;
}

SshWriter& SshWriter::writeString(const QByteArray& bytes) {
    writeUint32(quint32(bytes.size()));
    return writeRaw(bytes);
}

SshWriter& SshWriter::writeNameList(const QStringList& names) {
    return writeText(names.join(u','));
}

// Strips leading zeros, then adds one back if the top bit is set, as the value would otherwise
// read as negative. 00 00 80 is written as length 2 and 00 80, 00 7F as length 1 and 7F, and zero
// as length 0 alone.
SshWriter& SshWriter::writeMpint(const QByteArray& bytes) {
    qsizetype start = 0;
    while (start < bytes.size() && bytes.at(start) == 0)
        ++start;
    const qsizetype length = bytes.size() - start;
    if (length == 0)
        return writeUint32(0);
    if (quint8(bytes.at(start)) & 0x80) {
        writeUint32(quint32(length + 1));
        writeByte(0);
    } else {
        writeUint32(quint32(length));
    }
    buffer_.append(bytes.constData() + start, length);
    return *this;
}

QByteArray randomBytes(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    // The buffer starts uninitialized, so a failed generator must throw rather than return it.
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
        throw SshException(SshErrorKind::protocol,
                           QStringLiteral("the secure random generator failed"));
    return out;
}

void wipe(QByteArray& bytes) {
    // Only a buffer this object owns alone is overwritten: detaching a shared
    // one would wipe a fresh copy and leave the shared bytes as they are.
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    // Clearing happens either way, so the caller's object ends up empty even when the bytes were
    // shared.
    bytes.clear();
}

void wipe(QString& text) {
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace kestrany
