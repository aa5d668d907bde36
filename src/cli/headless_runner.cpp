#include "cli/headless_runner.h"

#include "base/file_io.h"
#include "base/file_kind.h"
#include "cli/compact_writers.h"
#include "cli/folder_compare.h"
#include "cli/headless_credentials.h"
#include "cli/headless_options.h"
#include "cli/local_files.h"
#include "cli/output_writers.h"
#include "cli/remote_clients.h"
#include "diff/bytes/byte_diff.h"
#include "diff/compact_diff.h"
#include "diff/language.h"
#include "diff/line_diff.h"
#include "diff/line_texts.h"
#include "remote/core/remote_location.h"
#include "semantic/semantic_diff.h"
#include "text/export/text_export.h"
#include "text/text_decoding.h"

#include <QDir>
#include <QException>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <stdexcept>
#include <unistd.h>

namespace kestrany::cli {

namespace {

// A failure the runner reports as "Error: <message>" with exit code 2.
class HeadlessError : public std::runtime_error {
  public:
    explicit HeadlessError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

// Removes the run's temporary files on every way out; a failed deletion is ignored.
class TempFileCleanup {
  public:
    explicit TempFileCleanup(QStringList& files) : files_(files) {}
    ~TempFileCleanup() {
        for (const QString& path : files_)
            QFile::remove(path);
        files_.clear();
    }
    TempFileCleanup(const TempFileCleanup&) = delete;
    TempFileCleanup& operator=(const TempFileCleanup&) = delete;

  private:
    QStringList& files_;
};

qint64 systemNowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

DiffAlgorithm algorithmFromName(const QString& name) {
    if (name == QLatin1String("patience"))
        return DiffAlgorithm::patience;
    if (name == QLatin1String("histogram"))
        return DiffAlgorithm::histogram;
    if (name == QLatin1String("semantic"))
        return DiffAlgorithm::semantic;
    return DiffAlgorithm::myers;
}

QString lastSegment(const QString& text) {
    const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? QStringLiteral("remote") : name;
}

QString remoteFileName(const RemoteLocation& location) {
    return std::visit(
        [](const auto& l) -> QString {
            using T = std::decay_t<decltype(l)>;
            if constexpr (std::is_same_v<T, HttpLocation>)
                return lastSegment(l.uri.path(QUrl::FullyDecoded));
            else if constexpr (std::is_same_v<T, SftpLocation> || std::is_same_v<T, FtpLocation>)
                return lastSegment(l.path);
            else if constexpr (std::is_same_v<T, S3Location>)
                return lastSegment(l.key);
            else if constexpr (std::is_same_v<T, AzureBlobLocation>)
                return lastSegment(l.blob);
            else
                return lastSegment(l.object);
        },
        location);
}

// Creates the file exclusively (an existing name, or a link planted under it, is
// never followed) and readable by the user only, then writes the bytes.
QString writeTempFile(const QString& folder, qint64 micros, const QString& name,
                      const QByteArray& bytes, QStringList& tempFiles) {
    constexpr int kNameAttempts = 100;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString path = folder + QStringLiteral("/kestrany_") +
                             QString::number(micros + attempt) + QLatin1Char('_') + name;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw HeadlessError(QStringLiteral("cannot create temporary file ") + path +
                                QStringLiteral(": ") +
                                QString::fromLocal8Bit(std::strerror(errno)));
        }
        tempFiles.append(path);
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n =
                ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const QString reason = QString::fromLocal8Bit(std::strerror(errno));
                ::close(fd);
                throw HeadlessError(QStringLiteral("cannot write temporary file ") + path +
                                    QStringLiteral(": ") + reason);
            }
            written += n;
        }
        if (::close(fd) != 0)
            throw HeadlessError(QStringLiteral("cannot write temporary file ") + path +
                                QStringLiteral(": ") +
                                QString::fromLocal8Bit(std::strerror(errno)));
        return path;
    }
    throw HeadlessError(QStringLiteral("cannot create a temporary file for ") + name);
}

void usageError(QTextStream& err, QTextStream& out, const ArgParser& parser, const QString& line) {
    err << "Error: " << line << "\n\n";
    err.flush();
    printHeadlessUsage(parser, out);
}

QString readError(const QString& argument, const QString& reason) {
    return QStringLiteral("cannot read ") + argument + QStringLiteral(": ") + reason;
}

// Writes bytes as they are: a patch holds the files' own bytes, whatever
// their encoding. A stream over a string (the tests) takes them as UTF-8.
void writeBytes(QTextStream& out, const QByteArray& bytes) {
    if (QIODevice* device = out.device()) {
        out.flush();
        device->write(bytes);
        return;
    }
    out << QString::fromUtf8(bytes);
}

bool hasUtf8Bom(const SideInput& side, const DecodedText& decoded) {
    return decoded.encoding == QLatin1String("UTF-8") && side.bytes.startsWith("\xEF\xBB\xBF");
}

QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HeadlessError& e) {
        return e.message();
    } catch (const RemoteFetchException& e) {
        return e.toString();
    } catch (const QUnhandledException& e) {
        if (e.exception())
            return failureText(e.exception());
        return QStringLiteral("a background worker failed");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// The semantic diff needs the lines as strings and gives rows of its own; every
// other text comparison runs the compact line diff.
bool wantsSemanticRows(const DiffOptions& options) {
    return options.diffAlgorithm == DiffAlgorithm::semantic && options.language.has_value();
}

// One text side as the compact comparison holds it: its lines as views into the
// file's UTF-8 bytes, or decoded (another encoding) with where each line ends.
struct TextSide {
    QString encoding;
    LineTexts lines;
    std::vector<qsizetype> lineEnds; // decoded lines only
};

TextSide decodedSide(const QByteArray& bytes, DecodedText decoded, bool ignoreLineEndings);

TextSide decodeSide(const QByteArray& bytes, bool ignoreLineEndings) {
    if (std::optional<LineTexts> utf8 = LineTexts::fromUtf8(bytes, ignoreLineEndings))
        return TextSide{QStringLiteral("UTF-8"), std::move(*utf8), {}};
    return decodedSide(bytes, decodeTextBytes(bytes, ignoreLineEndings), ignoreLineEndings);
}

bool startsWithUtf8Bom(const QByteArray& bytes, const QString& encoding) {
    return encoding == QLatin1String("UTF-8") && bytes.startsWith("\xEF\xBB\xBF");
}

TextSide decodedSide(const QByteArray& bytes, DecodedText decoded, bool ignoreLineEndings) {
    std::vector<qsizetype> ends = decodedLineEnds(bytes, decoded, ignoreLineEndings);
    return TextSide{decoded.encoding, LineTexts::fromStrings(std::move(decoded.lines)),
                    std::move(ends)};
}

// Below this many bytes of both sides, decoding them one after the other is
// quicker than starting a thread for one.
constexpr qsizetype kParallelDecodeBytes = qsizetype(4) << 20;

// Two text sides compared and written from runs of rows and the files' bytes:
// the output of the row list, without a row object per line.
bool compareTextCompact(const SideInput& leftSide, const SideInput& rightSide,
                        std::shared_ptr<TextSide> left, std::shared_ptr<TextSide> right,
                        const QString& format, const DiffOptions& options, QTextStream& out,
                        std::vector<std::shared_ptr<void>>* retainUntilExit) {
    // A patch writes a moved row as the removed or added row it was: only the
    // JSON and the summary show moves, so only they need them found.
    const bool writesMoves = format == QLatin1String("json") || format == QLatin1String("summary");
    DiffOptions diffOptions = options;
    diffOptions.detectMoves = options.detectMoves && writesMoves;
    // On this thread: the run waits for the answer anyway, and a pool thread
    // would cost a stack and a heap arena of its own for nothing.
    auto rows =
        std::make_shared<CompactRows>(compactLineDiff(left->lines, right->lines, diffOptions));
    const bool allSame = rows->allSame();
    // The same text in two encodings, or with a byte-order mark on one side
    // only, is not the same file.
    const bool leftBom = startsWithUtf8Bom(leftSide.bytes, left->encoding);
    const bool rightBom = startsWithUtf8Bom(rightSide.bytes, right->encoding);
    const bool encodingDiffers = left->encoding != right->encoding || leftBom != rightBom;
    std::optional<QString> encodingNote;
    if (allSame && encodingDiffers) {
        const QString files = QStringLiteral("Files ") + printableName(leftSide.path) +
                              QStringLiteral(" and ") + printableName(rightSide.path);
        encodingNote = left->encoding == right->encoding
                           ? files + QStringLiteral(" differ only in the byte-order mark")
                           : files + QStringLiteral(" differ only in encoding (") + left->encoding +
                                 QStringLiteral(" and ") + right->encoding + QStringLiteral(")");
    }
    if (format == QLatin1String("json")) {
        OutputSink sink(out);
        writeCompactJson(*rows, left->lines, right->lines, sink);
    } else if (format == QLatin1String("summary")) {
        writeCompactSummary(*rows, out);
        if (encodingNote)
            out << *encodingNote << '\n';
    } else {
        if (encodingNote)
            out << *encodingNote << '\n';
        const PatchSide leftPatch{patchHeaderName(leftSide.path), leftSide.bytes, &left->lines,
                                  left->lineEnds};
        const PatchSide rightPatch{patchHeaderName(rightSide.path), rightSide.bytes, &right->lines,
                                   right->lineEnds};
        // A same row pairs equal text unless an option normalised the lines.
        const bool sameRowsHaveEqualText = !options.ignoreCase && !options.ignoreAllWhitespace &&
                                           !options.ignoreTrailingWhitespace &&
                                           options.ignorePatterns.isEmpty();
        OutputSink sink(out);
        writeCompactUnified(*rows, leftPatch, rightPatch, encodingDiffers, sameRowsHaveEqualText,
                            sink);
    }
    if (retainUntilExit) {
        retainUntilExit->push_back(rows);
        retainUntilExit->push_back(left);
        retainUntilExit->push_back(right);
    }
    return allSame && !encodingDiffers;
}

// How much of each side the kind check looks at (as the name sniff does).
constexpr qsizetype kHeadBytes = 8192;
// Binary pairs are compared in chunks of this many bytes (a multiple of the
// row width), so that memory stays flat whatever the file size.
constexpr qsizetype kByteChunk = qsizetype(64) << 10;

// A side opened once, with its first block read for the kind check.
struct OpenedSide {
    QString path;
    QString argument; // as messages name it
    LocalReader reader;
    QByteArray bytes;                          // what has been read so far
    std::shared_ptr<const MappedFile> mapping; // when bytes are a mapped file
};

// Text files from this size on are mapped rather than read: reading copies
// every byte into fresh memory, a page fault per 4 KiB, which for two files of
// several MiB costs more than comparing them.
constexpr qint64 kMapBytes = qint64(1) << 20;

// A mapped file that shrinks while it is compared makes a read past its new end
// fault (SIGBUS). That is an error of the run, reported as such, not a crash.
class ShrunkFileGuard {
  public:
    ShrunkFileGuard() {
        struct sigaction action {};
        action.sa_handler = &ShrunkFileGuard::onFault;
        sigemptyset(&action.sa_mask);
        installed_ = ::sigaction(SIGBUS, &action, &previous_) == 0;
    }
    ~ShrunkFileGuard() {
        if (installed_)
            ::sigaction(SIGBUS, &previous_, nullptr);
    }
    ShrunkFileGuard(const ShrunkFileGuard&) = delete;
    ShrunkFileGuard& operator=(const ShrunkFileGuard&) = delete;

  private:
    static void onFault(int) {
        static const char message[] = "Error: an input file shrank while it was compared\n";
        const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        ::_exit(2);
    }
    struct sigaction previous_ {};
    bool installed_ = false;
};

OpenedSide openSide(const QString& path, const QString& argument) {
    auto opened = LocalReader::open(path);
    if (auto* failure = std::get_if<ReadFailure>(&opened))
        throw HeadlessError(readError(argument, failure->reason));
    if (std::holds_alternative<LocalFolder>(opened))
        throw HeadlessError(readError(argument, QStringLiteral("it became a folder")));
    OpenedSide side{path, argument, std::move(std::get<LocalReader>(opened)), QByteArray(),
                    nullptr};
    if (auto failure = side.reader.readInto(side.bytes, kHeadBytes))
        throw HeadlessError(readError(argument, failure->reason));
    return side;
}

void readRestOf(OpenedSide& side) {
    if (auto failure = side.reader.readRest(side.bytes))
        throw HeadlessError(readError(side.argument, failure->reason));
}

// The whole side for a text comparison: mapped when large, else read.
void loadWhole(OpenedSide& side) {
    if ((side.mapping = side.reader.mapWhole(kMapBytes))) {
        side.bytes = side.mapping->bytes();
        return;
    }
    readRestOf(side);
}

// The next chunk of a side: what is left of the bytes read so far, then more
// from the reader.
QByteArray nextChunk(OpenedSide& side) {
    QByteArray chunk;
    if (!side.bytes.isEmpty()) {
        chunk = side.bytes.left(kByteChunk);
        side.bytes.remove(0, chunk.size());
    }
    if (chunk.size() < kByteChunk && !side.reader.atEnd()) {
        if (auto failure = side.reader.readInto(chunk, kByteChunk - chunk.size()))
            throw HeadlessError(readError(side.argument, failure->reason));
    }
    return chunk;
}

qint64 rowsIn(qsizetype bytes) {
    return (bytes + kDefaultBytesPerRow - 1) / kDefaultBytesPerRow;
}

// Positional rows of 8 bytes, chunk by chunk: the rows of one chunk pair are
// those of the whole files at that place, shifted by the chunk's offset.
bool compareByteStreams(OpenedSide& left, OpenedSide& right, const QString& format,
                        QTextStream& out) {
    BinaryResultWriter writer(left.path, right.path, format, out);
    qint64 base = 0;
    for (;;) {
        const QByteArray l = nextChunk(left);
        const QByteArray r = nextChunk(right);
        if (l.isEmpty() && r.isEmpty())
            break;
        if (writer.needsRows()) {
            std::vector<ByteDiffRow> rows = diffBytes(l, r);
            for (ByteDiffRow& row : rows) {
                if (row.leftOffset)
                    *row.leftOffset += base;
                if (row.rightOffset)
                    *row.rightOffset += base;
            }
            writer.addRows(rows);
        } else if (l == r) {
            writer.addCounts(rowsIn(l.size()), 0);
        } else {
            const qint64 total = std::max(rowsIn(l.size()), rowsIn(r.size()));
            qint64 same = 0;
            for (qint64 i = 0; i < total; ++i) {
                const qsizetype at = qsizetype(i) * kDefaultBytesPerRow;
                if (at < l.size() && at < r.size() &&
                    QByteArrayView(l).sliced(at).first(
                        std::min<qsizetype>(kDefaultBytesPerRow, l.size() - at)) ==
                        QByteArrayView(r).sliced(at).first(
                            std::min<qsizetype>(kDefaultBytesPerRow, r.size() - at)))
                    ++same;
            }
            writer.addCounts(same, total - same);
            if (!writer.needsEveryRow())
                break; // the verdict is known at the first difference
        }
        base += std::max(l.size(), r.size());
    }
    writer.finish();
    return writer.identical();
}

// Each side is opened and read once: a pipe has nothing left to give a second
// reader. The kind check takes the first block; text is then read whole,
// bytes are compared in chunks.
bool compareOpenedSides(OpenedSide& left, OpenedSide& right, const QString& format,
                        const DiffOptions& options, QTextStream& out,
                        std::vector<std::shared_ptr<void>>* retainUntilExit) {
    if (!isTextContent(left.path, left.bytes) || !isTextContent(right.path, right.bytes))
        return compareByteStreams(left, right, format, out);
    loadWhole(left);
    loadWhole(right);
    std::optional<ShrunkFileGuard> guard;
    if (left.mapping || right.mapping)
        guard.emplace();
    const bool identical = compareSidesHeadless(SideInput{left.path, std::move(left.bytes)},
                                                SideInput{right.path, std::move(right.bytes)},
                                                format, options, out, retainUntilExit);
    if (retainUntilExit) {
        // What the run retains may point into the mappings.
        for (const auto& mapping : {left.mapping, right.mapping}) {
            if (mapping)
                retainUntilExit->push_back(std::const_pointer_cast<MappedFile>(mapping));
        }
    }
    return identical;
}

// The SSH host keys of one run: known_hosts first; an unknown host is refused
// unless the user accepts new host keys for this run.
KnownHostStore commandLineHostKeys(const ParsedArgs& options) {
    KnownHostStore hostKeys;
    hostKeys.addKnownHosts(readKnownHostsFile());
    hostKeys.setUnknownHostPolicy(options.flag(QStringLiteral("accept-new-host-key"))
                                      ? UnknownHostPolicy::trustOnFirstUse
                                      : UnknownHostPolicy::refuse);
    return hostKeys;
}

// A remote folder argument as the folder comparison lists it.
struct RemoteFolderSide {
    // What the listing's header and its error lines name: the location
    // without a password, a query or a trailing "/".
    QString root;
    std::shared_ptr<RemoteLister> lister;
};

bool isListableKind(const RemoteLocation& location) {
    return std::holds_alternative<S3Location>(location) ||
           std::holds_alternative<FtpLocation>(location) ||
           std::holds_alternative<SftpLocation>(location);
}

QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/')) && !text.endsWith(QLatin1String("://")))
        text.chop(1);
    return text;
}

// The folder comparison tells a remote path from a local one by its scheme,
// so an SFTP folder typed as user@host:/path is named in its scp:// form.
QString listedRootText(const QString& argument, const RemoteLocation& location) {
    if (const auto* sftp = std::get_if<SftpLocation>(&location)) {
        const QString host = sftp->host.contains(QLatin1Char(':'))
                                 ? QLatin1Char('[') + sftp->host + QLatin1Char(']')
                                 : sftp->host;
        QString text = QStringLiteral("scp://");
        if (!sftp->user.isEmpty())
            text += sftp->user + QLatin1Char('@');
        text += host;
        if (sftp->port != 22)
            text += QLatin1Char(':') + QString::number(sftp->port);
        return withoutTrailingSlashes(redactRemoteText(text + sftp->path));
    }
    return withoutTrailingSlashes(redactRemoteText(argument).trimmed());
}

// One remote folder side under the name the listing shows. A shown root is
// listed as its lister's own location (whose user part may hold a password
// the shown name leaves out), every other path by the side's own lister. The
// comparison asks the first side whose scheme a path has, so two sides of one
// kind each know both roots.
class ShownRootLister final : public RemoteLister {
  public:
    using Roots = std::vector<std::pair<QString, std::shared_ptr<RemoteLister>>>;
    ShownRootLister(QString shown, std::shared_ptr<RemoteLister> own,
                    std::shared_ptr<const Roots> roots)
        : shown_(std::move(shown)), own_(std::move(own)), roots_(std::move(roots)) {}
    QString location() const override { return shown_; }
    void list(const QString& pathOrLocation, QObject* context,
              std::function<void(RemoteListResult)> done) override {
        for (const auto& [shown, lister] : *roots_) {
            if (pathOrLocation == shown) {
                lister->list(lister->location(), context, std::move(done));
                return;
            }
        }
        own_->list(pathOrLocation, context, std::move(done));
    }

  private:
    QString shown_;
    std::shared_ptr<RemoteLister> own_;
    std::shared_ptr<const Roots> roots_;
};

RemoteFolderSides shownRootSides(const std::optional<RemoteFolderSide>& left,
                                 const std::optional<RemoteFolderSide>& right) {
    auto roots = std::make_shared<ShownRootLister::Roots>();
    for (const std::optional<RemoteFolderSide>* side : {&left, &right})
        if (*side)
            roots->emplace_back((*side)->root, (*side)->lister);
    const auto shown = [&](const std::optional<RemoteFolderSide>& side) {
        return side ? std::make_shared<ShownRootLister>(side->root, side->lister, roots) : nullptr;
    };
    return RemoteFolderSides{shown(left), shown(right)};
}

// The lister of a remote folder argument (one that ends with "/") of a kind
// that can be listed: S3, FTP(S) and SFTP. Nothing for any other argument,
// which is fetched as a file or taken as a local path. Throws HeadlessError
// when the folder cannot be listed.
std::optional<RemoteFolderSide> openRemoteFolder(const QString& argument, const ParsedArgs& options,
                                                 const HeadlessEnvironment& env,
                                                 std::shared_ptr<RunHostKeys>& hostKeys) {
    if (!isRemoteLocation(argument) || !isRemoteFolderArgument(argument))
        return std::nullopt;
    const std::optional<RemoteLocation> location = parseRemoteLocation(argument);
    if (!location || !isListableKind(*location))
        return std::nullopt;
    const QString shown = printableName(redactRemoteText(argument));
    if (const auto* sftp = std::get_if<SftpLocation>(&*location)) {
        // Its entries would be named relative to a login folder the
        // comparison cannot tell from a local path.
        if (!sftp->path.startsWith(QLatin1Char('/')))
            throw HeadlessError(QStringLiteral("cannot list ") + shown +
                                QStringLiteral(": name an SFTP folder by its absolute path"));
        if (!hostKeys)
            hostKeys = std::make_shared<RunHostKeys>(commandLineHostKeys(options));
    }
    if (!env.fetcher)
        throw HeadlessError(QString::fromLatin1(kRemoteUnavailableMessage));
    auto* clients = dynamic_cast<RemoteClients*>(env.fetcher);
    std::shared_ptr<RemoteLister> lister =
        clients ? clients->openFolderLister(*location, options, hostKeys) : nullptr;
    if (!lister)
        throw HeadlessError(QStringLiteral("cannot list ") + shown +
                            QStringLiteral(": remote folders cannot be listed in this version"));
    return RemoteFolderSide{listedRootText(argument, *location), std::move(lister)};
}

int runCompare(const ArgParser& parser, const ParsedArgs& parsed, const HeadlessEnvironment& env) {
    QTextStream& out = *env.out;
    QTextStream& err = *env.err;
    const QStringList& positional = parsed.positional();
    if (positional.isEmpty()) {
        usageError(err, out, parser,
                   QStringLiteral(
                       "no command specified. Use \"compare\" to compare two files or folders."));
        return 2;
    }
    const QString& command = positional.first();
    if (command != QLatin1String("compare")) {
        usageError(err, out, parser,
                   QStringLiteral("unknown command \"") + command +
                       QStringLiteral("\". The only command is \"compare\"."));
        return 2;
    }
    const QStringList paths = positional.mid(1);
    if (paths.size() != 2) {
        usageError(err, out, parser,
                   QStringLiteral("\"compare\" requires exactly two paths, got ") +
                       QString::number(paths.size()) + QLatin1Char('.'));
        return 2;
    }

    const QString format =
        parsed.value(QStringLiteral("format")).value_or(QStringLiteral("unified"));
    const bool exitCode = parsed.flag(QStringLiteral("exit-code"));
    DiffOptions options;
    options.ignoreCase = parsed.flag(QStringLiteral("ignore-case"));
    options.ignoreLineEndings = parsed.flag(QStringLiteral("ignore-line-endings"));
    options.ignoreTrailingWhitespace = parsed.flag(QStringLiteral("ignore-trailing-whitespace"));
    options.ignoreAllWhitespace = parsed.flag(QStringLiteral("ignore-whitespace"));
    options.diffAlgorithm = algorithmFromName(
        parsed.value(QStringLiteral("algo")).value_or(QStringLiteral("histogram")));
    options.detectMoves = true;
    if (options.diffAlgorithm == DiffAlgorithm::semantic)
        options.language = semanticLanguageForPaths(paths[0], paths[1]);

    const RemoteCredential headerCredential =
        headerCredentialFromArgs(parsed.values(QStringLiteral("auth-header")));
    const RemoteCredential sshCredential = sshCredentialFromArgs(parsed);

    if (env.needsEventLoop && (isRemoteLocation(paths[0]) || isRemoteLocation(paths[1])))
        env.needsEventLoop();
    QStringList tempFiles;
    TempFileCleanup cleanup(tempFiles);
    try {
        // A remote folder is listed while it is compared; every other remote
        // argument is fetched into a temporary file first.
        std::shared_ptr<RunHostKeys> hostKeys;
        const std::optional<RemoteFolderSide> leftFolder =
            openRemoteFolder(paths[0], parsed, env, hostKeys);
        const std::optional<QString> left =
            leftFolder ? leftFolder->root
                       : fetchRemoteForCli(paths[0], headerCredential, sshCredential, parsed, err,
                                           tempFiles, env);
        if (!left)
            return 2;
        const std::optional<RemoteFolderSide> rightFolder =
            openRemoteFolder(paths[1], parsed, env, hostKeys);
        const std::optional<QString> right =
            rightFolder ? rightFolder->root
                        : fetchRemoteForCli(paths[1], headerCredential, sshCredential, parsed, err,
                                            tempFiles, env);
        if (!right)
            return 2;

        const LocalKind leftKind = leftFolder ? LocalKind::directory : localKind(*left);
        if (leftKind == LocalKind::missing) {
            err << "Error: path not found: " << printableName(paths[0]) << '\n';
            return 2;
        }
        const LocalKind rightKind = rightFolder ? LocalKind::directory : localKind(*right);
        if (rightKind == LocalKind::missing) {
            err << "Error: path not found: " << printableName(paths[1]) << '\n';
            return 2;
        }
        const QString leftArgument = printableName(redactRemoteText(paths[0]));
        const QString rightArgument = printableName(redactRemoteText(paths[1]));
        if ((leftKind == LocalKind::directory) != (rightKind == LocalKind::directory)) {
            const bool leftIsFolder = leftKind == LocalKind::directory;
            err << "Error: cannot compare the folder "
                << (leftIsFolder ? leftArgument : rightArgument) << " with the file "
                << (leftIsFolder ? rightArgument : leftArgument) << '\n';
            return 2;
        }

        bool identical = false;
        if (leftKind == LocalKind::directory) {
            if (env.needsEventLoop)
                env.needsEventLoop();
            if (auto reason = leftFolder ? std::nullopt : folderReadError(*left))
                throw HeadlessError(readError(leftArgument, *reason));
            if (auto reason = rightFolder ? std::nullopt : folderReadError(*right))
                throw HeadlessError(readError(rightArgument, *reason));
            std::vector<FolderProblem> problems;
            if (leftFolder || rightFolder) {
                const RemoteFolderSides sides = shownRootSides(leftFolder, rightFolder);
                // Held back until both roots have listed: a remote folder that
                // cannot be listed (a refused key, a missing bucket) is no
                // answer, not a tree whose other side is all new.
                QString listing;
                {
                    QTextStream buffer(&listing);
                    identical = compareFoldersHeadless(*left, *right, format, buffer, &problems,
                                                       env.retainUntilExit, sides);
                }
                bool rootFailed = false;
                for (const FolderProblem& problem : problems) {
                    const bool leftRoot = leftFolder && problem.path == *left;
                    if (leftRoot || (rightFolder && problem.path == *right)) {
                        err << "Error: failed to list " << (leftRoot ? leftArgument : rightArgument)
                            << ": " << problem.reason << '\n';
                        rootFailed = true;
                    }
                }
                if (rootFailed)
                    return 2;
                out << listing;
            } else {
                identical = compareFoldersHeadless(*left, *right, format, out, &problems,
                                                   env.retainUntilExit);
            }
            if (!problems.empty()) {
                // Listed as modified like any other difference, and reported:
                // a tree that could not be read is no answer.
                out.flush();
                // A remote entry's location may name the password it logs in with.
                for (const FolderProblem& problem : problems)
                    err << "Error: "
                        << readError(printableName(redactRemoteText(problem.path)), problem.reason)
                        << '\n';
                return 2;
            }
        } else {
            // Each side is opened and read once: a pipe has nothing left to
            // give a second reader.
            OpenedSide leftSide = openSide(*left, leftArgument);
            OpenedSide rightSide = openSide(*right, rightArgument);
            identical =
                compareOpenedSides(leftSide, rightSide, format, options, out, env.retainUntilExit);
        }
        out.flush();
        if (!exitCode)
            return 0;
        return identical ? 0 : 1;
    } catch (...) {
        out.flush();
        err << "Error: " << failureText(std::current_exception()) << '\n';
        return 2;
    }
}

class LoadOnFirstUseFetcher final : public RemoteClients {
  public:
    explicit LoadOnFirstUseFetcher(RemoteFetcherLoader loader) : loader_(std::move(loader)) {}

    RemoteFetchResult fetchHttpFile(const HttpLocation& location,
                                    const RemoteCredential& credential) override {
        return loaded().fetchHttpFile(location, credential);
    }
    RemoteFetchResult fetchSftpFile(const SftpLocation& location,
                                    const RemoteCredential& credential,
                                    KnownHostStore& hostKeys) override {
        return loaded().fetchSftpFile(location, credential, hostKeys);
    }
    RemoteFetchResult fetchS3Object(const S3Location& location,
                                    const RemoteCredential& credential) override {
        return loaded().fetchS3Object(location, credential);
    }
    RemoteFetchResult fetchAzureBlob(const AzureBlobLocation& location,
                                     const RemoteCredential& credential) override {
        return loaded().fetchAzureBlob(location, credential);
    }
    RemoteFetchResult fetchGcsObject(const GcsLocation& location,
                                     const RemoteCredential& credential) override {
        return loaded().fetchGcsObject(location, credential);
    }
    RemoteFetchResult fetchFtpFile(const FtpLocation& location,
                                   const RemoteCredential& credential) override {
        return loaded().fetchFtpFile(location, credential);
    }
    std::shared_ptr<RemoteLister> openFolderLister(const RemoteLocation& location,
                                                   const ParsedArgs& args,
                                                   std::shared_ptr<RunHostKeys> hostKeys) override {
        // The network module makes a RemoteClients; a loader that makes a
        // plain fetcher lists nothing. (The cast crosses into the module,
        // whose symbols are hidden: type identity is decided by the type's
        // name there.)
        auto* clients = dynamic_cast<RemoteClients*>(&loaded());
        if (!clients)
            return nullptr;
        return clients->openFolderLister(location, args, std::move(hostKeys));
    }

  private:
    // A failed load is not retried: the second side would only fail the same way.
    RemoteFetcher& loaded() {
        if (!loaded_ && error_.isEmpty()) {
            QString error;
            loaded_ = loader_(error);
            if (!loaded_)
                error_ =
                    error.isEmpty() ? QStringLiteral("cannot load the network clients") : error;
        }
        if (!loaded_)
            throw HeadlessError(error_);
        return *loaded_;
    }

    RemoteFetcherLoader loader_;
    std::unique_ptr<RemoteFetcher> loaded_;
    QString error_;
};

// A run allocates a few large blocks, frees them and allocates the next:
// memory a freed block leaves is reused for the next one instead of being
// returned to the system and faulted in afresh (a page fault per 4 KiB is a
// good part of a large comparison). The process ends with the run, so nothing
// needs giving back. The arenas stay as glibc makes them: with one arena for
// every thread the semantic diff's workers queue on its lock, and a semantic
// comparison of two 4,500-line files took twice as long on the wall and four
// times the processor time.
void tuneAllocatorForOneRun() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

} // namespace

int runHeadless(const QStringList& arguments, std::vector<std::shared_ptr<void>>* retainUntilExit,
                RemoteFetcherLoader loadFetcher, std::function<void()> needsEventLoop) {
    tuneAllocatorForOneRun();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::unique_ptr<RemoteFetcher> fetcher =
        loadFetcher ? remoteFetcherLoadedOnFirstUse(std::move(loadFetcher)) : nullptr;
    HeadlessEnvironment env;
    env.out = &out;
    env.err = &err;
    env.fetcher = fetcher.get();
    env.retainUntilExit = retainUntilExit;
    env.needsEventLoop = std::move(needsEventLoop);
    const int code = runHeadless(arguments, env);
    // A result that did not reach its reader (a full disk, a closed pipe) is
    // no result: say so and fail.
    errno = 0;
    out.flush();
    auto* file = qobject_cast<QFileDevice*>(out.device());
    QString reason;
    if (file && (!file->flush() || file->error() != QFileDevice::NoError))
        reason = file->errorString();
    else if (out.status() != QTextStream::Ok)
        reason = QStringLiteral("write failed");
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (reason.isEmpty())
            reason = errno ? QString::fromLocal8Bit(std::strerror(errno))
                           : QStringLiteral("write failed");
    }
    if (!reason.isEmpty()) {
        err << "Error: cannot write the output: " << reason << '\n';
        err.flush();
        return 2;
    }
    return code;
}

int runHeadless(const QStringList& arguments, const HeadlessEnvironment& environment) {
    QTextStream& out = *environment.out;
    QTextStream& err = *environment.err;
    const ArgParser parser = buildHeadlessArgParser();
    int code = 2;
    try {
        const ParsedArgs parsed = parser.parse(arguments);
        if (parsed.flag(QStringLiteral("help"))) {
            printHeadlessUsage(parser, out);
            code = 0;
        } else {
            code = runCompare(parser, parsed, environment);
        }
    } catch (const ArgParseError& e) {
        usageError(err, out, parser, e.textForm());
        code = 2;
    } catch (...) {
        err << "Error: " << failureText(std::current_exception()) << '\n';
        code = 2;
    }
    out.flush();
    err.flush();
    return code;
}

bool compareFilesHeadless(const QString& leftPath, const QString& rightPath, const QString& format,
                          const DiffOptions& options, QTextStream& out,
                          std::vector<std::shared_ptr<void>>* retainUntilExit) {
    OpenedSide left = openSide(leftPath, printableName(leftPath));
    OpenedSide right = openSide(rightPath, printableName(rightPath));
    return compareOpenedSides(left, right, format, options, out, retainUntilExit);
}

bool compareSidesHeadless(const SideInput& leftSide, const SideInput& rightSide,
                          const QString& format, const DiffOptions& options, QTextStream& out,
                          std::vector<std::shared_ptr<void>>* retainUntilExit) {
    const auto retain = [&](auto value) {
        if (retainUntilExit)
            retainUntilExit->push_back(std::make_shared<decltype(value)>(std::move(value)));
    };

    const bool isText = isTextContent(leftSide.path, leftSide.bytes) &&
                        isTextContent(rightSide.path, rightSide.bytes);
    const bool ignoreLineEndings = options.ignoreLineEndings;
    if (isText && !wantsSemanticRows(options)) {
        // Splitting and checking the bytes is a good part of a large
        // comparison: both sides at once. Small ones are quicker here than a
        // thread is to start.
        std::shared_ptr<TextSide> left;
        std::shared_ptr<TextSide> right;
        if (leftSide.bytes.size() + rightSide.bytes.size() < kParallelDecodeBytes) {
            left = std::make_shared<TextSide>(decodeSide(leftSide.bytes, ignoreLineEndings));
            right = std::make_shared<TextSide>(decodeSide(rightSide.bytes, ignoreLineEndings));
        } else {
            QFuture<TextSide> rightDecoding = QtConcurrent::run([&rightSide, ignoreLineEndings] {
                return decodeSide(rightSide.bytes, ignoreLineEndings);
            });
            left = std::make_shared<TextSide>(decodeSide(leftSide.bytes, ignoreLineEndings));
            right = std::make_shared<TextSide>(rightDecoding.takeResult());
        }
        return compareTextCompact(leftSide, rightSide, std::move(left), std::move(right), format,
                                  options, out, retainUntilExit);
    }
    if (isText) {
        // Decoding is a good part of a large comparison: both sides at once.
        QFuture<DecodedText> rightDecoding = QtConcurrent::run([&rightSide, ignoreLineEndings] {
            return decodeTextBytes(rightSide.bytes, ignoreLineEndings);
        });
        DecodedText left = decodeTextBytes(leftSide.bytes, ignoreLineEndings);
        DecodedText right = rightDecoding.takeResult();
        if (left.lines.size() + right.lines.size() > kSemanticLineLimit) {
            // Too large to parse: the line diff's answer, which the compact
            // comparison gives.
            return compareTextCompact(leftSide, rightSide,
                                      std::make_shared<TextSide>(decodedSide(
                                          leftSide.bytes, std::move(left), ignoreLineEndings)),
                                      std::make_shared<TextSide>(decodedSide(
                                          rightSide.bytes, std::move(right), ignoreLineEndings)),
                                      format, options, out, retainUntilExit);
        }
        DiffRows rows = QtConcurrent::run([&left, &right, options] {
                            return computeDiff(left.lines, right.lines, options);
                        }).takeResult();
        const bool allSame = std::all_of(rows.begin(), rows.end(), [](const DiffLine& row) {
            return row.status == DiffStatus::same;
        });
        // The same text in two encodings, or with a byte-order mark on one side
        // only, is not the same file.
        const bool leftBom = hasUtf8Bom(leftSide, left);
        const bool rightBom = hasUtf8Bom(rightSide, right);
        const bool encodingDiffers = left.encoding != right.encoding || leftBom != rightBom;
        std::optional<QString> encodingNote;
        if (allSame && encodingDiffers) {
            const QString files = QStringLiteral("Files ") + printableName(leftSide.path) +
                                  QStringLiteral(" and ") + printableName(rightSide.path);
            encodingNote = left.encoding == right.encoding
                               ? files + QStringLiteral(" differ only in the byte-order mark")
                               : files + QStringLiteral(" differ only in encoding (") +
                                     left.encoding + QStringLiteral(" and ") + right.encoding +
                                     QStringLiteral(")");
        }
        if (format == QLatin1String("json")) {
            writeTextJson(rows, out);
        } else if (format == QLatin1String("summary")) {
            writeTextSummary(rows, out);
            if (encodingNote)
                out << *encodingNote << '\n';
        } else {
            if (encodingNote)
                out << *encodingNote << '\n';
            const PatchSource leftSource{patchHeaderName(leftSide.path), leftSide.bytes,
                                         decodedLineEnds(leftSide.bytes, left, ignoreLineEndings)};
            const PatchSource rightSource{
                patchHeaderName(rightSide.path), rightSide.bytes,
                decodedLineEnds(rightSide.bytes, right, ignoreLineEndings)};
            writeBytes(out, buildUnifiedPatchBytes(rows, leftSource, rightSource, encodingDiffers));
        }
        retain(std::move(rows));
        retain(std::move(left));
        retain(std::move(right));
        return allSame && !encodingDiffers;
    }

    std::vector<ByteDiffRow> rows = diffBytes(leftSide.bytes, rightSide.bytes);
    writeBinaryResult(rows, leftSide.path, rightSide.path, format, out);
    const bool identical = std::all_of(rows.begin(), rows.end(), [](const ByteDiffRow& row) {
        return row.status == DiffStatus::same;
    });
    retain(std::move(rows));
    return identical;
}

std::optional<QString> fetchRemoteForCli(const QString& argument,
                                         const RemoteCredential& headerCredential,
                                         const RemoteCredential& sshCredential,
                                         const ParsedArgs& options, QTextStream& err,
                                         QStringList& tempFiles,
                                         const HeadlessEnvironment& environment) {
    if (!isRemoteLocation(argument))
        return argument;
    const std::optional<RemoteLocation> location = parseRemoteLocation(argument);
    if (!location) {
        err << "Error: only http/https, ssh/scp, cloud (s3/az/gs), and ftp/ftps remote paths are "
               "supported in the CLI: "
            << redactRemoteText(argument) << '\n';
        return std::nullopt;
    }
    if (!environment.fetcher)
        throw HeadlessError(QString::fromLatin1(kRemoteUnavailableMessage));
    RemoteFetcher& fetcher = *environment.fetcher;

    RemoteFetchResult result;
    try {
        result = std::visit(
            [&](const auto& l) -> RemoteFetchResult {
                using T = std::decay_t<decltype(l)>;
                if constexpr (std::is_same_v<T, FtpLocation>)
                    return fetcher.fetchFtpFile(l, ftpCredentialFromArgs(options));
                else if constexpr (std::is_same_v<T, GcsLocation>)
                    return fetcher.fetchGcsObject(l, gcsCredentialFromArgs(options));
                else if constexpr (std::is_same_v<T, AzureBlobLocation>)
                    return fetcher.fetchAzureBlob(l, azureCredentialFromArgs(options));
                else if constexpr (std::is_same_v<T, S3Location>)
                    return fetcher.fetchS3Object(l, awsCredentialFromArgs(options));
                else if constexpr (std::is_same_v<T, SftpLocation>) {
                    KnownHostStore hostKeys = commandLineHostKeys(options);
                    return fetcher.fetchSftpFile(l, sshCredential, hostKeys);
                } else
                    return fetcher.fetchHttpFile(l, headerCredential);
            },
            *location);
    } catch (const RemoteFetchException& e) {
        err << "Error: failed to fetch " << redactRemoteText(argument) << ": " << e.message()
            << '\n';
        return std::nullopt;
    }

    const QString folder =
        environment.tempFolder.isEmpty() ? QDir::tempPath() : environment.tempFolder;
    const qint64 micros = environment.nowMicros ? environment.nowMicros() : systemNowMicros();
    return writeTempFile(folder, micros, remoteFileName(*location), result.bytes, tempFiles);
}

std::unique_ptr<RemoteFetcher> remoteFetcherLoadedOnFirstUse(RemoteFetcherLoader loader) {
    return std::make_unique<LoadOnFirstUseFetcher>(std::move(loader));
}

std::optional<QString> semanticLanguageForPaths(const QString& leftArgument,
                                                const QString& rightArgument) {
    const std::optional<QString> left = languageForPath(leftArgument);
    if (isSemanticLanguage(left))
        return left;
    const std::optional<QString> right = languageForPath(rightArgument);
    if (isSemanticLanguage(right))
        return right;
    return std::nullopt;
}

} // namespace kestrany::cli
