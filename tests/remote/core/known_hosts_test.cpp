/*
 * Checks how SSH host keys are parsed, fingerprinted and remembered, and how a known_hosts file
 * feeds that memory. The helpers build key blobs in wire form; parseHostKeyBlob turns them into a
 * HostKey, and hostKeyFingerprint gives the text that KnownHostStore keeps under "host:port".
 * readKnownHostsFile returns a map of that same shape, so its result can go straight into
 * addKnownHosts. The file tests change HOME and USERPROFILE, which belong to the whole process,
 * and their fixture puts both back after each test.
 */
#include "remote/core/known_hosts.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kestrany;
using kestrany::testing::TempDir;

namespace {

// Encodes an SSH wire string: the length as four bytes, highest first, then the bytes themselves.
// "ssh-ed25519" has 11 characters, so it becomes 00 00 00 0B and the text.
QByteArray sshString(const QByteArray& bytes) {
    QByteArray out;
    const auto n = static_cast<quint32>(bytes.size());
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return out + bytes;
}

// With the default length this is 51 bytes: 4 + 11 for the type and 4 + 32 for the key. Different
// fill characters give different keys, and another length gives a blob that is well framed but has
// a bad key size.
QByteArray ed25519Blob(char fill, int length = 32) {
    return sshString("ssh-ed25519") + sshString(QByteArray(length, fill));
}

// The key bytes run from 0 to 31, so each differs from the others and a shifted or cut key would
// show. The fixed fingerprint in HostKeyFingerprintTest belongs to this blob.
QByteArray countingEd25519Blob() {
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    return sshString("ssh-ed25519") + sshString(key);
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QString fingerprintOf(const QByteArray& blob) {
    return hostKeyFingerprint(parseHostKeyBlob(blob));
}

// Returns the error message, or "(parsed)" if nothing was thrown, so a blob that is wrongly
// accepted shows up as an ordinary mismatch in the comparison.
QString formatErrorOf(const QByteArray& blob) {
    try {
        parseHostKeyBlob(blob);
    } catch (const SshFormatError& error) {
        return error.message();
    }
    return QStringLiteral("(parsed)");
}

TEST(ParseHostKeyBlobTest, Ed25519) {
    const QByteArray blob = countingEd25519Blob() + "trailing bytes are ignored";
    const HostKey key = parseHostKeyBlob(blob);
    // blob keeps the input whole, tail included, while ed25519 holds just the 32 key bytes. As the
    // fingerprint is made from a HostKey, it matters which of the two is used.
    EXPECT_EQ(key.blob, blob);
    ASSERT_TRUE(key.ed25519.has_value());
    EXPECT_EQ(key.ed25519->size(), 32);
    EXPECT_EQ(key.ed25519->at(31), char(31));
    EXPECT_FALSE(key.rsaModulus.has_value());
}

TEST(ParseHostKeyBlobTest, RsaMpintsLoseTheirSignByte) {
    // e = 65537; n has its top bit set, so the wire form carries a leading zero.
    const QByteArray modulus = QByteArray(1, char(0xC3)) + QByteArray(255, char(0x11));
    // The exponent comes before the modulus on the wire. Its length of 3 has to be spelled out,
    // since a QByteArray made from the bare literal would end at the zero byte.
    const QByteArray blob = sshString("ssh-rsa") + sshString(QByteArray("\x01\x00\x01", 3)) +
                            sshString(QByteArray(1, '\0') + modulus);
    const HostKey key = parseHostKeyBlob(blob);
    EXPECT_EQ(key.blob, blob);
    EXPECT_EQ(key.rsaExponent, QByteArray("\x01\x00\x01", 3));
    // The wire form has 257 bytes, the parsed modulus 256: the leading zero that only marks the
    // number as positive is dropped.
    EXPECT_EQ(key.rsaModulus, modulus);
    EXPECT_FALSE(key.ed25519.has_value());
}

TEST(ParseHostKeyBlobTest, FormatErrors) {
    // Most rows declare more bytes than follow. "type longer than the blob" announces 0x20 = 32
    // bytes but has 11. "key string cut short" keeps 30 of 51 bytes: 15 for the type, 4 for the
    // key length and 11 of the 32 key bytes. "huge length" announces 0xFFFFFFFF, which would turn
    // negative as a signed 32-bit number and slip past a careless bounds check.
    const struct {
        const char* name;
        QByteArray blob;
        const char* message;
    } cases[] = {
        {"31-byte ed25519 key", ed25519Blob('a', 31), "bad ed25519 host key length: 31"},
        {"33-byte ed25519 key", ed25519Blob('a', 33), "bad ed25519 host key length: 33"},
        {"unknown type", sshString("ecdsa-sha2-nistp256") + sshString("x"),
         "unsupported host-key type: ecdsa-sha2-nistp256"},
        {"empty blob", QByteArray(), "SSH packet truncated"},
        {"short length field", QByteArray("\0\0", 2), "SSH packet truncated"},
        {"type longer than the blob", QByteArray("\0\0\0\x20ssh-ed25519", 15),
         "SSH packet truncated"},
        {"key string cut short", ed25519Blob('a').left(30), "SSH packet truncated"},
        {"huge length", QByteArray("\xFF\xFF\xFF\xFF", 4), "SSH packet truncated"},
        {"rsa without modulus", sshString("ssh-rsa") + sshString("\x03"), "SSH packet truncated"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatErrorOf(c.blob), QString::fromLatin1(c.message)) << c.name;
    // C0 80 is not valid UTF-8. The test asks only that such a type name is refused, not for a
    // certain message.
    EXPECT_NE(formatErrorOf(sshString("ssh-\xC0\x80")), QStringLiteral("(parsed)"));
}

TEST(HostKeyFingerprintTest, Sha256Base64WithoutPadding) {
    const QString fingerprint = fingerprintOf(countingEd25519Blob());
    EXPECT_EQ(fingerprint, QStringLiteral("SHA256:ZkAslGjFiUHdGf/WUL8rQvkib4PTvQatUV0OUQSncCA"));
    // "SHA256:" has 7 characters. A 32-byte hash takes 44 in base64, the last of them a padding
    // sign, which is left off here: 43.
    EXPECT_EQ(fingerprint.size(), 7 + 43);
}

TEST(KnownHostStoreTest, TrustOnFirstUseThenRefuseAChangedKey) {
    KnownHostStore store;
    const HostKey first = parseHostKeyBlob(ed25519Blob('a'));
    const HostKey second = parseHostKeyBlob(ed25519Blob('b'));
    // checkHostKey returns nothing and refuses by throwing. The first key seen for a host and port
    // is accepted and remembered; the same key passes again below.
    store.checkHostKey(QStringLiteral("example"), 22, first);
    EXPECT_EQ(store.entries().value(QStringLiteral("example:22")), hostKeyFingerprint(first));
    store.checkHostKey(QStringLiteral("example"), 22, first);
    store.checkHostKey(QStringLiteral("example"), 2222, second); // another port, another entry
    store.checkHostKey(QStringLiteral("Example"), 22, second);   // no case folding
    // The entries are example:22, example:2222 and Example:22; the repeated check of the first key
    // added none.
    EXPECT_EQ(store.entries().size(), 3);
    try {
        store.checkHostKey(QStringLiteral("example"), 22, second);
        FAIL() << "a changed key was accepted";
    } catch (const SshException& error) {
        EXPECT_EQ(error.kind(), SshErrorKind::hostKey);
        EXPECT_EQ(error.message(),
                  QStringLiteral("host key for example:22 has changed (expected ") +
                      hostKeyFingerprint(first) + QStringLiteral(", got ") +
                      hostKeyFingerprint(second) + QStringLiteral("); refusing to connect"));
    }
    // The refused key did not replace the remembered one.
    EXPECT_EQ(store.entries().value(QStringLiteral("example:22")), hostKeyFingerprint(first));
}

TEST(KnownHostStoreTest, AddedEntriesReplaceExistingOnes) {
    KnownHostStore store;
    const HostKey key = parseHostKeyBlob(ed25519Blob('a'));
    store.checkHostKey(QStringLiteral("h"), 22, key);
    // The entry for h:22 takes the place of the one learned above, so the very key that was
    // accepted a moment ago is now refused.
    store.addKnownHosts({{QStringLiteral("h:22"), QStringLiteral("SHA256:other")},
                         {QStringLiteral("g:22"), hostKeyFingerprint(key)}});
    EXPECT_THROW(store.checkHostKey(QStringLiteral("h"), 22, key), SshException);
    EXPECT_NO_THROW(store.checkHostKey(QStringLiteral("g"), 22, key));
}

TEST(ParseKnownHostPatternTest, Table) {
    // A port counts only in the form "[host]:number"; a missing or unreadable one falls back to
    // 22. The brackets let a host hold colons itself, as in "[::1]:2200". Text with brackets that
    // do not pair up is taken whole as the host.
    const struct {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"example", "example", 22},
        {"[example]:2222", "example", 2222},
        {"[example]:x", "example", 22},
        {"[example]", "example", 22},
        {"[::1]:2200", "::1", 2200},
        {"[example", "[example", 22},
        {"]x[", "]x[", 22},
        {"*.example.org", "*.example.org", 22},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseKnownHostPattern(QString::fromLatin1(c.text)),
                  std::make_pair(QString::fromLatin1(c.host), c.port))
            << c.text;
}

// Points HOME (and USERPROFILE) at a scratch folder for one test.
class KnownHostsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both values are saved before either is changed. USERPROFILE is then removed so that the
        // scratch folder in HOME is the one place a home can be found.
        savedHome_ = saved("HOME");
        savedProfile_ = saved("USERPROFILE");
        qputenv("HOME", home_.path().toLocal8Bit());
        qunsetenv("USERPROFILE");
    }
    void TearDown() override {
        restore("HOME", savedHome_);
        restore("USERPROFILE", savedProfile_);
    }

    void writeKnownHosts(const QByteArray& content) const {
        home_.write(QStringLiteral(".ssh/known_hosts"), content);
    }

    TempDir home_;

  private:
    // Keeps a variable that is not set apart from one that is set but empty, which qgetenv alone
    // would not; restore() then unsets the first and writes the second back.
    static std::optional<QByteArray> saved(const char* name) {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    }
    static void restore(const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    std::optional<QByteArray> savedHome_;
    std::optional<QByteArray> savedProfile_;
};

TEST_F(KnownHostsFileTest, ReadsPlainEd25519EntriesOnly) {
    const QByteArray a = ed25519Blob('a');
    const QByteArray b = ed25519Blob('b');
    const QByteArray c = ed25519Blob('c');
    const QByteArray rsa = sshString("ssh-rsa") + sshString("\x03") + sshString("\x05");
    // The lines left out are the comment, the blank ones, the hashed host, the RSA key, the
    // @cert-authority marker, the line without a key, the broken base64 and, as %4, a key of 31
    // bytes. The others show a name list with a CRLF ending, extra blanks and tabs, and an
    // unreadable port that becomes 22. "replaced" is listed twice, and the later key, %5, wins.
    const QString text =
        QStringLiteral("# comment\n"
                       "\n"
                       "   \t  \n"
                       "plain ssh-ed25519 %1\n"
                       "[ported]:2222 ssh-ed25519 %1 comment words\n"
                       "[badport]:x ssh-ed25519 %1\n"
                       "one,two ssh-ed25519 %2\r\n"
                       "|1|c2FsdA==|aGFzaA== ssh-ed25519 %1\n"
                       "rsahost ssh-rsa %3\n"
                       "@cert-authority *.example ssh-ed25519 %1\n"
                       "short ssh-ed25519\n"
                       "badbase64 ssh-ed25519 !!!notbase64!!!\n"
                       "badkey ssh-ed25519 %4\n"
                       "  replaced\tssh-ed25519   %1  \n"
                       "replaced ssh-ed25519 %5\n")
            .arg(base64(a), base64(b), base64(rsa), base64(ed25519Blob('x', 31)), base64(c));
    writeKnownHosts(text.toUtf8());

    const QHash<QString, QString> entries = readKnownHostsFile();
    const QHash<QString, QString> expected{
        {QStringLiteral("plain:22"), fingerprintOf(a)},
        {QStringLiteral("ported:2222"), fingerprintOf(a)},
        {QStringLiteral("badport:22"), fingerprintOf(a)},
        {QStringLiteral("one:22"), fingerprintOf(b)},
        {QStringLiteral("two:22"), fingerprintOf(b)},
        {QStringLiteral("replaced:22"), fingerprintOf(c)},
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(KnownHostsFileTest, TheStoreUsesTheEntries) {
    const QByteArray listed = ed25519Blob('a');
    writeKnownHosts("host ssh-ed25519 " + listed.toBase64() + "\n");
    KnownHostStore store;
    store.addKnownHosts(readKnownHostsFile());
    EXPECT_NO_THROW(store.checkHostKey(QStringLiteral("host"), 22, parseHostKeyBlob(listed)));
    // With an empty store this key would be accepted as the first one seen. It is refused because
    // the entry from the file already stands for host:22.
    EXPECT_THROW(store.checkHostKey(QStringLiteral("host"), 22, parseHostKeyBlob(ed25519Blob('z'))),
                 SshException);
}

// The middle line holds C0 80, which is not valid UTF-8. Entries read before it are kept, but the
// sound line after it is not reached, so a host listed there counts as unknown.
TEST_F(KnownHostsFileTest, AMalformedLineEndsTheReading) {
    const QByteArray key = ed25519Blob('a').toBase64();
    writeKnownHosts("before ssh-ed25519 " + key + "\nbad\xC0\x80 ssh-ed25519 " + key +
                    "\nafter ssh-ed25519 " + key + "\n");
    const QHash<QString, QString> entries = readKnownHostsFile();
    EXPECT_EQ(entries.keys(), QStringList{QStringLiteral("before:22")});
}

TEST_F(KnownHostsFileTest, MissingFileOrHomeGivesNothing) {
    EXPECT_TRUE(readKnownHostsFile().isEmpty()); // no .ssh folder yet
    home_.mkdir(QStringLiteral(".ssh/known_hosts"));
    EXPECT_TRUE(readKnownHostsFile().isEmpty()); // a folder, not a file
    // SetUp has already removed USERPROFILE, so now there is no home folder at all. TearDown
    // restores both variables.
    qunsetenv("HOME");
    EXPECT_TRUE(readKnownHostsFile().isEmpty());
}

TEST_F(KnownHostsFileTest, UserProfileWhenHomeIsNotSet) {
    TempDir profile;
    profile.write(QStringLiteral(".ssh/known_hosts"),
                  "win ssh-ed25519 " + ed25519Blob('a').toBase64() + "\n");
    // SetUp has pointed HOME at home_, which has no known_hosts file here; the fallback to
    // USERPROFILE is tried with HOME gone.
    qunsetenv("HOME");
    qputenv("USERPROFILE", profile.path().toLocal8Bit());
    EXPECT_EQ(readKnownHostsFile().keys(), QStringList{QStringLiteral("win:22")});
}

} // namespace
