#include "remote/core/known_hosts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace kestrany {

namespace {

// The few SSH wire types (RFC 4251 section 5) a host key blob is made of.
class WireReader {
  public:
    explicit WireReader(const QByteArray& bytes) : bytes_(bytes) {}

    quint32 readUint32() {
        const QByteArray b = readBytes(4);
        const auto* u = reinterpret_cast<const unsigned char*>(b.constData());
        return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
    }

    QByteArray readBytes(qint64 count) {
        if (count < 0 || count > bytes_.size() - position_)
            throw SshFormatError(QStringLiteral("SSH packet truncated"));
        const QByteArray result = bytes_.mid(position_, count);
        position_ += count;
        return result;
    }

    QByteArray readString() { return readBytes(readUint32()); }

    QString readText() {
        const QByteArray raw = readString();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(raw);
        if (decoder.hasError())
            throw SshFormatError(QStringLiteral("invalid UTF-8 in SSH string"));
        return text;
    }

    // An mpint is two's complement big-endian; a positive value whose top bit
    // is set carries one leading zero byte, which is dropped here.
    QByteArray readMpint() {
        QByteArray value = readString();
        if (!value.isEmpty() && value.at(0) == 0)
            value.remove(0, 1);
        return value;
    }

  private:
    QByteArray bytes_;
    qint64 position_ = 0;
};

// The magnitude as a big integer holds it: without leading zero bytes.
QByteArray withoutLeadingZeros(QByteArray magnitude) {
    qsizetype zeros = 0;
    while (zeros < magnitude.size() && magnitude.at(zeros) == 0)
        ++zeros;
    magnitude.remove(0, zeros);
    return magnitude;
}

QString hostPortKey(const QString& host, int port) {
    return host + u':' + QString::number(port);
}

QString homeFolder() {
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = qEnvironmentVariable("USERPROFILE");
    return home;
}

// Adds the entries of one known_hosts line; lines that are not plain
// ssh-ed25519 entries, or whose key does not parse, add nothing.
void addKnownHostsLine(const QString& rawLine, QHash<QString, QString>& entries) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(u'#'))
        return;
    const QStringList fields = line.split(whiteSpace, Qt::SkipEmptyParts);
    if (fields.size() < 3)
        return;
    if (fields[0].startsWith(u'|'))
        return; // hashed host list
    if (fields[1] != u"ssh-ed25519")
        return;
    const auto decoded = QByteArray::fromBase64Encoding(fields[2].toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return;
    QString fingerprint;
    try {
        fingerprint = hostKeyFingerprint(parseHostKeyBlob(*decoded));
    } catch (const SshFormatError&) {
        return;
    }
    // Patterns are taken literally: "*", "?" and "!" have no special meaning.
    for (const QString& pattern : fields[0].split(u',')) {
        const auto [host, port] = parseKnownHostPattern(pattern);
        entries.insert(hostPortKey(host, port), fingerprint);
    }
}

} // namespace

HostKey parseHostKeyBlob(const QByteArray& blob) {
    WireReader reader(blob);
    const QString type = reader.readText();
    HostKey key;
    key.blob = blob;
    if (type == u"ssh-ed25519") {
        const QByteArray publicKey = reader.readString();
        if (publicKey.size() != 32)
            throw SshFormatError(QStringLiteral("bad ed25519 host key length: ") +
                                 QString::number(publicKey.size()));
        key.ed25519 = publicKey;
        return key;
    }
    if (type == u"ssh-rsa") {
        const QByteArray exponent = reader.readMpint();
        const QByteArray modulus = reader.readMpint();
        key.rsaExponent = withoutLeadingZeros(exponent);
        key.rsaModulus = withoutLeadingZeros(modulus);
        return key;
    }
    throw SshFormatError(QStringLiteral("unsupported host-key type: ") + type);
}

QString hostKeyFingerprint(const HostKey& key) {
    const QByteArray digest = QCryptographicHash::hash(key.blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

void KnownHostStore::addKnownHosts(const QHash<QString, QString>& entries) {
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        entries_.insert(it.key(), it.value());
}

void KnownHostStore::checkHostKey(const QString& host, int port, const HostKey& key) {
    const QString fingerprint = hostKeyFingerprint(key);
    const QString hostPort = hostPortKey(host, port);
    const auto stored = entries_.constFind(hostPort);
    if (stored == entries_.constEnd()) {
        entries_.insert(hostPort, fingerprint); // trust on first use
        return;
    }
    if (*stored == fingerprint)
        return;
    throw SshException(SshErrorKind::hostKey, QStringLiteral("host key for ") + hostPort +
                                                  QStringLiteral(" has changed (expected ") +
                                                  *stored + QStringLiteral(", got ") + fingerprint +
                                                  QStringLiteral("); refusing to connect"));
}

QHash<QString, QString> readKnownHostsFile() {
    QHash<QString, QString> entries;
    const QString home = homeFolder();
    if (home.isEmpty())
        return entries;
    QFile file(home + QStringLiteral("/.ssh/known_hosts"));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return entries;
    // Decoded line by line: a line that is not UTF-8 ends the reading with the
    // entries gathered so far.
    for (const QByteArray& rawLine : content.split('\n')) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(rawLine);
        if (decoder.hasError())
            break;
        addKnownHostsLine(line, entries);
    }
    return entries;
}

std::pair<QString, int> parseKnownHostPattern(const QString& text) {
    const qsizetype close = text.indexOf(u']');
    if (text.startsWith(u'[') && close > 0) {
        const QString host = text.mid(1, close - 1);
        const QStringView after = QStringView(text).mid(close + 1);
        if (!after.startsWith(u':'))
            return {host, 22};
        bool ok = false;
        const int port = after.mid(1).toInt(&ok, 10);
        return {host, ok ? port : 22};
    }
    return {text, 22};
}

} // namespace kestrany
