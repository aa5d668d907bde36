#include "model/app_settings.h"
#include "remote/ftp/ftp_client.h"
#include "remote/ftp/ftp_protocol.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

std::vector<FtpReply> readAllReplies(FtpReplyReader& reader) {
    std::vector<FtpReply> replies;
    while (reader.hasReply())
        replies.push_back(reader.takeReply());
    return replies;
}

TEST(FtpReplyReader, SingleAndMultiLineRepliesInOrder) {
    FtpReplyReader reader;
    // Split mid-line and mid-character: lines are only read once complete.
    const QByteArray text = "220 ready\r\n211-Features:\r\n MDTM\r\n211-not the end\r\n"
                            "2110 neither\r\n211 End\r\n213\r\nnoise\r\n257 \"/caf\xc3\xa9\"\n";
    for (qsizetype i = 0; i < text.size(); i += 5)
        reader.feed(text.mid(i, 5));
    const std::vector<FtpReply> replies = readAllReplies(reader);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0], (FtpReply{220, QStringLiteral("ready")}));
    EXPECT_EQ(replies[1], (FtpReply{211, QStringLiteral("Features:\n MDTM\n211-not the end\n"
                                                        "2110 neither\nEnd")}));
    EXPECT_EQ(replies[2], (FtpReply{213, QString()}));
    EXPECT_EQ(replies[3], (FtpReply{257, QStringLiteral("\"/caf\u00e9\"")}));
}

TEST(FtpReplyReader, MultiLineEndsOnlyWithItsOwnCode) {
    FtpReplyReader reader;
    reader.feed("230-Welcome\r\n220 other code\r\n230 done\r\n");
    const std::vector<FtpReply> replies = readAllReplies(reader);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 230);
    EXPECT_EQ(replies[0].text, QStringLiteral("Welcome\n220 other code\ndone"));
}

TEST(FtpReplyReader, OverlongLinesAndRepliesAreRefused) {
    FtpReplyReader withoutEnd;
    EXPECT_THROW(withoutEnd.feed(QByteArray(kFtpMaxReplyLine + 1, '9')), FtpException);
    FtpReplyReader complete;
    EXPECT_THROW(complete.feed("213 " + QByteArray(kFtpMaxReplyLine, '9') + "\r\n"), FtpException);
    FtpReplyReader atLimit;
    EXPECT_NO_THROW(atLimit.feed(QByteArray(kFtpMaxReplyLine - 2, '9') + "\r\n"));

    FtpReplyReader endless;
    endless.feed("211-start\r\n");
    QByteArray lines;
    for (int i = 0; i < kFtpMaxReplyLines; ++i)
        lines += " line\r\n";
    EXPECT_THROW(endless.feed(lines), FtpException);
}

TEST(FtpPassiveReplies, PortsAreRead) {
    struct Case {
        const char* text;
        std::optional<int> epsv;
        std::optional<int> pasv;
    };
    const Case cases[] = {
        {"Entering Extended Passive Mode (|||6446|)", 6446, std::nullopt},
        {"Entering Extended Passive Mode (||6446)", std::nullopt, std::nullopt},
        {"Entering Extended Passive Mode (|||x|)", std::nullopt, std::nullopt},
        {"Entering Passive Mode (10,0,0,9,25,44).", std::nullopt, 25 * 256 + 44},
        {"Entering Passive Mode 127,0,0,1,4,1", std::nullopt, 4 * 256 + 1},
        {"Entering Passive Mode (127,0,0,1,4)", std::nullopt, std::nullopt},
        {"Entering Passive Mode (127,0,0,1,300,1)", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseEpsvPort(QString::fromLatin1(c.text)), c.epsv) << c.text;
        EXPECT_EQ(parsePasvPort(QString::fromLatin1(c.text)), c.pasv) << c.text;
    }
}

TEST(FtpTimestamp, FourteenDigitsInUtc) {
    const QDateTime expected(QDate(2024, 1, 31), QTime(23, 59, 59), QTimeZone::utc());
    EXPECT_EQ(parseFtpTimestamp(QStringLiteral("20240131235959")), expected);
    EXPECT_EQ(parseFtpTimestamp(QStringLiteral("20240131235959.123")), expected);
    EXPECT_EQ(parseFtpTimestamp(QStringLiteral("2024013123595")), std::nullopt);
    EXPECT_EQ(parseFtpTimestamp(QStringLiteral("2024013123595x")), std::nullopt);
    EXPECT_EQ(parseFtpTimestamp(QStringLiteral("20241331235959")), std::nullopt);
    EXPECT_EQ(parseFtpTimestamp(std::nullopt), std::nullopt);
}

TEST(FtpListing, MlsdFactsTypesAndNames) {
    const QString text = QStringLiteral("type=cdir;modify=20240102030405; .\r\n"
                                        "type=pdir; ..\r\n"
                                        "type=file;size=42;modify=20240102030405; a b.txt\r\n"
                                        "Type=DIR;Modify=20240102030405; img\r\n"
                                        "type=file;size=big; odd\n"
                                        "nospace\r\n"
                                        "type=OS.unix=symlink;size=7; link\r\n");
    const std::vector<FtpListEntry> entries = parseMlsdListing(text);
    ASSERT_EQ(entries.size(), 4u);
    const QDateTime moment(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    EXPECT_EQ(entries[0], (FtpListEntry{QStringLiteral("a b.txt"), false, 42, moment}));
    EXPECT_EQ(entries[1], (FtpListEntry{QStringLiteral("img"), true, std::nullopt, moment}));
    EXPECT_EQ(entries[2], (FtpListEntry{QStringLiteral("odd"), false, std::nullopt, std::nullopt}));
    EXPECT_EQ(entries[3], (FtpListEntry{QStringLiteral("link"), false, 7, std::nullopt}));
}

TEST(FtpListing, UnixAndDosLines) {
    const QString text =
        QStringLiteral("total 12\r\n"
                       "drwxr-xr-x   2 ftp ftp 4096 Jan  2 03:04 sub\r\n"
                       "-rw-r--r--   1 ftp ftp   42 Jan  2 03:04 two  spaces.txt\r\n"
                       "lrwxrwxrwx   1 ftp ftp    7 Jan  2 03:04 link -> target\r\n"
                       "drwxr-xr-x   2 ftp ftp 4096 Jan  2 03:04 .\r\n"
                       "-rw-r--r--   1 ftp ftp   42 Jan  2 short\r\n"
                       "crw-r--r--   1 ftp ftp 1, 3 Jan  2 03:04 device\r\n"
                       "01-02-24  03:04PM       <DIR>          Program Files\r\n"
                       "01-02-24  11:00AM                 1234 report 1.doc\r\n");
    const std::vector<FtpListEntry> entries = parseUnixListing(text);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], (FtpListEntry{QStringLiteral("sub"), true, std::nullopt, std::nullopt}));
    EXPECT_EQ(entries[1],
              (FtpListEntry{QStringLiteral("two spaces.txt"), false, 42, std::nullopt}));
    EXPECT_EQ(entries[2], (FtpListEntry{QStringLiteral("link"), false, 7, std::nullopt}));
    EXPECT_EQ(entries[3],
              (FtpListEntry{QStringLiteral("Program Files"), true, std::nullopt, std::nullopt}));
    EXPECT_EQ(entries[4],
              (FtpListEntry{QStringLiteral("report 1.doc"), false, 1234, std::nullopt}));
}

TEST(FtpChildLocation, UserAlwaysPortOnlyWhenNotDefault) {
    FtpLocation root;
    root.host = QStringLiteral("host");
    root.path = QStringLiteral("/");
    EXPECT_EQ(ftpChildLocation(root, QStringLiteral("docs"), true),
              QStringLiteral("ftp://anonymous@host/docs/"));
    EXPECT_EQ(ftpChildLocation(root, QStringLiteral("a.txt"), false),
              QStringLiteral("ftp://anonymous@host/a.txt"));
    root.port = 2121;
    root.path = QStringLiteral("/pub");
    EXPECT_EQ(ftpChildLocation(root, QStringLiteral("a.txt"), false),
              QStringLiteral("ftp://anonymous@host:2121/pub/a.txt"));
    FtpLocation secure;
    secure.isFtps = true;
    secure.port = 990;
    secure.user = QStringLiteral("bob");
    secure.host = QStringLiteral("h");
    secure.path = QStringLiteral("/x/");
    EXPECT_EQ(ftpChildLocation(secure, QStringLiteral("y"), false),
              QStringLiteral("ftps://bob@h/x/y"));
    secure.port = 21;
    EXPECT_EQ(ftpChildLocation(secure, QStringLiteral("y"), false),
              QStringLiteral("ftps://bob@h:21/x/y"));
}

FtpLocation locationOf(const char* text) {
    return std::get<FtpLocation>(*parseRemoteLocation(QString::fromUtf8(text)));
}

TEST(FtpLoginPair, CredentialLocationAndAnonymous) {
    const QString anon = QStringLiteral("guest@");
    const FtpLogin anonymous = ftpLoginPair(locationOf("ftp://h/a"), NoneCredential{}, anon);
    EXPECT_EQ(anonymous.user, QStringLiteral("anonymous"));
    EXPECT_EQ(anonymous.password, anon);

    const FtpLogin inText =
        ftpLoginPair(locationOf("ftp://bob:p%40ss@h/a"), NoneCredential{}, anon);
    EXPECT_EQ(inText.user, QStringLiteral("bob"));
    EXPECT_EQ(inText.password, QStringLiteral("p@ss"));

    const FtpLogin given = ftpLoginPair(locationOf("ftp://bob@h/a"),
                                        FtpCredential{QString(), QStringLiteral("pw")}, anon);
    EXPECT_EQ(given.user, QStringLiteral("bob"));
    EXPECT_EQ(given.password, QStringLiteral("pw"));
    const FtpLogin named =
        ftpLoginPair(locationOf("ftp://bob@h/a"),
                     FtpCredential{QStringLiteral("carol"), QStringLiteral("pw")}, anon);
    EXPECT_EQ(named.user, QStringLiteral("carol"));

    try {
        ftpLoginPair(locationOf("ftp://h/a"), BearerCredential{QStringLiteral("t")}, anon);
        FAIL() << "a bearer credential was taken";
    } catch (const RemoteFetchException& e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized);
    }
}

TEST(FtpLoginPair, LineBreaksAndNulAreRefused) {
    const QString anon = QStringLiteral("guest@");
    const QString bad[] = {QStringLiteral("a\r\nDELE x"), QStringLiteral("a\nb"),
                           QStringLiteral("a\rb"), QStringLiteral("a") + QChar(0)};
    for (const QString& text : bad) {
        EXPECT_THROW(
            ftpLoginPair(locationOf("ftp://h/a"), FtpCredential{text, QStringLiteral("p")}, anon),
            RemoteFetchException);
        EXPECT_THROW(
            ftpLoginPair(locationOf("ftp://h/a"), FtpCredential{QStringLiteral("u"), text}, anon),
            RemoteFetchException);
        FtpLocation path = locationOf("ftp://h/a");
        path.path = u'/' + text;
        EXPECT_THROW(ftpLoginPair(path, NoneCredential{}, anon), RemoteFetchException);
    }
    // Percent-encoded line breaks in the location's user part are decoded first.
    EXPECT_THROW(ftpLoginPair(locationOf("ftp://bob:x%0D%0ADELE%20y@h/a"), NoneCredential{}, anon),
                 RemoteFetchException);
    EXPECT_NO_THROW(ftpLoginPair(locationOf("ftp://bob:x%20y@h/a"), NoneCredential{}, anon));
}

TEST(FtpErrors, MappedKindsAndCancel) {
    const std::pair<FtpErrorKind, RemoteFetchErrorKind> table[] = {
        {FtpErrorKind::connection, RemoteFetchErrorKind::connectionRefused},
        {FtpErrorKind::auth, RemoteFetchErrorKind::unauthorized},
        {FtpErrorKind::notFound, RemoteFetchErrorKind::notFound},
        {FtpErrorKind::timeout, RemoteFetchErrorKind::timeout},
        {FtpErrorKind::protocol, RemoteFetchErrorKind::unknown},
        {FtpErrorKind::isDirectory, RemoteFetchErrorKind::isDirectory},
    };
    for (const auto& [from, to] : table) {
        const RemoteFetchException mapped =
            mapFtpError(FtpException(from, QStringLiteral("m")), false);
        EXPECT_EQ(mapped.kind(), to);
        EXPECT_EQ(mapped.message(), QStringLiteral("m"));
        EXPECT_EQ(mapFtpError(FtpException(from, QStringLiteral("m")), true).kind(),
                  RemoteFetchErrorKind::cancelled);
    }
    EXPECT_EQ(FtpException(FtpErrorKind::notFound, QStringLiteral("x")).toString(),
              QStringLiteral("FtpException(FtpErrorKind.notFound, x)"));
}

TEST(FtpAnonymousPassword, TheSettingStartsFromTheClientsDefault) {
    // The preference replaces the client's built-in value without changing it.
    EXPECT_STREQ(kDefaultFtpAnonymousPasswordSetting, kDefaultFtpAnonymousPassword);
    EXPECT_TRUE(QString::fromLatin1(kDefaultFtpAnonymousPassword).endsWith(u'@'));
}

} // namespace
} // namespace kestrany
