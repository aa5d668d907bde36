/*
 * Builds the argument list for each git query, runs it, and hands the output to the parsers or
 * returns it as bytes. Revisions and paths supplied by the caller are checked before a process
 * starts, and a run counts as successful only with exit code 0. Listings are decoded leniently,
 * whereas file contents stay bytes, or become text through a strict decoder that rejects anything
 * not UTF-8. Failure collapses to an empty list, an empty string or an absent value, so callers of
 * the list and text forms cannot tell it from an empty result.
 */
#include "git/git_queries.h"

#include "git/git_parsers.h"

#include <QStringDecoder>

namespace kestrany {

namespace {

// rev-parse answers at once; the cap only guards against a hung binary.
constexpr std::chrono::milliseconds topLevelTimeout(10000);

// The text of a successful run, read leniently: a listing keeps its other
// entries when one name is not UTF-8.
std::optional<QString> successText(const std::optional<GitRunResult>& run) {
    // No value means the run did not complete; a non-zero code means git ran and refused. Both are
    // the same failure to the callers.
    if (!run || run->exitCode != 0)
        return std::nullopt;
    return QString::fromUtf8(run->output);
}

std::optional<QByteArray> successBytes(const std::optional<GitRunResult>& run) {
    if (!run || run->exitCode != 0)
        return std::nullopt;
    return run->output;
}

// An empty path would turn "HEAD:" into the top folder's listing instead of a file, and a NUL
// would end the command-line argument early.
bool isSafePath(const QString& path) {
    return !path.isEmpty() && !path.contains(QChar(0));
}

QString textOrEmpty(const std::optional<QByteArray>& bytes) {
    if (!bytes)
        return QString();
    return decodeStrictUtf8(*bytes).value_or(QString());
}

// Log options that keep the format readable whatever the user's configuration:
// UTF-8 whatever i18n.logOutputEncoding says, and no signature lines.
QStringList logOutputOptions() {
    return {u"--encoding=UTF-8"_qs, u"--no-show-signature"_qs};
}

} // namespace

std::optional<QString> decodeStrictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error; a stateful decoder would hold it
    // back and wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Has meaning only after decode has run, since that is what sets the error.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> gitTopLevel(const QString& folder, const GitCancel& cancel) {
    // The only query here that passes a time limit; the others leave that argument to runGit's
    // default.
    const std::optional<QString> text = successText(
        runGit({u"rev-parse"_qs, u"--show-toplevel"_qs}, folder, cancel, topLevelTimeout));
    if (!text)
        return std::nullopt;
    // Removes the line break git prints after the path.
    const QString top = text->trimmed();
    if (top.isEmpty())
        return std::nullopt;
    return top;
}

QList<GitCommit> gitLog(const QString& repo, const QString& ref, const GitCancel& cancel) {
    // The ref stands before "--", where git still reads options, so one with a leading "-" has to
    // be refused here.
    if (!isSafeRevision(ref))
        return {};
    // "--" marks ref as a revision even when a file of that name exists.
    const std::optional<QString> text =
        successText(runGit(QStringList{u"log"_qs, ref, gitLogFormat(), u"-n"_qs, u"200"_qs} +
                               logOutputOptions() + QStringList{u"--"_qs},
                           repo, cancel));
    return text ? parseGitLog(*text) : QList<GitCommit>();
}

QList<GitBranch> gitBranches(const QString& repo, const GitCancel& cancel) {
    // No columns, whatever column.ui says.
    const std::optional<QString> text = successText(
        runGit({u"branch"_qs, u"-a"_qs, u"--no-color"_qs, u"--no-column"_qs}, repo, cancel));
    return text ? parseGitBranches(*text) : QList<GitBranch>();
}

std::optional<GitCommitDetail> gitCommitDetail(const QString& repo, const QString& rev,
                                               const GitCancel& cancel) {
    if (!isSafeRevision(rev))
        return std::nullopt;
    // The options come before the revision, and "--" closes the list so that rev cannot be taken
    // for a file name.
    const std::optional<QString> text =
        successText(runGit(QStringList{u"log"_qs, u"-1"_qs, gitDetailFormat()} +
                               logOutputOptions() + QStringList{rev, u"--"_qs},
                           repo, cancel));
    if (!text)
        return std::nullopt;
    // An unreadable date becomes the present moment here, while gitLog's parser falls back to the
    // epoch.
    return parseGitCommitDetail(*text, QDateTime::currentDateTime());
}

QList<GitChangedFile> gitCommitChanges(const QString& repo, const QString& parentRev,
                                       const QString& rev, const GitCancel& cancel) {
    if (!isSafeRevision(parentRev) || !isSafeRevision(rev))
        return {};
    // "-M" produces the rename entries with two paths, and "-z" the NUL-separated tokens;
    // parseNameStatus relies on that layout. "--no-ext-diff" keeps a configured diff program from
    // replacing the listing.
    const std::optional<QString> text =
        successText(runGit({u"diff"_qs, u"--name-status"_qs, u"-M"_qs, u"-z"_qs, u"--no-color"_qs,
                            u"--no-ext-diff"_qs, parentRev, rev, u"--"_qs},
                           repo, cancel));
    return text ? parseNameStatus(*text) : QList<GitChangedFile>();
}

QList<GitChangedFile> gitWorkingTreeChanges(const QString& repo, const GitCancel& cancel) {
    // The porcelain format does not vary with the user's settings as the normal status text does,
    // and "-z" leaves paths unquoted, as parsePorcelainStatus expects.
    const std::optional<QString> text =
        successText(runGit({u"status"_qs, u"--porcelain"_qs, u"-z"_qs}, repo, cancel));
    return text ? parsePorcelainStatus(*text) : QList<GitChangedFile>();
}

std::optional<QByteArray> gitShowFileBytes(const QString& repo, const QString& rev,
                                           const QString& path, const GitCancel& cancel) {
    if (!isSafeRevision(rev) || !isSafePath(path))
        return std::nullopt;
    // Revision and path form one argument, such as "HEAD:src/main.c". The path counts from the
    // repository's top folder, and the checked revision in front keeps the argument from starting
    // with "-".
    return successBytes(runGit({u"show"_qs, rev + u':' + path}, repo, cancel));
}

QString gitShowFile(const QString& repo, const QString& rev, const QString& path,
                    const GitCancel& cancel) {
    return textOrEmpty(gitShowFileBytes(repo, rev, path, cancel));
}

std::optional<QByteArray> gitShowStageBytes(const QString& repo, int stage, const QString& path,
                                            const GitCancel& cancel) {
    // Stage 0 is the ordinary, merged index entry, so it is refused along with numbers above 3.
    if (stage < 1 || stage > 3 || !isSafePath(path))
        return std::nullopt;
    // Stage 2 of src/a.c is asked for as ":2:src/a.c"; the leading colon makes git look in the
    // index instead of a commit.
    return successBytes(
        runGit({u"show"_qs, u':' + QString::number(stage) + u':' + path}, repo, cancel));
}

QString gitShowStage(const QString& repo, int stage, const QString& path, const GitCancel& cancel) {
    return textOrEmpty(gitShowStageBytes(repo, stage, path, cancel));
}

} // namespace kestrany
