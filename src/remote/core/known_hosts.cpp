/*
 * Parses SSH host key blobs, reads and extends known_hosts files, and decides whether the key a
 * server presents may be accepted. Keys are compared by fingerprint text, a hash of the whole
 * blob, so file lines and remembered keys can be checked alike. A store holds two sources: parsed
 * file lines in fileEntries_ and a "host:port" map in entries_, and verify consults both. The file
 * has to be loaded before checkHostKey runs, or its lines and revocations do not count. Trusting a
 * key changes memory alone; appendKnownHost is the separate step that writes it to disk.
 */
#include "remote/core/known_hosts.h"

#include "base/file_io.h"
#include "base/write_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QStringDecoder>

namespace kestrany {

namespace {

// The few SSH wire types (RFC 4251 section 5) a host key blob is made of.
class WireReader {
  public:
    explicit WireReader(const QByteArray& bytes) : bytes_(bytes) {}

    // Big-endian, so 00 00 00 0b gives 11. The bytes are read as unsigned because a plain char of
    // 0x80 or more could be sign-extended and spoil the higher bits.
    quint32 readUint32() {
        const QByteArray b = readBytes(4);
        const auto* u = reinterpret_cast<const unsigned char*>(b.constData());
        return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
    }

    QByteArray readBytes(qint64 count) {
        // Compares with the bytes left instead of adding count to position_, so a huge count
        // cannot overflow. position_ therefore never passes the end.
        if (count < 0 || count > bytes_.size() - position_)
            throw SshFormatError(QStringLiteral("SSH packet truncated"));
        const QByteArray result = bytes_.mid(position_, count);
        position_ += count;
        return result;
    }

    // The length prefix is widened to qint64, so even 4294967295 stays positive and fails the
    // bounds check instead of wrapping to a negative count.
    QByteArray readString() { return readBytes(readUint32()); }

    QString readText() {
        const QByteArray raw = readString();
        // Stateless makes a sequence cut off at the end an error. ConvertInitialBom keeps a
        // leading byte order mark in the text, so a type name preceded by one does not equal the
        // plain name.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        // Decoding happens on conversion to QString, so hasError has an answer only after this
        // assignment.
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
    // 00 00 01 becomes 01, and a magnitude of zeros alone becomes empty.
    qsizetype zeros = 0;
    while (zeros < magnitude.size() && magnitude.at(zeros) == 0)
        ++zeros;
    magnitude.remove(0, zeros);
    return magnitude;
}

// The host goes in exactly as given, so lookups in a map with these keys are case-sensitive.
QString hostPortKey(const QString& host, int port) {
    return host + u':' + QString::number(port);
}

// A HOME that is set but empty counts as missing. The result can be empty too, which callers must
// check before building a path.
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
    // A line that starts with a marker such as "@revoked" is dropped here, because its second
    // field is the host list.
    if (fields[1] != u"ssh-ed25519")
        return;
    // With this option a stray character makes the result false; by default it would be skipped
    // and a different key decoded.
    const auto decoded = QByteArray::fromBase64Encoding(fields[2].toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return;
    QString fingerprint;
    try {
        // Parsing serves as validation: a truncated blob or a wrong key length throws, and the
        // whole line is dropped before anything is inserted.
        fingerprint = hostKeyFingerprint(parseHostKeyBlob(*decoded));
    } catch (const SshFormatError&) {
        return;
    }
    // Patterns are taken literally: "*", "?" and "!" have no special meaning.
    for (const QString& pattern : fields[0].split(u',')) {
        const auto [host, port] = parseKnownHostPattern(pattern);
        // "a,[b]:2222" adds "a:22" and "b:2222" with the same fingerprint. A later line for the
        // same host and port replaces the earlier one.
        entries.insert(hostPortKey(host, port), fingerprint);
    }
}

} // namespace

// Reads the type name first, since it determines which fields follow. An ssh-ed25519 blob takes 51
// bytes: 4 + 11 for the name and 4 + 32 for the key.
HostKey parseHostKeyBlob(const QByteArray& blob) {
    WireReader reader(blob);
    const QString type = reader.readText();
    HostKey key;
    // Kept whole because the fingerprint is taken over these bytes, not over the parsed fields.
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
        // The exponent comes before the modulus in the blob; reading them the other way round
        // would swap the values without an error.
        const QByteArray exponent = reader.readMpint();
        const QByteArray modulus = reader.readMpint();
        key.rsaExponent = withoutLeadingZeros(exponent);
        key.rsaModulus = withoutLeadingZeros(modulus);
        return key;
    }
    throw SshFormatError(QStringLiteral("unsupported host-key type: ") + type);
}

// Uses the blob alone, so a HostKey with no parsed fields can be fingerprinted. The 32-byte digest
// gives 43 base64 characters once its one "=" is omitted.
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
    // verify throws for a revoked or changed key, so the policy below decides about unknown hosts
    // only.
    if (verify(host, port, key) == Verdict::known)
        return;
    if (policy_ == UnknownHostPolicy::refuse)
        throw SshException(
            SshErrorKind::hostKey,
            QStringLiteral("unknown host key for ") + hostPortKey(host, port) +
                QStringLiteral(" (") + hostKeyType(key) + u' ' + hostKeyFingerprint(key) +
                QStringLiteral("); add it to known_hosts or pass ") +
                QLatin1String(kAcceptNewHostKeyOption) + QStringLiteral(" to trust it"));
    trust(host, port, key); // trust on first use
}

void KnownHostStore::trust(const QString& host, int port, const HostKey& key) {
    // Replaces a key remembered earlier for the same host and port. File entries stay as they are
    // and still count in verify.
    entries_.insert(hostPortKey(host, port), hostKeyFingerprint(key));
}

void KnownHostStore::loadKnownHostsFile(const QString& path) {
    if (fileLoaded_)
        return;
    // Set before reading, so a missing file or an empty path also uses up the one load.
    fileLoaded_ = true;
    if (!path.isEmpty())
        addFileEntries(readKnownHostEntries(path));
}

void KnownHostStore::addFileEntries(const QList<KnownHostEntry>& entries) {
    fileEntries_ += entries;
}

// Gathers the fingerprints that name this host and port, then decides. With A and B on file, B is
// known, C throws with "expected A", and a host without entries is unknown.
KnownHostStore::Verdict KnownHostStore::verify(const QString& host, int port,
                                               const HostKey& key) const {
    const QString fingerprint = hostKeyFingerprint(key);
    const QString hostPort = hostPortKey(host, port);
    QStringList known;
    for (const KnownHostEntry& entry : fileEntries_) {
        if (!entry.matches(host, port))
            continue;
        // The loop goes through all file entries before anything is accepted, so a revocation wins
        // over a plain line or a remembered key with the same fingerprint. A revoked key other
        // than the presented one is not added to known, so it neither vouches for the host nor
        // causes a mismatch.
        if (entry.revoked) {
            if (entry.fingerprint == fingerprint)
                throw SshException(SshErrorKind::hostKey,
                                   QStringLiteral("the host key of ") + hostPort +
                                       QStringLiteral(" (") + fingerprint +
                                       QStringLiteral(") is revoked in known_hosts; refusing to "
                                                      "connect"));
            continue;
        }
        known.append(entry.fingerprint);
    }
    const auto stored = entries_.constFind(hostPort);
    // Put first so that the mismatch message names the remembered key as the expected one.
    if (stored != entries_.constEnd())
        known.prepend(*stored);
    if (known.isEmpty())
        return Verdict::unknown;
    if (known.contains(fingerprint))
        return Verdict::known;
    // Known under other keys only, whatever their type: a changed key.
    throw SshException(SshErrorKind::hostKey, QStringLiteral("host key for ") + hostPort +
                                                  QStringLiteral(" has changed (expected ") +
                                                  known.first() + QStringLiteral(", got ") +
                                                  fingerprint +
                                                  QStringLiteral("); refusing to connect"));
}

// Relies on a key from parseHostKeyBlob, which fills either the ed25519 or the RSA fields. A
// HostKey holding just a blob would be reported as ssh-rsa.
QString hostKeyType(const HostKey& key) {
    if (key.ed25519)
        return QStringLiteral("ssh-ed25519");
    return QStringLiteral("ssh-rsa");
}

namespace {

// The host name as known_hosts writes it for a port.
QString knownHostName(const QString& host, int port) {
    // Port 22 gives "host", port 2222 gives "[host]:2222".
    return port == 22 ? host : u'[' + host + QStringLiteral("]:") + QString::number(port);
}

// OpenSSH's pattern match: "*" any run, "?" any one character, case-insensitive.
bool globMatches(QStringView pattern, QStringView text) {
    // star is the position of the last "*" seen and mark the text position where its run currently
    // ends. With "*.b.c" against "a.b.b.c", the first try fails at the second "b"; the run then
    // grows until it covers "a.b" and the rest fits.
    qsizetype p = 0, t = 0, star = -1, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() &&
            (pattern[p] == u'?' || pattern[p].toLower() == text[t].toLower())) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            // Lets the last "*" take one more character and retries the pattern after it. Earlier
            // stars need no retry, as the last one can absorb whatever they would have.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty run. Anything else left over means the text was too short, as
    // with "ab?" against "ab".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool KnownHostEntry::matches(const QString& host, int port) const {
    const QString name = knownHostName(host, port);
    // A non-empty hash marks a hashed entry, whose patterns are not looked at. The name is hashed
    // as given, so case matters here, unlike in the pattern match.
    if (!hash.isEmpty()) {
        const QByteArray mac =
            QMessageAuthenticationCode::hash(name.toUtf8(), hashSalt, QCryptographicHash::Sha1);
        return mac == hash;
    }
    // A match is only noted, because a later "!" pattern can still exclude the host, as in
    // "*.example.org,!old.example.org". A list of negations alone matches nothing.
    bool matched = false;
    for (const QString& pattern : patterns) {
        if (pattern.startsWith(u'!')) {
            if (globMatches(QStringView(pattern).mid(1), name))
                return false; // a negated match excludes the host whatever else matches
        } else if (globMatches(pattern, name)) {
            matched = true;
        }
    }
    return matched;
}

QString defaultKnownHostsPath() {
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.ssh/known_hosts");
}

QList<KnownHostEntry> readKnownHostEntries(const QString& path) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QList<KnownHostEntry> entries;
    QFile file(path);
    // known_hosts files are small; a huge one is read up to a bound.
    constexpr qint64 kMaxBytes = 64 << 20;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // At most 64 MiB (67108864 bytes); entries beyond that are not seen.
    const QByteArray content = file.read(kMaxBytes);
    for (const QByteArray& rawLine : content.split('\n')) {
        // Invalid UTF-8 is replaced rather than refused, so one bad line does not stop the
        // reading. Trimming also removes the "\r" of Windows line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QStringList fields = line.split(whiteSpace, Qt::SkipEmptyParts);
        KnownHostEntry entry;
        if (fields.value(0).startsWith(u'@')) {
            // Taking the marker out moves the host list back to index 0, so the field count and
            // indexes below hold for marked and plain lines alike.
            const QString marker = fields.takeFirst();
            if (marker == u"@revoked")
                entry.revoked = true;
            else
                continue; // @cert-authority: certificates are not used
        }
        if (fields.size() < 3)
            continue;
        const auto decoded = QByteArray::fromBase64Encoding(
            fields[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            continue;
        // The key is fingerprinted from its blob whatever its type, so that a
        // host known under an ECDSA key alone still counts as known.
        entry.keyType = fields[1];
        entry.fingerprint = hostKeyFingerprint(HostKey{*decoded, {}, {}, {}});
        if (fields[0].startsWith(QLatin1String("|1|"))) {
            // "|1|salt|hash" splits into four parts, the first one empty.
            const QStringList parts = fields[0].split(u'|');
            if (parts.size() != 4)
                continue;
            entry.hashSalt = QByteArray::fromBase64(parts[2].toLatin1());
            entry.hash = QByteArray::fromBase64(parts[3].toLatin1());
            // An HMAC-SHA1 is 20 bytes long. The check also ensures that a hashed entry has a
            // non-empty hash, by which matches() recognises it.
            if (entry.hash.size() != 20)
                continue;
        } else {
            entry.patterns = fields[0].split(u',', Qt::SkipEmptyParts);
        }
        entries.append(entry);
    }
    return entries;
}

// Rebuilds the file as its old content plus one line. It does not look for an existing line for
// the host, and no store is updated.
bool appendKnownHost(const QString& path, const QString& host, int port, const HostKey& key) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    QDir folder = info.dir();
    if (!folder.exists()) {
        if (!folder.mkpath(QStringLiteral(".")))
            return false;
        // Applies to a folder just created; the permissions of an existing one are left alone.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
    }
    QByteArray content;
    if (info.exists()) {
        const std::optional<QByteArray> existing = readFileBytesOrNull(path);
        if (!existing)
            return false; // never replace a file that could not be read
        content = *existing;
        // Without this the new entry would run on from an unfinished last line and spoil both.
        if (!content.isEmpty() && !content.endsWith('\n'))
            content += '\n';
    }
    content += knownHostName(host, port).toUtf8() + ' ' + hostKeyType(key).toLatin1() + ' ' +
               key.blob.toBase64() + '\n';
    // The user's file is replaced whole and atomically, as every write of a user's file is.
    try {
        // Only UserFileWriteError becomes false; other exceptions reach the caller.
        WriteGuard::run([&] { writeUserBytesFile(path, content); });
    } catch (const UserFileWriteError&) {
        return false;
    }
    return true;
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
    // A read error discards everything, since the content may be cut off in the middle of a line.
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

// "[host]:2222" gives host and 2222. "[host]", and a port that is not a number, give 22. Text
// without a leading bracket is returned whole with port 22, so a bare "::1" is not split at its
// colons.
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
