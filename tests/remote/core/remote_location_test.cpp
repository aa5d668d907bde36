#include "remote/core/remote_location.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace kestrany;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

SftpLocation sftp(const char* user, const char* host, const char* path, int port,
                  const char* text) {
    return SftpLocation{s(user), s(host), s(path), port, s(text)};
}

FtpLocation ftp(const char* user, const char* host, const char* path, int port, bool isFtps,
                const char* text) {
    FtpLocation location;
    location.user = s(user);
    location.host = s(host);
    location.path = s(path);
    location.port = port;
    location.isFtps = isFtps;
    location.text = s(text);
    return location;
}

TEST(IsRemoteLocationTest, Table) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"https://host/a.txt", true},
        {"  HTTP://host/a.txt  ", true},
        {"scp://alice@host/x", true},
        {"S3://bucket/key", true},
        {"az://c", true},
        {"gs://b/o", true},
        {"ftp://host", true},
        {"FTPS://host", true},
        {"alice@host:notes.txt", true},
        {"alice@[fe80::1]:/x", true},
        {"alice@host:", true},
        {"ssh://alice@host/x", false},
        {"file:///etc/hosts", false},
        {"sftp://host/x", false},
        {"C:\\dir\\file.txt", false},
        {"/home/alice/file", false},
        {"me@example.com", false},
        {"a b@host:x", false},
        {"dir/alice@host:x", false},
        {"alice@ho st:x", false},
        {"", false},
        {"   ", false},
        // Near misses of the cheap tests that run before the patterns.
        {"s3:/x", false},
        {"S3://", true},
        {"https://", true},
        {"ftps://x", true},
        {"xhttps://host", false},
        {"c:\\x", false},
        {"c://x", false},
        {"dir/https://host", false},
        {"a@b:", true},
        {"a@b:c@d:e", true},
        {"@host:x", false},
        {"alice@:x", false},
        {"alice:x@host", false},
        {"alice@host", false},
        {"alice@host/x:y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRemoteLocation(s(c.text)), c.expected) << c.text;
}

TEST(ParseRemoteLocationTest, Table) {
    const struct {
        const char* text;
        std::optional<RemoteLocation> expected;
    } cases[] = {
        {"  HTTPS://Host/a.txt ", HttpLocation{QUrl(s("HTTPS://Host/a.txt"))}},
        {"https:///x", std::nullopt},
        {"https://ho st/x", std::nullopt},
        {"scp://host/path", std::nullopt},
        {"scp://@host/p", sftp("", "host", "/p", 22, "scp://@host/p")},
        {"scp://alice@[fe80::1]:2222/srv/a.txt",
         sftp("alice", "fe80::1", "/srv/a.txt", 2222, "scp://alice@[fe80::1]:2222/srv/a.txt")},
        {"scp://alice@host:abc/x", sftp("alice", "host", "/x", 22, "scp://alice@host:abc/x")},
        {"scp://alice@host", sftp("alice", "host", "/", 22, "scp://alice@host")},
        {"scp://alice@[::1]rest", sftp("alice", "::1", "/rest", 22, "scp://alice@[::1]rest")},
        {"scp://alice@[::1", std::nullopt},
        {"scp://alice@:22/x", std::nullopt},
        {"scp://host/a@b", std::nullopt},
        {"alice@host:notes.txt", sftp("alice", "host", "notes.txt", 22, "alice@host:notes.txt")},
        {"alice@host:", sftp("alice", "host", "/", 22, "alice@host:")},
        {"alice@[::1]:/etc/hosts",
         sftp("alice", "::1", "/etc/hosts", 22, "alice@[::1]:/etc/hosts")},
        {"alice@[::1]/etc", std::nullopt},
        {"C:\\dir\\file.txt", std::nullopt},
        {"/home/alice/file", std::nullopt},
        {"s3://bucket", S3Location{s("bucket"), QString(), s("s3://bucket")}},
        {"s3://bucket/", S3Location{s("bucket"), QString(), s("s3://bucket/")}},
        {"s3://bucket/a/b.txt", S3Location{s("bucket"), s("a/b.txt"), s("s3://bucket/a/b.txt")}},
        {"s3:///key", std::nullopt},
        {"s3://", std::nullopt},
        {"az://c", AzureBlobLocation{s("c"), QString()}},
        {"az://c/dir/blob.bin", AzureBlobLocation{s("c"), s("dir/blob.bin")}},
        {"gs://b/o/p", GcsLocation{s("b"), s("o/p")}},
        {"ftp://host", ftp("anonymous", "host", "/", 21, false, "ftp://host")},
        {"ftps://bob@host:2121/in/x.csv",
         ftp("bob", "host", "/in/x.csv", 2121, true, "ftps://bob@host:2121/in/x.csv")},
        {"ftps://host/x", ftp("anonymous", "host", "/x", 990, true, "ftps://host/x")},
        {"ftp://@host/x", ftp("anonymous", "host", "/x", 21, false, "ftp://@host/x")},
        {"ftp://[::1]:2100/x", ftp("anonymous", "::1", "/x", 2100, false, "ftp://[::1]:2100/x")},
        // An "@" in the path does not make a user part.
        {"ftp://host/pub/icon@2x.png",
         ftp("anonymous", "host", "/pub/icon@2x.png", 21, false, "ftp://host/pub/icon@2x.png")},
        {"ftp://bob@host/a@b", ftp("bob", "host", "/a@b", 21, false, "ftp://bob@host/a@b")},
        {"ftp://", std::nullopt},
        {"ssh://alice@host/x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRemoteLocation(s(c.text)), c.expected) << c.text;
}

TEST(CredentialIdTest, Table) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {" HTTPS://Host/a.txt ", "https://host"},
        {"https://host:443/x", "https://host"},
        {"http://host:80/x", "http://host"},
        {"http://host:8080/x", "http://host:8080"},
        {"https://host:80/x", "https://host:80"},
        {"scp://alice@host/x", "sftp://alice@host"},
        {"scp://alice@host:2222/x", "sftp://alice@host:2222"},
        {"scp://alice@[fe80::1]:2222/x", "sftp://alice@[fe80::1]:2222"},
        {"alice@host:x", "sftp://alice@host"},
        {"s3://bucket/a/b", "s3://bucket"},
        {"az://container/blob", "az://container"},
        {"gs://bucket/o", "gs://bucket"},
        {"ftp://host", "ftp://anonymous@host"},
        {"ftp://bob@host:21/x", "ftp://bob@host"},
        {"ftps://bob@host:2121/in/x.csv", "ftps://bob@host:2121"},
        {"ftps://bob@host/x", "ftps://bob@host"},
        {"ftps://bob@host:21/x", "ftps://bob@host:21"},
        {"ftp://bob@host:990/x", "ftp://bob@host:990"},
        // A password typed into the address is no part of the key.
        {"ftp://bob:secret@host/x", "ftp://bob@host"},
        {"bob:secret@host:x", "sftp://bob@host"},
    };
    for (const auto& c : cases) {
        const std::optional<RemoteLocation> location = parseRemoteLocation(s(c.text));
        ASSERT_TRUE(location.has_value()) << c.text;
        EXPECT_EQ(credentialId(*location), s(c.expected)) << c.text;
    }
}

// One account on one host speaks several protocols; a password typed for one
// of them must not be offered to another, least of all to a plain-text one.
TEST(CredentialIdTest, EveryProtocolOfOneAccountHasItsOwnKey) {
    const QStringList ids = {
        credentialId(*parseRemoteLocation(s("scp://bob@h/a"))),
        credentialId(*parseRemoteLocation(s("ftp://bob@h/b"))),
        credentialId(*parseRemoteLocation(s("ftps://bob@h/b"))),
        credentialId(*parseRemoteLocation(s("http://h/b"))),
        credentialId(*parseRemoteLocation(s("https://h/b"))),
    };
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size())
        << ids.join(u' ').toStdString();
}

TEST(IsFolderPathTest, Table) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"s3://bucket", true},       {"s3://bucket/", true},    {"s3://bucket/dir/", true},
        {"s3://bucket/a", false},    {"ftp://host", true},      {"ftp://host/pub/", true},
        {"ftp://host/a.txt", false}, {"az://c", false},         {"gs://b", false},
        {"scp://u@h/dir/", false},   {"https://h/dir/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isFolderPath(*parseRemoteLocation(s(c.text))), c.expected) << c.text;
}

TEST(RedactRemoteTextTest, Table) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"ftp://bob:secret@host/x", "ftp://bob@host/x"},
        {"ftps://bob:secret@host:2121/x", "ftps://bob@host:2121/x"},
        {"scp://u:p@h/x", "scp://u@h/x"},
        {"https://u:p@h/x", "https://u@h/x"},
        {"https://h/x?sig=abc", "https://h/x"},
        {"https://h/x#frag", "https://h/x"},
        {"https://bucket.s3.amazonaws.com/k?X-Amz-Signature=abc&X-Amz-Credential=AKIA",
         "https://bucket.s3.amazonaws.com/k"},
        {"https://h?token=abc@def", "https://h"},
        {"https://u:p@ss@h/x?q=1", "https://u@h/x"},
        {"ftp://bob:p?ss@host/x", "ftp://bob@host/x"},
        {"u:p@h:/etc/hosts", "u@h:/etc/hosts"},
        {"alice@host:notes.txt", "alice@host:notes.txt"},
        {"  https://h/a.txt  ", "https://h/a.txt"},
        {"s3://bucket/key", "s3://bucket/key"},
        {"ftp://host/pub/icon@2x.png", "ftp://host/pub/icon@2x.png"},
        // Not remote: returned as given.
        {"/home/u:p@h/x?y", "/home/u:p@h/x?y"},
        {" ssh://u:p@h/x ", " ssh://u:p@h/x "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactRemoteText(s(c.text)), s(c.expected)) << c.text;
}

TEST(WithoutLocationPasswordTest, Table) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"ftp://bob:secret@host/x", "ftp://bob@host/x"},
        {"ftps://bob:secret@host:2121/x?y=1", "ftps://bob@host:2121/x?y=1"},
        {"scp://u:p@h/x", "scp://u@h/x"},
        {"https://u:p@h/x?sig=abc", "https://u@h/x?sig=abc"},
        {"https://u:p@ss@h/x", "https://u@h/x"},
        {"u:p@h:/etc/hosts", "u@h:/etc/hosts"},
        {"  ftp://bob:pw@h/x ", "  ftp://bob@h/x "},
        // Nothing to remove: the text stays exactly as typed.
        {"https://h/x?token=a:b@c", "https://h/x?token=a:b@c"},
        {"https://h?token=a:b@c", "https://h?token=a:b@c"},
        {"https://h:8443/x", "https://h:8443/x"},
        {"ftp://bob@host:21/a:b@c", "ftp://bob@host:21/a:b@c"},
        {"alice@host:notes:2.txt", "alice@host:notes:2.txt"},
        {"  https://h/a.txt  ", "  https://h/a.txt  "},
        {"/home/u:p@h/x", "/home/u:p@h/x"},
        {"ssh://u:p@h/x", "ssh://u:p@h/x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutLocationPassword(s(c.text)), s(c.expected)) << c.text;
}

} // namespace
