/*
 * Runs a page for browsing a git repository: branches and commits on the left, changed files above
 * a diff on the right. A selection narrows from ref to revision to file; each step clears what
 * depended on the one before, shows the waiting state, starts a background job and stores the
 * answer in state_. The rebuild functions bring the widgets in line with state_, and the row
 * painters read it directly. Jobs work on copied values and leave the page alone; their answer
 * callbacks update it. Opening a file or a conflict runs as a separate request beside the three
 * browsing loads.
 */
#include "views/git/git_page.h"

#include "diff/line_diff.h"
#include "git/git_file_versions.h"
#include "git/git_queries.h"
#include "text/text_decoding.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/material_icon.h"
#include "ui/views/page_keys.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"
#include "views/git/git_page_parts.h"
#include "views/git/git_row_list.h"
#include "views/text/text_diff_view.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// Row heights in pixels, given to the lists by rebuildLists() and rebuildChanges(). The painters
// place text at fixed offsets that suit them, such as ref chips centred 52 px down a 66 px row, so
// a height and its painter must change together.
constexpr int kBranchRowHeight = 28;
constexpr int kWorkingTreeRowHeight = 34;
constexpr int kCommitRowHeight = 46;
constexpr int kCommitRowWithRefsHeight = 66;
constexpr int kFileRowHeight = 30;
constexpr int kFileRowWithFolderHeight = 42;
constexpr int kMaxRefChips = 3;
constexpr double kHighlightAlpha = 0.12;

// An empty version has no lines at all (not one empty line), so an added
// file shows only added rows and a deleted one only removed rows.
QStringList linesOf(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    return decodeTextBytes(bytes, false).lines;
}

// Replaces the alpha outright, whatever the colour had before.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// A fixed locale keeps month names in English whatever the system or interface language is.
const QLocale& dateLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

void paintRowBackground(QPainter& painter, const QRect& rect, bool highlighted, bool hovered,
                        const AppPalette& palette) {
    // The selection wins over hovering, and a row that is neither gets no fill at all.
    if (highlighted)
        painter.fillRect(rect, withAlpha(AppColours::accent, kHighlightAlpha));
    else if (hovered)
        painter.fillRect(rect, palette.surfaceRaised);
}

QFont sizedFont(const QFont& base, double points, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// A small rounded chip with a tinted ground and a half-strength border;
// returns its width.
int paintChip(QPainter& painter, int x, int centreY, const QString& text, const QFont& font,
              const QColor& colour, int maxWidth) {
    painter.setFont(font);
    // The painter's own metrics: the ones its text is laid out with.
    const QFontMetrics metrics = painter.fontMetrics();
    const int padding = 5;
    // Padding on both sides plus 2 px for the border: a 30 px wide text makes a 42 px chip.
    const int natural = metrics.horizontalAdvance(text) + 2 * padding + 2;
    const int width = std::min(natural, maxWidth);
    // With no room left between the paddings nothing is drawn, and the returned 0 tells the caller
    // that no space was used.
    if (width <= 2 * padding)
        return 0;
    const int height = metrics.height() + 2;
    const QRectF box(x + 0.5, centreY - height / 2.0 + 0.5, width - 1, height - 1);
    painter.setPen(withAlpha(colour, 0.5));
    painter.setBrush(withAlpha(colour, 0.15));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(colour);
    // A chip cut to 30 px leaves 20 px for the text, which is then shortened with an ellipsis at
    // its end.
    const QString shown =
        width < natural ? metrics.elidedText(text, Qt::ElideRight, width - 2 * padding) : text;
    painter.drawText(box.adjusted(padding, 0, -padding, 0), Qt::AlignCenter | Qt::TextDontClip,
                     shown);
    // The brush is reset so that later shapes are not filled by accident. The font and pen stay
    // changed, so callers set their own before drawing text.
    painter.setBrush(Qt::NoBrush);
    return width;
}

// The ref chip's text and colour: a tag without its "tag: " in cyan, the bare
// "HEAD" in the accent colour, every other entry in the modified colours.
std::pair<QString, QColor> refChip(const QString& ref, const AppPalette& palette) {
    // "tag: v1" is shown as "v1"; without the space after the colon the entry keeps its prefix but
    // still gets the tag colour. An entry such as "HEAD -> main" is not the bare "HEAD" and falls
    // through to the last case whole.
    if (ref.startsWith(u"tag:"_qs)) {
        QString text = ref;
        if (text.startsWith(u"tag: "_qs))
            text = text.mid(5);
        return {text, palette.info};
    }
    if (ref == u"HEAD"_qs)
        return {ref, AppColours::accent};
    return {ref, palette.modifiedText};
}

// The "Resolve conflict" button of an unmerged file's row.
QRect conflictButtonRect(const QRect& row, const QFont& font, const QString& label) {
    // Painting, click testing and resolveButtonRect() share this rectangle, so they must pass the
    // same font and label or the clickable area drifts away from the drawn button. In a 300 px
    // wide row at x 0, right() is 299, so a 100 px label gives a 116 px button starting at 175.
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(label) + 16;
    const int height = metrics.height() + 6;
    return QRect(row.right() - 8 - width, row.center().y() - height / 2, width, height);
}

// No top means that no repository was found; the two lists are then empty as well.
struct RepoAnswer {
    std::optional<QString> top;
    QList<GitBranch> branches;
    QList<GitCommit> commits;
};

// The detail is requested for commits only; for the working tree it stays unset and the detail
// panel is hidden.
struct ChangesAnswer {
    QList<GitChangedFile> files;
    std::optional<GitCommitDetail> detail;
};

// Unset versions mean that reading failed. The rows are computed even then, from two empty sides.
struct DiffAnswer {
    std::optional<GitFileVersions> versions;
    DiffRows rows;
};

// The shared folder owns the two files: QTemporaryDir deletes its directory when it is destroyed,
// so left and right are valid paths only as long as something holds the folder.
struct OpenAnswer {
    std::shared_ptr<QTemporaryDir> folder;
    QString left;
    QString right;
};

struct ConflictAnswer {
    QStringList base;
    QStringList ours;
    QStringList theirs;
};

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure, and the flush makes an error that buffering would hide,
    // such as a full disk, show up here.
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

// Keeps margin pixels on both sides of a split. With a margin of 100, a proposed 450 of 500
// becomes 400. A whole of 150 cannot hold two margins and is halved to 75; this case must be taken
// first, because std::clamp needs its lower bound not to exceed the upper one.
int clampGitPane(int proposed, int whole, int margin) {
    if (whole < 2 * margin)
        return whole / 2;
    return std::clamp(proposed, margin, whole - margin);
}

// The browser's box: lays out the two columns and splitters by hand from the
// page's fractions whenever its size changes.
class GitBrowserBox : public QWidget {
  public:
    GitBrowserBox(GitPage* page, QWidget* parent) : QWidget(parent), page_(page) {}

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        page_->layoutBrowser();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).surface);
    }

  private:
    GitPage* page_;
};

namespace {

// The left column's ground.
class GitColumnBox : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).background);
    }
};

// Sets no colour: rebuildTexts() colours these labels, so that they follow a palette change.
QLabel* hintLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Creates all widgets first and queues the first load last. The closing rebuild() reaches into
// each area of the page, so everything it touches must exist by then. A null pool selects the
// application's global thread pool.
GitPage::GitPage(const ComparisonTab& tab, PageHost& host, QWidget* parent, QThreadPool* pool)
    : QWidget(parent), tab_(tab), host_(host),
      pool_(pool != nullptr ? pool : QThreadPool::globalInstance()) {
    // Lets the page take focus by click or Tab, which it needs to receive F5.
    setFocusPolicy(Qt::StrongFocus);
    ticker_ = new QTimer(this);
    ticker_->setInterval(kTickerMs);
    connect(ticker_, &QTimer::timeout, this, [this] {
        // A hidden page keeps ticking while it loads but skips the refresh, as nobody would see
        // it.
        if (isVisible())
            progressPanel_->refresh();
    });

    const AppLocalizations& texts = localizationsOrEnglish(this);
    body_ = new QStackedWidget(this);
    progressPanel_ =
        new ProgressPanel(texts.loadingRepository(), std::nullopt, std::nullopt, body_);
    errorLabel_ = hintLabel(body_);
    browser_ = new GitBrowserBox(this, body_);
    body_->addWidget(progressPanel_);
    body_->addWidget(errorLabel_);
    body_->addWidget(browser_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(body_);

    // Left column: branches over commits.
    leftColumn_ = new GitColumnBox(browser_);
    branchesHeader_ = new GitSectionHeader(leftColumn_);
    branchList_ = new GitRowList(leftColumn_);
    leftDivider_ = new QWidget(leftColumn_);
    leftDivider_->setAutoFillBackground(true);
    commitsHeader_ = new GitSectionHeader(leftColumn_);
    commitList_ = new GitRowList(leftColumn_);
    branchList_->setHooks(GitRowList::Hooks{
        .paint = [this](QPainter& painter, int row, const QRect& rect,
                        bool hovered) { paintBranch(painter, row, rect, hovered); },
        .click =
            [this](int row, const QPoint&, const QRect&) {
                // The row is looked up in state_ at the time of the click, and the bound keeps a
                // row that the current branches do not have from being read.
                if (row < state_.branches.size())
                    selectGitRef(state_.branches[row].name);
            },
        .doubleClick = nullptr});
    commitList_->setHooks(GitRowList::Hooks{
        .paint = [this](QPainter& painter, int row, const QRect& rect,
                        bool hovered) { paintCommit(painter, row, rect, hovered); },
        .click =
            [this](int row, const QPoint&, const QRect&) {
                // Row 0 is the working tree, so commit i sits in row i + 1. paintCommit() and
                // rebuildLists() count the same way.
                if (row == 0)
                    selectGitRevision(kGitWorkingTreeRevision);
                else if (row - 1 < state_.commits.size())
                    selectGitRevision(state_.commits[row - 1].hash);
            },
        .doubleClick = nullptr});

    columnSplitter_ = new GitSplitter(
        Qt::Horizontal, [this](int dx) { dragColumnSplitter(dx); }, browser_);

    // Right column: the changes over the diff.
    changesArea_ = new QWidget(browser_);
    auto* changes = new QVBoxLayout(changesArea_);
    changes->setContentsMargins(0, 0, 0, 0);
    changes->setSpacing(0);
    detailPanel_ = new QWidget(changesArea_);
    auto* detail = new QVBoxLayout(detailPanel_);
    detail->setContentsMargins(12, 10, 12, 10);
    detail->setSpacing(6);
    detailSubject_ = new QLabel(detailPanel_);
    detailBody_ = new QLabel(detailPanel_);
    detailMeta_ = new QLabel(detailPanel_);
    for (QLabel* label : {detailSubject_, detailBody_, detailMeta_}) {
        // Commit texts come from the repository: never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        detail->addWidget(label);
    }
    detailSubject_->setFont(sizedFont(font(), 13, QFont::DemiBold));
    changes->addWidget(detailPanel_);
    changesHeader_ = new GitSectionHeader(changesArea_);
    changes->addWidget(changesHeader_);
    changesBody_ = new QStackedWidget(changesArea_);
    changesHint_ = hintLabel(changesBody_);
    fileList_ = new GitRowList(changesBody_);
    changesBody_->addWidget(changesHint_);
    changesBody_->addWidget(fileList_);
    changes->addWidget(changesBody_, 1);
    fileList_->setHooks(GitRowList::Hooks{
        .paint = [this](QPainter& painter, int row, const QRect& rect,
                        bool hovered) { paintFile(painter, row, rect, hovered); },
        .click =
            [this](int row, const QPoint& at, const QRect& rect) {
                if (row >= state_.changedFiles.size())
                    return;
                const GitChangedFile file = state_.changedFiles[row];
                const QString label = localizationsOrEnglish(this).resolveConflict();
                // The button is painted, not a widget, so a click on it is recognised by position.
                // It opens the merge and returns, leaving the selected file as it was; a click
                // elsewhere in the row shows the diff.
                if (file.status == u"U"_qs &&
                    conflictButtonRect(rect, sizedFont(font(), 10, QFont::DemiBold), label)
                        .contains(at)) {
                    openGitConflict(file);
                    return;
                }
                showGitFileDiff(file);
            },
        .doubleClick =
            [this](int row) {
                if (row < state_.changedFiles.size())
                    openGitFileDiff(state_.changedFiles[row]);
            }});

    rowSplitter_ = new GitSplitter(
        Qt::Vertical, [this](int dy) { dragRowSplitter(dy); }, browser_);
    diffArea_ = new QStackedWidget(browser_);
    diffHint_ = hintLabel(diffArea_);
    diffSpinner_ = new GitSpinner(20, diffArea_);
    diffView_ = new TextDiffView(diffArea_);
    diffArea_->addWidget(diffHint_);
    diffArea_->addWidget(diffSpinner_);
    diffArea_->addWidget(diffView_);

    connect(&host_, &PageHost::settingsChanged, this, [this] {
        // During a load nothing needs doing, because the answer callback calls rebuildDiff(),
        // which reads the settings afresh.
        if (state_.selectedFile && !state_.loadingDiff)
            rebuildDiff();
    });

    // Loading from the first frame; the load waits for the event loop.
    state_.loading = true;
    // The timer is bound to this, so a page destroyed before the event loop gets to it does not
    // start the load.
    QTimer::singleShot(0, this, [this] { loadGitRepository(); });
    rebuild();
}

GitPage::~GitPage() {
    ticker_->stop();
}

// The top level is known once a load has succeeded. Before that, and after a load that found no
// repository, the tab's own folder stands in.
QString GitPage::repo() const {
    return top_.isEmpty() ? tab_.repoPath : top_;
}

void GitPage::setTab(const ComparisonTab& tab) {
    // Compared before tab_ is overwritten. Other changes to the tab are taken over without a
    // reload.
    const bool repoChanged = tab.repoPath != tab_.repoPath;
    tab_ = tab;
    if (repoChanged)
        loadGitRepository();
}

// Must run before rebuild(), which hands loadStartedAt to the progress panel. Calling it during a
// load starts the time count again from zero.
void GitPage::startTicker() {
    ticker_->stop();
    state_.loadStartedAt = QDateTime::currentDateTime();
    ticker_->start();
}

void GitPage::stopTicker() {
    ticker_->stop();
    state_.loadStartedAt.reset();
}

// Drops the revision and all that hangs on it, but leaves the chosen ref and the branch and commit
// lists alone. The two loads are cancelled first, as their answers belong to the selection being
// dropped.
void GitPage::clearSelection() {
    changesLoad_.cancel();
    diffLoad_.cancel();
    state_.changedFiles.clear();
    state_.loadingChanges = false;
    // A new empty set takes the place of the old rows instead of the old ones being emptied,
    // because the diff view's configuration may still share them.
    state_.diffRows = std::make_shared<const DiffRows>();
    state_.loadingDiff = false;
    state_.selectedRevision.reset();
    state_.selectedFile.reset();
    state_.commitDetail.reset();
    state_.shownLeftBytes.reset();
    state_.shownRightBytes.reset();
    state_.shownTextsFile.reset();
}

// Reads the top level, the branches and the log in one job. selectedRef is kept, so F5 returns to
// the same ref, while the revision and the file are dropped. The lists are emptied before
// rebuild(), so that no old rows are shown or clickable during the load.
void GitPage::loadGitRepository() {
    startTicker();
    state_.loading = true;
    state_.errorText.reset();
    state_.commits.clear();
    state_.branches.clear();
    clearSelection();
    rebuild();

    ++jobsStarted_;
    // Copied, so that the job reads nothing from the page while the page goes on running.
    const QString folder = tab_.repoPath;
    const QString ref = state_.selectedRef;
    repoLoad_.start<RepoAnswer>(
        this,
        [folder, ref](const GitCancel& cancel) {
            RepoAnswer answer;
            answer.top = gitTopLevel(folder, cancel);
            // Branches and log are asked for at the top level found here; without one the job ends
            // early and the unset top reports it.
            if (!answer.top)
                return answer;
            answer.branches = gitBranches(*answer.top, cancel);
            answer.commits = gitLog(*answer.top, ref, cancel);
            return answer;
        },
        [this](RepoAnswer answer) {
            stopTicker();
            state_.loading = false;
            if (!answer.top) {
                // Clearing top_ makes repo() fall back to the tab's folder instead of keeping the
                // path of a repository found earlier.
                top_.clear();
                state_.errorText = localizationsOrEnglish(this).noGitRepository();
            } else {
                top_ = *answer.top;
                state_.branches = std::move(answer.branches);
                state_.commits = std::move(answer.commits);
            }
            rebuild();
            // Sent after rebuild(), so listeners find the widgets up to date. It is sent as well
            // when no repository was found.
            Q_EMIT repositoryLoaded();
        },
        pool_);
}

// Loads the log alone; the branch list stays as it is. It shares repoLoad_ with the full load, so
// the two kinds of job use one loader. Choosing the ref that is already selected loads its log
// again.
void GitPage::selectGitRef(const QString& name) {
    startTicker();
    state_.selectedRef = name;
    state_.loading = true;
    state_.commits.clear();
    clearSelection();
    rebuild();

    ++jobsStarted_;
    const QString top = repo();
    repoLoad_.start<QList<GitCommit>>(
        this, [top, name](const GitCancel& cancel) { return gitLog(top, name, cancel); },
        [this](QList<GitCommit> commits) {
            stopTicker();
            state_.loading = false;
            state_.commits = std::move(commits);
            rebuild();
            Q_EMIT repositoryLoaded();
        },
        pool_);
}

// Shows the files changed by a commit or in the working tree. Selecting the current revision again
// returns at once, which keeps its file list and open diff.
void GitPage::selectGitRevision(const QString& revision) {
    if (state_.selectedRevision == revision)
        return;
    // Comes before the assignment below, because clearSelection() also resets selectedRevision.
    clearSelection();
    state_.selectedRevision = revision;
    state_.loadingChanges = true;
    rebuildChanges();
    rebuildDiff();
    commitList_->refresh();

    ++jobsStarted_;
    const QString top = repo();
    changesLoad_.start<ChangesAnswer>(
        this,
        [top, revision](const GitCancel& cancel) {
            ChangesAnswer answer;
            if (revision == kGitWorkingTreeRevision) {
                answer.files = gitWorkingTreeChanges(top, cancel);
            } else {
                // In git's notation a trailing ^ names the first parent, so a commit is compared
                // with that one; a merge therefore shows what it brought into the branch it was
                // made on.
                answer.files = gitCommitChanges(top, revision + u'^', revision, cancel);
                answer.detail = gitCommitDetail(top, revision, cancel);
            }
            return answer;
        },
        [this, revision](ChangesAnswer answer) {
            // An answer for a revision that is no longer selected would put the wrong files under
            // the new one, so it is dropped.
            if (state_.selectedRevision != revision)
                return;
            state_.loadingChanges = false;
            state_.changedFiles = std::move(answer.files);
            state_.commitDetail = std::move(answer.detail);
            rebuildChanges();
            Q_EMIT changesLoaded();
        },
        pool_);
}

// Loads both versions of a file and shows their diff. The path identifies the file within the
// selected revision, so a second click on the same one starts nothing. The old rows and bytes are
// dropped before the job starts, so that they are never taken for those of the new file.
void GitPage::showGitFileDiff(const GitChangedFile& file) {
    if (state_.selectedFile && state_.selectedFile->path == file.path)
        return;
    state_.selectedFile = file;
    state_.loadingDiff = true;
    state_.diffRows = std::make_shared<const DiffRows>();
    state_.shownLeftBytes.reset();
    state_.shownRightBytes.reset();
    state_.shownTextsFile.reset();
    fileList_->refresh();
    rebuildDiff();

    ++jobsStarted_;
    const QString top = repo();
    const std::optional<QString> revision = state_.selectedRevision;
    diffLoad_.start<DiffAnswer>(
        this,
        [top, revision, file](const GitCancel& cancel) {
            DiffAnswer answer;
            // Without a revision there is nothing to ask git for, and the diff is made from two
            // empty versions.
            if (!revision)
                answer.versions = GitFileVersions{};
            else
                answer.versions = loadGitFileVersions(top, *revision, file, cancel);
            // A version that cannot be read shows both sides empty.
            const GitFileVersions shown = answer.versions.value_or(GitFileVersions{});
            answer.rows = computeLineDiffWithDefaults(linesOf(shown.left), linesOf(shown.right));
            return answer;
        },
        [this, file, revision](DiffAnswer answer) {
            // Both must still match: the same path can be selected again under another revision
            // while this answer is on its way.
            if (state_.selectedRevision != revision || !state_.selectedFile ||
                state_.selectedFile->path != file.path)
                return;
            state_.loadingDiff = false;
            state_.diffRows = std::make_shared<const DiffRows>(std::move(answer.rows));
            // Kept only when both were read, so that a failed read is tried
            // again by a double click instead of opening two empty files.
            if (answer.versions && revision) {
                state_.shownLeftBytes = answer.versions->left;
                state_.shownRightBytes = answer.versions->right;
                state_.shownTextsFile = file;
            }
            // loadingDiff has to be false by now, or rebuildDiff() would show the spinner and
            // return.
            rebuildDiff();
            Q_EMIT diffLoaded();
        },
        pool_);
}

// Writes the two versions to temporary files and has them opened by path. If the diff on show was
// made from this file, its bytes are reused, so the opened files match that diff even if the
// working file has changed since.
void GitPage::openGitFileDiff(const GitChangedFile& file) {
    const std::optional<QString> revision = state_.selectedRevision;
    if (!revision)
        return;
    std::optional<GitFileVersions> shown;
    // The path is enough to compare here, because clearSelection() resets these fields whenever
    // the revision changes.
    if (state_.shownTextsFile && state_.shownTextsFile->path == file.path &&
        state_.shownLeftBytes && state_.shownRightBytes)
        shown = GitFileVersions{*state_.shownLeftBytes, *state_.shownRightBytes};
    // Counts the openings that have to read from git; one served from the kept bytes is left out.
    if (!shown)
        ++jobsStarted_;

    const QString top = repo();
    // Every opening is its own request: two quick double clicks open two tabs.
    runGitInBackground<std::optional<OpenAnswer>>(
        this,
        [top, revision, file, shown](const GitCancel& cancel) -> std::optional<OpenAnswer> {
            const std::optional<GitFileVersions> versions =
                shown ? shown : loadGitFileVersions(top, *revision, file, cancel);
            if (!versions)
                return std::nullopt;
            // A private folder (0700) of its own for every opening.
            auto folder =
                std::make_shared<QTemporaryDir>(QDir::tempPath() + u"/kestrany_git_XXXXXX"_qs);
            if (!folder->isValid())
                return std::nullopt;
            QFile::setPermissions(folder->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            const GitVersionNames names = gitVersionFileNames(file.path, *revision);
            // The names follow the order of the struct's fields: folder, left, right.
            OpenAnswer answer{folder, folder->filePath(names.left), folder->filePath(names.right)};
            // The versions' bytes exactly as git holds them: these are the
            // program's own temporary files, not users' files.
            if (!writeFile(answer.left, versions->left) ||
                !writeFile(answer.right, versions->right))
                return std::nullopt;
            return answer;
        },
        [this](std::optional<OpenAnswer> answer) {
            if (!answer)
                return;
            // The paths are copied because they are needed again after openPaths_ has run. That
            // call may lead to this page being destroyed, which the guarded pointer detects before
            // the signal is sent.
            const QString left = answer->left;
            const QString right = answer->right;
            const QPointer<GitPage> alive(this);
            if (openPaths_)
                openPaths_(left, right, std::move(answer->folder));
            if (alive)
                Q_EMIT fileDiffOpened(left, right);
        },
        pool_);
}

// Loads the three versions that git keeps of an unmerged file and opens a merge on them. Files
// with another status have no conflict to resolve and are ignored.
void GitPage::openGitConflict(const GitChangedFile& file) {
    if (file.status != u"U"_qs)
        return;
    ++jobsStarted_;
    const QString top = repo();
    const QString path = file.path;
    runGitInBackground<ConflictAnswer>(
        this,
        [top, path](const GitCancel& cancel) {
            const GitConflictStages stages = loadGitConflictStages(top, path, cancel);
            return ConflictAnswer{linesOf(stages.base), linesOf(stages.ours),
                                  linesOf(stages.theirs)};
        },
        [this, top, path](ConflictAnswer answer) {
            const GitConflictKeys keys = gitConflictKeys(top, path);
            const QPointer<GitPage> alive(this);
            // The merge is opened with keys, not texts: base and theirs are stored under theirs
            // before it opens. The working file's key is passed twice, and the text of ours is
            // stored under it.
            host_.setTextBuffer(keys.base, answer.base);
            host_.setTextBuffer(keys.theirs, answer.theirs);
            if (openMerge_)
                openMerge_(keys.base, keys.workingFile, keys.workingFile, keys.theirs, keys.title);
            // The merge's left side is "ours" from the index, not the
            // working file with its conflict markers; saving the merge
            // writes the working file.
            host_.setTextBuffer(keys.workingFile, answer.ours);
            if (alive)
                Q_EMIT conflictOpened();
        },
        pool_);
}

// Turns the stored fraction into pixels, moves and limits it, and stores it as a fraction again.
// At a width of 1000 and a fraction of 0.3, a drag by 50 gives 350 and thus 0.35, if the margin
// allows it.
void GitPage::dragColumnSplitter(int dx) {
    const int width = browser_->width();
    // A box without width has no fraction to compute; the division below needs a width above 0.
    if (width <= 0)
        return;
    const int current = int(std::lround(width * state_.leftPaneFraction));
    state_.leftPaneFraction = double(clampGitPane(current + dx, width, kGitMinPane)) / width;
    layoutBrowser();
}

// Works like dragColumnSplitter(), but on the height and with the margin of the changes pane.
void GitPage::dragRowSplitter(int dy) {
    const int height = browser_->height();
    if (height <= 0)
        return;
    const int current = int(std::lround(height * state_.changesPaneFraction));
    state_.changesPaneFraction =
        double(clampGitPane(current + dy, height, kGitMinChanges)) / height;
    layoutBrowser();
}

// Places the panes from the two fractions after a resize or a drag. The parts of the left column
// are positioned relative to leftColumn_, those on the right relative to browser_. The lower
// bounds of 0 keep a very small box from producing negative sizes.
void GitPage::layoutBrowser() {
    const int width = browser_->width();
    const int height = browser_->height();
    const int leftWidth = std::clamp(int(std::lround(width * state_.leftPaneFraction)), 0, width);
    leftColumn_->setGeometry(0, 0, leftWidth, height);
    // The branches get a fixed quarter, header included: at a height of 800 the divider lies at
    // 200 and the commits header starts at 201.
    const int branchesHeight = int(std::lround(height * 0.25));
    const int header = GitSectionHeader::kHeight;
    branchesHeader_->setGeometry(0, 0, leftWidth, header);
    branchList_->setGeometry(0, header, leftWidth, std::max(0, branchesHeight - header));
    leftDivider_->setGeometry(0, branchesHeight, leftWidth, 1);
    commitsHeader_->setGeometry(0, branchesHeight + 1, leftWidth, header);
    commitList_->setGeometry(0, branchesHeight + 1 + header, leftWidth,
                             std::max(0, height - branchesHeight - 1 - header));
    columnSplitter_->setGeometry(leftWidth, 0, GitSplitter::kThickness, height);

    const int rightX = leftWidth + GitSplitter::kThickness;
    const int rightWidth = std::max(0, width - rightX);
    const int changesHeight =
        std::clamp(int(std::lround(height * state_.changesPaneFraction)), 0, height);
    // The changes, the splitter and the diff are stacked without overlap, and the diff takes
    // whatever height is left.
    changesArea_->setGeometry(rightX, 0, rightWidth, changesHeight);
    rowSplitter_->setGeometry(rightX, changesHeight, rightWidth, GitSplitter::kThickness);
    diffArea_->setGeometry(rightX, changesHeight + GitSplitter::kThickness, rightWidth,
                           std::max(0, height - changesHeight - GitSplitter::kThickness));
}

// Gives an empty rectangle for a row that does not exist or has no conflict, and otherwise the
// same rectangle that paintFile() draws.
QRect GitPage::resolveButtonRect(int row) const {
    if (row < 0 || row >= state_.changedFiles.size() || state_.changedFiles[row].status != u"U"_qs)
        return {};
    return conflictButtonRect(fileList_->rowRect(row), sizedFont(font(), 10, QFont::DemiBold),
                              localizationsOrEnglish(this).resolveConflict());
}

QWidget* GitPage::shownBody() const {
    return body_->currentWidget();
}

QWidget* GitPage::shownChanges() const {
    return changesBody_->currentWidget();
}

QWidget* GitPage::shownDiff() const {
    return diffArea_->currentWidget();
}

// Brings the whole page in line with state_. Loading comes before an error, and an error before
// the browser. The browser's parts are updated even while another page is on top, so they are
// ready when it appears.
void GitPage::rebuild() {
    if (state_.loading) {
        progressPanel_->setStartTime(state_.loadStartedAt);
        body_->setCurrentWidget(progressPanel_);
    } else if (state_.errorText) {
        body_->setCurrentWidget(errorLabel_);
    } else {
        body_->setCurrentWidget(browser_);
    }
    rebuildTexts();
    rebuildLists();
    rebuildChanges();
    rebuildDiff();
}

// Sets texts and colours together, because changeEvent() calls it for a new language and for a new
// palette alike.
void GitPage::rebuildTexts() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    const AppPalette& palette = paletteOf(this);
    progressPanel_->setMessage(texts.loadingRepository());
    // The error is stored as finished text, so it has to be replaced here to follow a change of
    // language.
    if (state_.errorText)
        state_.errorText = texts.noGitRepository();
    errorLabel_->setText(state_.errorText.value_or(QString()));
    branchesHeader_->setTitle(texts.branchesLabel());
    commitsHeader_->setTitle(texts.commitsLabel());
    changesHeader_->setTitle(texts.changedFiles());
    diffHint_->setText(texts.selectFileHint());
    // The divider fills itself with its Window colour through autoFillBackground, so that is the
    // role to set.
    QPalette divider = leftDivider_->palette();
    divider.setColor(QPalette::Window, palette.border);
    leftDivider_->setPalette(divider);
    for (QLabel* label : {changesHint_, diffHint_}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, palette.textMuted);
        label->setPalette(colours);
    }
    QPalette error = errorLabel_->palette();
    error.setColor(QPalette::WindowText, palette.textSecondary);
    errorLabel_->setPalette(error);
    for (QLabel* label : {detailSubject_, detailBody_, detailMeta_}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText,
                         label == detailMeta_ ? palette.textSecondary : palette.text);
        label->setPalette(colours);
    }
}

// The number of heights is also the number of rows. The commit list has one row more than there
// are commits, and keeps its working tree row when there are none.
void GitPage::rebuildLists() {
    QList<int> branchHeights(state_.branches.size(), kBranchRowHeight);
    branchList_->setRowHeights(branchHeights);
    QList<int> commitHeights;
    commitHeights.reserve(state_.commits.size() + 1);
    commitHeights.append(kWorkingTreeRowHeight);
    // Only a commit with refs needs the taller row, as paintCommit() draws its third line just for
    // those.
    for (const GitCommit& commit : state_.commits)
        commitHeights.append(commit.refs.isEmpty() ? kCommitRowHeight : kCommitRowWithRefsHeight);
    commitList_->setRowHeights(commitHeights);
}

// Shows the detail panel, the file list or a hint, as state_ demands. The commit list is refreshed
// too, because its highlight depends on the selected revision.
void GitPage::rebuildChanges() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    commitList_->refresh();
    changesHeader_->setBusy(state_.loadingChanges);
    if (const std::optional<GitCommitDetail>& detail = state_.commitDetail) {
        detailSubject_->setText(detail->commit.subject);
        detailBody_->setText(detail->body.join(u'\n'));
        // An empty label would still take up its share of the layout's spacing, so it is hidden.
        detailBody_->setVisible(!detail->body.isEmpty());
        const QString date = dateLocale().toString(detail->commit.date, u"MMM d, yyyy HH:mm"_qs);
        detailMeta_->setText(texts.authorColumn() + u": "_qs + detail->commit.authorName +
                             u" <"_qs + detail->commit.authorEmail + u">      "_qs +
                             texts.dateColumn() + u": "_qs + date + u"      SHA: "_qs +
                             detail->commit.shortHash);
        detailPanel_->show();
    } else {
        detailPanel_->hide();
    }
    QList<int> heights;
    heights.reserve(state_.changedFiles.size());
    // paintFile() makes the same test for a slash to decide on its second line, so the two must
    // agree.
    for (const GitChangedFile& file : state_.changedFiles)
        heights.append(file.path.contains(u'/') ? kFileRowWithFolderHeight : kFileRowHeight);
    fileList_->setRowHeights(heights);
    if (!state_.selectedRevision) {
        changesHint_->setText(texts.selectCommitHint());
        // Three cases: no revision asks the user to select one; files, or a load still running,
        // show the list; a finished load without files says that there are no changes. During a
        // load the list is empty and the header shows that it is busy.
        changesBody_->setCurrentWidget(changesHint_);
    } else if (!state_.changedFiles.isEmpty() || state_.loadingChanges) {
        changesBody_->setCurrentWidget(fileList_);
    } else {
        changesHint_->setText(texts.noChanges());
        changesBody_->setCurrentWidget(changesHint_);
    }
}

// Picks what the diff area shows: the spinner during a load, the hint without a file, and
// otherwise the diff view with the current rows and settings. The file list is refreshed first,
// because its highlight follows the selected file.
void GitPage::rebuildDiff() {
    fileList_->refresh();
    if (state_.loadingDiff) {
        diffArea_->setCurrentWidget(diffSpinner_);
        return;
    }
    if (!state_.selectedFile) {
        diffArea_->setCurrentWidget(diffHint_);
        return;
    }
    const GitChangedFile& file = *state_.selectedFile;
    // Revision and path together name a diff. A settings change leaves this unchanged, so the view
    // is kept and just configured again.
    const QString identity =
        u"git_diff_"_qs + state_.selectedRevision.value_or(QString()) + u'_' + file.path;
    if (identity != diffIdentity_) {
        // Another file or revision gets a fresh view: no scroll position,
        // folds or search carried over from the one before.
        diffIdentity_ = identity;
        diffArea_->removeWidget(diffView_);
        // The old view leaves the stack at once but is deleted later from the event loop, so a
        // call that is still running inside it can finish.
        diffView_->deleteLater();
        diffView_ = new TextDiffView(diffArea_);
        diffArea_->addWidget(diffView_);
    }
    const PageSettings settings = host_.settings();
    TextDiffViewConfig config;
    // The rows are shared with the view, not copied; they are const, so neither side can change
    // them under the other.
    config.rows = state_.diffRows;
    config.leftPath = gitOlderPath(file);
    config.rightPath = file.path;
    config.fontSize = settings.fontSize;
    config.showMinimap = settings.showMinimap;
    config.onFontSizeChange = [this](double size) { host_.setFontSize(size); };
    diffView_->setConfig(std::move(config));
    diffArea_->setCurrentWidget(diffView_);
}

// When the selected ref is the literal "HEAD", no local branch has that name, so the current
// branch is marked in its place.
bool GitPage::branchHighlighted(const GitBranch& branch) const {
    return branch.name == state_.selectedRef ||
           (branch.isCurrent && state_.selectedRef == u"HEAD"_qs);
}

void GitPage::paintBranch(QPainter& painter, int row, const QRect& rect, bool hovered) const {
    if (row >= state_.branches.size())
        return;
    const GitBranch& branch = state_.branches[row];
    const AppPalette& palette = paletteOf(this);
    const bool highlighted = branchHighlighted(branch);
    paintRowBackground(painter, rect, highlighted, hovered, palette);
    const QColor iconColour = highlighted ? AppColours::accent : palette.textSecondary;
    paintMaterialIcon(painter, QRectF(rect.left() + 10, rect.top() + 7, 14, 14),
                      branch.isRemote ? u"cloud"_qs : u"call_split"_qs, iconColour, 14);
    // The right edge of the free space. A HEAD chip moves it left by the chip's width and 6 px,
    // and the branch name is shortened to fit what remains.
    int right = rect.right() - 8;
    const QFont chipFont = sizedFont(font(), 8, QFont::DemiBold);
    if (branch.isCurrent) {
        painter.setFont(chipFont);
        // The 12 px are the two 5 px paddings and 2 px of border that paintChip() adds, so the
        // chip gets its natural width and the text is not shortened. The chip font is set first
        // because the painter's metrics follow it.
        const int width = painter.fontMetrics().horizontalAdvance(u"HEAD"_qs) + 12;
        paintChip(painter, right - width, rect.center().y(), u"HEAD"_qs, chipFont,
                  AppColours::accent, width);
        right -= width + 6;
    }
    const QFont nameFont =
        sizedFont(font(), 10, branch.isCurrent || highlighted ? QFont::DemiBold : QFont::Normal);
    painter.setFont(nameFont);
    painter.setPen(highlighted ? palette.text : palette.textSecondary);
    // Without a chip, a 240 px wide row at x 0 has its free edge at 231, which leaves 199 px for
    // the name. The lower bound covers rows too narrow for any text.
    const QRect text(rect.left() + 32, rect.top(), std::max(0, right - rect.left() - 32),
                     rect.height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(nameFont).elidedText(branch.name, Qt::ElideRight, text.width()));
}

void GitPage::paintCommit(QPainter& painter, int row, const QRect& rect, bool hovered) const {
    const AppPalette& palette = paletteOf(this);
    // The working tree row has no commit behind it, so it is handled before state_.commits is
    // looked at.
    if (row == 0) {
        paintRowBackground(painter, rect, state_.selectedRevision == kGitWorkingTreeRevision,
                           hovered, palette);
        QFont italic = sizedFont(font(), 10, QFont::DemiBold);
        italic.setItalic(true);
        painter.setFont(italic);
        painter.setPen(palette.text);
        painter.drawText(rect.adjusted(12, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         localizationsOrEnglish(this).workingTree());
        return;
    }
    if (row - 1 >= state_.commits.size())
        return;
    const GitCommit& commit = state_.commits[row - 1];
    paintRowBackground(painter, rect, state_.selectedRevision == commit.hash, hovered, palette);
    const int left = rect.left() + 10;
    // The row without its margins, 10 px on the left and 8 px on the right.
    const int width = rect.width() - 18;
    QFont hashFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    hashFont.setPointSizeF(8.5);
    const int firstLine = rect.top() + 14;
    // The hash chip takes up to 90 px, and its returned width decides where the subject starts.
    const int chipWidth =
        paintChip(painter, left, firstLine, commit.shortHash, hashFont, palette.textSecondary, 90);
    const QFont subjectFont = sizedFont(font(), 10);
    painter.setFont(subjectFont);
    painter.setPen(palette.text);
    const QRect subject(left + chipWidth + 6, rect.top() + 4, std::max(0, width - chipWidth - 6),
                        20);
    painter.drawText(
        subject, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(subjectFont).elidedText(commit.subject, Qt::ElideRight, subject.width()));
    const QFont smallFont = sizedFont(font(), 8.5);
    painter.setFont(smallFont);
    painter.setPen(palette.textMuted);
    const QString second =
        dateLocale().toString(commit.date, u"MMM d, yyyy"_qs) + u"  "_qs + commit.authorName;
    const QRect meta(left, rect.top() + 24, width, 16);
    painter.drawText(meta, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(smallFont).elidedText(second, Qt::ElideRight, meta.width()));
    // These rows are 46 px high, so chips centred at 52 px would fall outside them.
    if (commit.refs.isEmpty())
        return;
    const QFont refFont = sizedFont(font(), 7.5, QFont::DemiBold);
    int x = left;
    const int centreY = rect.top() + 52;
    for (int index = 0; index < std::min(int(commit.refs.size()), kMaxRefChips); ++index) {
        const auto [text, colour] = refChip(commit.refs[index], palette);
        // The chips share one line: after a 60 px chip at x 10 the next starts at 74. Each may use
        // all the room that is left and is shortened to it; below 24 px the remaining ones are
        // left out.
        const int room = left + width - x;
        if (room < 24)
            break;
        x += paintChip(painter, x, centreY, text, refFont, colour, room) + 4;
    }
}

void GitPage::paintFile(QPainter& painter, int row, const QRect& rect, bool hovered) const {
    if (row >= state_.changedFiles.size())
        return;
    const GitChangedFile& file = state_.changedFiles[row];
    const AppPalette& palette = paletteOf(this);
    paintRowBackground(painter, rect, state_.selectedFile && state_.selectedFile->path == file.path,
                       hovered, palette);
    // The look of a modified file, which also serves any status not named below. A renamed file
    // changes the icon but keeps the colour.
    QString icon = u"edit"_qs;
    QColor colour = palette.modifiedStrong;
    if (file.status == u"A"_qs) {
        icon = u"add_circle_outline"_qs;
        colour = palette.addedStrong;
    } else if (file.status == u"D"_qs) {
        icon = u"remove_circle_outline"_qs;
        colour = palette.removedStrong;
    } else if (file.status == u"R"_qs) {
        icon = u"drive_file_rename_outline"_qs;
    } else if (file.status == u"U"_qs) {
        icon = u"warning_amber"_qs;
        colour = palette.removedStrong;
    }
    const bool hasFolder = file.path.contains(u'/');
    // With a folder, the 42 px row holds an 18 px title from 5 to 23 and a 15 px folder line down
    // to 38. Without one, the title takes the full height and is centred in it.
    const int titleTop = rect.top() + (hasFolder ? 5 : 0);
    const int titleHeight = hasFolder ? 18 : rect.height();
    paintMaterialIcon(painter,
                      QRectF(rect.left() + 10, titleTop + (titleHeight - 16) / 2.0, 16, 16), icon,
                      colour, 16);

    // As in paintBranch(), this is the right edge left for the title; in a conflict the button and
    // the badge are placed from the right and move it inwards.
    int right = rect.right() - 8;
    if (file.status == u"U"_qs) {
        const AppLocalizations& texts = localizationsOrEnglish(this);
        const QFont buttonFont = sizedFont(font(), 10, QFont::DemiBold);
        const QRect button = conflictButtonRect(rect, buttonFont, texts.resolveConflict());
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColours::accent);
        painter.drawRoundedRect(button, 4, 4);
        painter.setBrush(Qt::NoBrush);
        painter.setFont(buttonFont);
        painter.setPen(Qt::white);
        painter.drawText(button, Qt::AlignCenter, texts.resolveConflict());
        const QFont badgeFont = sizedFont(font(), 8, QFont::DemiBold);
        painter.setFont(badgeFont);
        // Adds the same 12 px as the HEAD chip, so that the badge text fits in full.
        const int badgeWidth = painter.fontMetrics().horizontalAdvance(texts.mergeConflict()) + 12;
        const int badgeX = button.left() - 8 - badgeWidth;
        paintChip(painter, badgeX, rect.center().y(), texts.mergeConflict(), badgeFont,
                  palette.removedText, badgeWidth);
        right = badgeX - 8;
    }

    QString title = gitFileName(file.path);
    // Only file names are joined here, so a move that keeps the name reads "a.txt → a.txt"; the
    // line below then tells the new folder.
    if (file.oldPath)
        title = gitFileName(*file.oldPath) + u" \u2192 "_qs + title;
    const QFont titleFont = sizedFont(font(), 10);
    painter.setFont(titleFont);
    painter.setPen(palette.text);
    const QRect titleRect(rect.left() + 34, titleTop, std::max(0, right - rect.left() - 34),
                          titleHeight);
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleRect.width()));
    if (hasFolder) {
        const QFont folderFont = sizedFont(font(), 8.5);
        painter.setFont(folderFont);
        painter.setPen(palette.textMuted);
        const QRect folderRect(titleRect.left(), titleTop + titleHeight, titleRect.width(), 15);
        // "src/a/b.cpp" shows "src/a". A long path is shortened at its start, which keeps the
        // innermost folders readable.
        painter.drawText(folderRect, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(folderFont)
                             .elidedText(file.path.left(file.path.lastIndexOf(u'/')), Qt::ElideLeft,
                                         folderRect.width()));
    }
}

void GitPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        loadGitRepository();
        // Accepted, so that F5 does not travel on to a parent widget; other keys go to the base
        // class.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GitPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeFocusOnFirstShow(*this, focusedOnce_);
}

void GitPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Texts and colours are looked up through the widget, so a new parent can change them just as
    // a new language or palette does.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::PaletteChange) {
        rebuildTexts();
        rebuildChanges();
        // The rows are painted from the current texts and palette, so a refresh is enough; their
        // heights do not depend on either.
        branchList_->refresh();
        commitList_->refresh();
    }
}

} // namespace kestrany
