/*
 * Carries a start's request to an already running window over loopback TCP, and holds both ends of
 * that exchange. The handing side reads the port and token from the port file, builds a JSON line
 * around that token, connects and sends; an open request ends there, while a merge keeps the
 * socket until an answer line arrives. The listening side uses the parser, token, port file and
 * answer functions, so each format written here must stay in step with its reader here.
 */
#include "launch/instance_handover.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrany {

namespace {

// Keeps two cases apart: a missing key gives an empty string, a value of another type (a number,
// null) gives nothing. Trimming comes last, so a value of blanks also ends up empty.
std::optional<QString> trimmedText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return QString();
    if (!value.isString())
        return std::nullopt;
    return value.toString().trimmed();
}

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a guess was right.
bool sameToken(const QByteArray& a, const QByteArray& b) {
    // An empty token matches nothing, not even another empty one, so a listener without a token
    // obeys no request.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    unsigned char diff = 0;
    // Each differing byte leaves at least one bit set in diff and later bytes cannot clear it, so
    // diff is 0 only when all bytes agree.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<QByteArray> readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The cap bounds the read whatever the file holds. The expected content is far shorter: at
    // most 5 port digits, a line feed and 64 hex digits, 70 bytes.
    return file.read(4096);
}

// Connects within the time-out and sends the line; the socket stays open for
// the answer. -1 when not delivered.
int connectAndSend(int port, const QByteArray& line) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Non-blocking only for the connect, so that poll can bound the wait; the saved flags are put
    // back afterwards because the send and receive loops rely on blocking calls.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool connected = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // A writable socket only means the attempt has ended, and a refused connection also wakes
        // poll. SO_ERROR tells the two apart: 0 is connected, anything else is the reason for the
        // failure.
        connected = ::poll(&waiting, 1, kHandoverConnectTimeoutMs) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    qsizetype sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
        // SIGPIPE would by default end this process.
        const ssize_t n =
            ::send(fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        // send may take only part of the line, so the next round continues from the first unsent
        // byte.
        sent += n;
    }
    // From here the caller owns the descriptor and must close it; on the failure paths it is
    // already closed.
    return fd;
}

// The first answer line, or nothing when the window closed the connection.
std::optional<QByteArray> readAnswer(int fd) {
    QByteArray answer;
    char chunk[256];
    // The request limit bounds the answer too: once 64 KiB have arrived without a line feed, the
    // loop ends with nothing. The wait itself has no time limit, since a merge lasts as long as
    // the user needs.
    while (answer.size() < kMaxRequestLineBytes) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A close or an error before the line feed drops what has arrived, so half an answer is
        // never taken for a whole one.
        if (n <= 0)
            return std::nullopt;
        answer.append(chunk, n);
        if (const qsizetype end = answer.indexOf('\n'); end >= 0)
            return answer.left(end);
    }
    return std::nullopt;
}

} // namespace

// The token is checked before the action is looked at, so a request with a wrong token is dropped
// whatever it asks for.
std::optional<InstanceRequest> parseInstanceMessage(const QByteArray& line,
                                                    const QByteArray& token) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue given = object.value(QLatin1String("token"));
    if (!given.isString() || !sameToken(given.toString().toUtf8(), token))
        return std::nullopt;

    // A missing or non-text action becomes an empty string here, matches neither name and falls
    // through to the final rejection.
    const QString action = object.value(QLatin1String("action")).toString();
    if (action == QLatin1String("open")) {
        const auto left = trimmedText(object, "left");
        const auto right = trimmedText(object, "right");
        // Tests both failures of trimmedText: absent optionals for wrong types, empty strings for
        // missing or blank paths.
        if (!left || !right || left->isEmpty() || right->isEmpty())
            return std::nullopt;
        return OpenRequest{*left, *right};
    }
    if (action == QLatin1String("merge")) {
        const auto base = trimmedText(object, "base");
        const auto left = trimmedText(object, "left");
        const auto right = trimmedText(object, "right");
        const auto output = trimmedText(object, "output");
        if (!base || !left || !right || !output || base->isEmpty() || left->isEmpty() ||
            right->isEmpty() || output->isEmpty())
            return std::nullopt;
        // The fields are filled by position in the struct's order, right before output, whereas
        // mergeRequestLine takes output before right. All are strings, so the compiler would not
        // notice a swap.
        return MergeHandover{*base, *left, *right, *output};
    }
    return std::nullopt;
}

QByteArray mergeRequestLine(const QString& base, const QString& left, const QString& output,
                            const QString& right, const QByteArray& token) {
    // Written by hand to keep the documented key order.
    const auto text = [](const QString& value) {
        // Wrapping the value in an array lets Qt do the quoting and escaping; cutting off the
        // brackets leaves the bare literal, so ["/a"] becomes "/a" with its quotes.
        return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    };
    return "{\"action\":\"merge\",\"base\":" + text(base) + ",\"left\":" + text(left) +
           ",\"right\":" + text(right) + ",\"output\":" + text(output) +
           ",\"token\":" + text(QString::fromLatin1(token)) + "}\n";
}

QByteArray openRequestLine(const QString& left, const QString& right, const QByteArray& token) {
    // QJsonObject writes its keys sorted, which for action, left, right, token is already the
    // documented order. For a merge it would put output before right.
    QJsonObject object;
    object.insert(QLatin1String("action"), QLatin1String("open"));
    object.insert(QLatin1String("left"), left);
    object.insert(QLatin1String("right"), right);
    object.insert(QLatin1String("token"), QString::fromLatin1(token));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray newInstanceToken() {
    // Eight 32-bit words are 32 random bytes, which toHex turns into 64 characters. Hex digits
    // hold no line feed or blank, so the token survives the splitting and trimming of the port
    // file.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

QByteArray portFileContent(quint16 port, const QByteArray& token) {
    return QByteArray::number(port) + '\n' + token;
}

// The line feed is what readAnswer waits for, and "saved" is the only result the handing start
// counts as success.
QByteArray mergeAnswerLine(bool saved) {
    return saved ? QByteArrayLiteral("{\"result\":\"saved\"}\n")
                 : QByteArrayLiteral("{\"result\":\"discarded\"}\n");
}

namespace {

struct Endpoint {
    int port = 0;
    QByteArray token;
};

// The port and token a running window published, or nothing.
std::optional<Endpoint> readEndpoint(const QString& folder) {
    const std::optional<QByteArray> content =
        readSmallFile(folder + QLatin1Char('/') + QLatin1String(kPortFileName));
    if (!content)
        return std::nullopt;
    // value() gives an empty array for a line that is not there, so an empty or one-line file
    // fails the check below instead of reading out of range.
    const QList<QByteArray> lines = content->split('\n');
    bool ok = false;
    const int port = lines.value(0).trimmed().toInt(&ok);
    const QByteArray token = lines.value(1).trimmed();
    if (!ok || port <= 0 || port > 65535 || token.isEmpty())
        return std::nullopt;
    return Endpoint{port, token};
}

} // namespace

bool handOpenToRunningInstance(const QString& left, const QString& right, const QString& folder) {
    const std::optional<Endpoint> endpoint = readEndpoint(folder);
    if (!endpoint)
        return false;
    // True means the whole line was handed to the socket. No answer is read, so whether the window
    // accepted the request stays unknown here.
    const int fd = connectAndSend(endpoint->port, openRequestLine(left, right, endpoint->token));
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

HandoverOutcome handMergeToRunningInstance(const QString& base, const QString& left,
                                           const QString& output, const QString& right,
                                           const QString& folder) {
    const std::optional<Endpoint> endpoint = readEndpoint(folder);
    if (!endpoint)
        return HandoverOutcome::notDelivered;
    const int fd = connectAndSend(endpoint->port,
                                  mergeRequestLine(base, left, output, right, endpoint->token));
    if (fd < 0)
        return HandoverOutcome::notDelivered;
    // Once the line is sent, each failure counts as notSaved and not as notDelivered, so this
    // start does not open a second window for a merge the first may have taken.
    const std::optional<QByteArray> answer = readAnswer(fd);
    ::close(fd);
    if (!answer)
        return HandoverOutcome::notSaved;
    // An answer that is not valid JSON yields an empty object, whose missing result compares
    // unequal to "saved" and so gives notSaved.
    const QJsonObject object = QJsonDocument::fromJson(*answer).object();
    return object.value(QLatin1String("result")).toString() == QLatin1String("saved")
               ? HandoverOutcome::saved
               : HandoverOutcome::notSaved;
}

} // namespace kestrany
