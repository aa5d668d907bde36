/*
 * Turns the text an FTP server sends into replies, data ports, times and folder entries, without
 * touching a socket. FtpReplyReader is the part with state: feed cuts bytes into lines, line
 * assembles them into replies, and takeReply hands those out in order of arrival. The parsers keep
 * nothing between calls. They answer unusable input with an empty optional or by skipping the
 * line, while a reply beyond the size limits throws a protocol FtpException.
 */
#include "remote/ftp/ftp_protocol.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace kestrany {

QString memberName(FtpErrorKind kind) {
    switch (kind) {
    case FtpErrorKind::connection:
        return QStringLiteral("connection");
    case FtpErrorKind::auth:
        return QStringLiteral("auth");
    case FtpErrorKind::notFound:
        return QStringLiteral("notFound");
    case FtpErrorKind::timeout:
        return QStringLiteral("timeout");
    case FtpErrorKind::protocol:
        return QStringLiteral("protocol");
    case FtpErrorKind::isDirectory:
        return QStringLiteral("isDirectory");
    }
    return {};
}

// what_ is built by toString, which reads the other two members, so kind_ and message_ have to be
// declared before it in the class.
FtpException::FtpException(FtpErrorKind kind, QString message)
    : kind_(kind), message_(std::move(message)), what_(toString().toStdString()) {}

QString FtpException::toString() const {
    return QStringLiteral("FtpException(FtpErrorKind.") + memberName(kind_) + QStringLiteral(", ") +
           message_ + u')';
}

namespace {

// Accepts ASCII digits only; QChar::isDigit would also take digits of other scripts.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool startsWithCode(const QString& line) {
    return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

// Trailing whitespace is cut but leading blanks stay, because an MLSD line without facts begins
// with the space that precedes its name.
QStringList nonEmptyLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines;
    for (const QString& raw : text.split(breaks)) {
        qsizetype end = raw.size();
        while (end > 0 && raw[end - 1].isSpace())
            --end;
        if (end > 0)
            lines.append(raw.left(end));
    }
    return lines;
}

// Text that is not a number, or is too large for qint64, gives no value, so an unknown size is not
// mistaken for 0.
std::optional<qint64> wholeNumber(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// Bytes may arrive cut at any point: complete lines are handed to line(), and the unfinished rest
// waits in partial_ for the next call. One call can therefore complete no reply or several.
void FtpReplyReader::feed(const QByteArray& bytes) {
    partial_.append(bytes);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = partial_.indexOf('\n', start);
        if (end < 0)
            break;
        qsizetype lineEnd = end;
        if (lineEnd > start && partial_[lineEnd - 1] == '\r')
            --lineEnd;
        if (lineEnd - start > kFtpMaxReplyLine)
            throw FtpException(FtpErrorKind::protocol, QStringLiteral("Reply line too long"));
        // Lines are decoded whole, so that a character split across two
        // reads is never broken; malformed bytes become U+FFFD.
        line(QString::fromUtf8(partial_.constData() + start, lineEnd - start));
        start = end + 1;
    }
    partial_.remove(0, start);
    // The unfinished rest is limited too, otherwise a server that never sends a line break could
    // make the buffer grow without end.
    if (partial_.size() > kFtpMaxReplyLine)
        throw FtpException(FtpErrorKind::protocol, QStringLiteral("Reply line too long"));
}

// The caller must know that a reply is waiting, since front() on an empty queue is undefined.
FtpReply FtpReplyReader::takeReply() {
    FtpReply reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
}

void FtpReplyReader::line(const QString& text) {
    // Inside a multi-line reply, only the opening code followed by a space ends it. "230-Welcome",
    // "220 files", "230 Done" become one reply with code 230 and the three texts joined by line
    // breaks, the middle line kept whole.
    if (multiCode_) {
        const QString code = QString::number(*multiCode_);
        if (text.size() >= 4 && text.startsWith(code) && text[3] == u' ') {
            multiLines_.append(text.mid(4));
            replies_.push_back({*multiCode_, multiLines_.join(u'\n')});
            multiCode_.reset();
            multiLines_.clear();
            return;
        }
        if (multiLines_.size() >= kFtpMaxReplyLines)
            throw FtpException(FtpErrorKind::protocol, QStringLiteral("Reply too long"));
        multiLines_.append(text);
        return;
    }
    // Outside a multi-line reply, a line that does not start with three digits is dropped.
    if (!startsWithCode(text))
        return;
    const int code = text.left(3).toInt();
    if (text.size() == 3) {
        replies_.push_back({code, QString()});
        return;
    }
    if (text[3] == u'-') {
        multiCode_ = code;
        multiLines_ = {text.mid(4)};
        return;
    }
    replies_.push_back({code, text.mid(4)});
}

// Reads the first parenthesised group: "(|||6446|)" splits at the bars into three empty pieces,
// "6446" and a last empty one, so the port is piece 3.
std::optional<int> parseEpsvPort(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\(([^)]*)\\)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QStringList pieces = match.captured(1).split(u'|');
    if (pieces.size() < 4)
        return std::nullopt;
    bool ok = false;
    const int port = pieces[3].toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    return port;
}

// The first four numbers, the address, are matched but not read. The port is the last two as high
// and low byte: "(10,0,0,5,19,137)" gives 19 * 256 + 137 = 5001.
std::optional<int> parsePasvPort(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("\\(?(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\)?"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int high = match.captured(5).toInt();
    const int low = match.captured(6).toInt();
    if (high > 255 || low > 255)
        return std::nullopt;
    // With both bytes at most 255 the result cannot exceed 65535, so only zero is left to refuse.
    const int port = high * 256 + low;
    if (port <= 0)
        return std::nullopt;
    return port;
}

// Reads YYYYMMDDHHMMSS as UTC and ignores what follows, such as a fraction of a second. Impossible
// dates like 20230229120000 give no value.
std::optional<QDateTime> parseFtpTimestamp(const std::optional<QString>& text) {
    if (!text || text->size() < 14)
        return std::nullopt;
    int parts[6];
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    int at = 0;
    for (int i = 0; i < 6; ++i) {
        const QString piece = text->mid(at, widths[i]);
        // Checked digit by digit because toInt would also accept a sign, as in "+5".
        for (QChar c : piece)
            if (!isDigit(c))
                return std::nullopt;
        parts[i] = piece.toInt();
        at += widths[i];
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

std::vector<FtpListEntry> parseMlsdListing(const QString& text) {
    std::vector<FtpListEntry> entries;
    for (const QString& line : nonEmptyLines(text)) {
        // The first space ends the facts and the rest is the name, so "type=file;size=12; my
        // notes.txt" keeps the blank inside the name.
        const qsizetype space = line.indexOf(u' ');
        if (space < 0)
            continue;
        const QString name = line.mid(space + 1);
        if (name.isEmpty() || name == u"." || name == u"..")
            continue;
        QString type;
        std::optional<QString> size;
        std::optional<QString> modify;
        for (const QString& fact : line.left(space).split(u';', Qt::SkipEmptyParts)) {
            const qsizetype equals = fact.indexOf(u'=');
            if (equals < 0)
                continue;
            const QString factName = fact.left(equals).toLower();
            const QString value = fact.mid(equals + 1);
            if (factName == u"type")
                type = value.toLower();
            else if (factName == u"size")
                size = value;
            else if (factName == u"modify")
                modify = value;
        }
        // These entries stand for the listed folder and its parent, and can carry a name other
        // than "." or "..", so the name check above is not enough.
        if (type == u"cdir" || type == u"pdir")
            continue;
        FtpListEntry entry;
        entry.name = name;
        // Any type other than "dir", or none at all, is listed as a file; an unreadable size or
        // time leaves that field absent and keeps the entry.
        entry.isDirectory = type == u"dir";
        if (!entry.isDirectory && size)
            entry.size = wholeNumber(*size);
        entry.modified = parseFtpTimestamp(modify);
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// Expects a non-empty line, which nonEmptyLines guarantees. The first character must mark a
// folder, file or link, so a "total 12" heading is refused. The modification time is left absent.
std::optional<FtpListEntry> unixLine(const QString& line) {
    const QChar kind = line[0];
    if (kind != u'd' && kind != u'-' && kind != u'l')
        return std::nullopt;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
    if (fields.size() < 9)
        return std::nullopt;
    // Eight columns precede the name: in "-rw-r--r-- 1 ftp ftp 1204 Mar 5 10:22 my notes.txt"
    // field 4 is the size, and fields 8 onwards are joined again into "my notes.txt".
    QString name = fields.mid(8).join(u' ');
    if (kind == u'l') {
        // A link's target is cut off, so "latest -> v2" is listed as "latest", and as a file,
        // since the target's kind is not known here.
        const qsizetype arrow = name.indexOf(QStringLiteral(" -> "));
        if (arrow >= 0)
            name = name.left(arrow);
    }
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    FtpListEntry entry;
    entry.name = name;
    entry.isDirectory = kind == u'd';
    if (!entry.isDirectory)
        entry.size = wholeNumber(fields[4]);
    return entry;
}

// "MM-DD-YY  HH:MMAM  <DIR>|size  name", as IIS and other Windows servers list.
std::optional<FtpListEntry> dosLine(const QString& line) {
    // Group 7 is the folder mark or the size and group 8 the name with its inner blanks; the date
    // and time groups only serve to recognise the line.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{2})-(\\d{2})-(\\d{2,4})\\s+(\\d{1,2}):(\\d{2})\\s*([AaPp][Mm])?\\s+(<"
                       "DIR>|\\d+)\\s+(.+)$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const QString name = match.captured(8);
    if (name == u"." || name == u"..")
        return std::nullopt;
    FtpListEntry entry;
    entry.name = name;
    entry.isDirectory = match.captured(7) == u"<DIR>";
    if (!entry.isDirectory)
        entry.size = wholeNumber(match.captured(7));
    return entry;
}

} // namespace

std::vector<FtpListEntry> parseUnixListing(const QString& text) {
    std::vector<FtpListEntry> entries;
    for (const QString& line : nonEmptyLines(text)) {
        // The format is chosen for each line. No line fits both, as one starts with a letter or
        // dash and the other with a digit; lines that fit neither are skipped.
        std::optional<FtpListEntry> entry = unixLine(line);
        if (!entry)
            entry = dosLine(line);
        if (entry)
            entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace kestrany
