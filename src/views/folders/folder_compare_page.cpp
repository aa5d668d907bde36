/*
 * Runs the comparison of a tab's two folders and keeps its result in two entry lists that the tree
 * view reads in place. A refresh takes a new generation number from the runner and results with an
 * older number are dropped, so a newer run can start at once. Local runs deliver a root level,
 * then deeper levels and roll-ups, which are merged into the lists; remote folders are listed one
 * side after the other and compared a level at a time. Handlers change the state first, recount
 * where statuses may have changed, then call showState, which pushes the state into the widgets.
 * Path changes go out to the host and take effect through setTab.
 */
#include "views/folders/folder_compare_page.h"

#include "folders/level_compare.h"
#include "folders/ops/apply_copy.h"
#include "remote/core/remote_location.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"
#include "ui/views/snack_bar.h"
#include "views/folders/dir_bars.h"
#include "views/folders/dir_tree_view.h"
#include "views/folders/folder_page_parts.h"
#include "views/folders/path_swap_button.h"
#include "views/source/source_bar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrany {

namespace {

constexpr int kPlaceholderIconPixels = 40;
// Events of a deep comparison come in bursts; the tree is rebuilt at most
// this often (and never more often than twice its own cost allows).
constexpr qint64 kMaxShowDelayMs = 200;

// The last component of a path, with trailing separators of either kind ignored. For "/a/b/" end
// moves from 5 to 4 and start to 3, which gives "b"; a path made of separators alone gives an
// empty string.
QString sideName(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && (path[end - 1] == u'/' || path[end - 1] == u'\\'))
        --end;
    qsizetype start = end;
    while (start > 0 && path[start - 1] != u'/' && path[start - 1] != u'\\')
        --start;
    return path.mid(start, end - start);
}

// What the body shows while a side is missing: a folder icon, the title and
// the hint, centred.
class EmptyPathsPlaceholder : public QWidget {
  public:
    explicit EmptyPathsPlaceholder(QWidget* parent) : QWidget(parent) {}
    void setTexts(const QString& title, const QString& hint) {
        title_ = title;
        hint_ = hint;
        QWidget::update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        const QFont titleFont = appFont(13);
        const QFont hintFont = appFont(11);
        const int titleHeight = QFontMetrics(titleFont).height();
        const int hintHeight = QFontMetrics(hintFont).height();
        // Height of the whole block: icon, 16 px gap, title, 8 px gap, hint. With an 18 px title
        // and a 15 px hint it is 97, so a widget 297 px high starts drawing at y = 100. In a
        // widget lower than the block y is negative and both ends are cut off alike.
        const int total = kPlaceholderIconPixels + 16 + titleHeight + 8 + hintHeight;
        int y = (height() - total) / 2;
        paintMaterialIcon(painter, QRectF(0, y, width(), kPlaceholderIconPixels),
                          QStringLiteral("folder_open"), palette.textMuted, kPlaceholderIconPixels);
        y += kPlaceholderIconPixels + 16;
        painter.setFont(titleFont);
        painter.setPen(palette.textSecondary);
        painter.drawText(QRect(0, y, width(), titleHeight), Qt::AlignCenter, title_);
        y += titleHeight + 8;
        painter.setFont(hintFont);
        painter.setPen(palette.textMuted);
        painter.drawText(QRect(0, y, width(), hintHeight), Qt::AlignCenter, hint_);
    }

  private:
    QString title_;
    QString hint_;
};

// Changes the entries the row points to, not the row itself, so the flag reaches the shown tree
// with its next rebuild. A row present on one side only has a null pointer on the other.
void setPending(const DirTreeRow& row, bool pending) {
    if (row.left)
        row.left->pending = pending;
    if (row.right)
        row.right->pending = pending;
}

// Sets the status on this level only; children of the entries keep theirs.
void markAll(const DirEntryList& entries, DiffStatus status) {
    for (const DirEntryPtr& entry : entries)
        entry->status = status;
}

} // namespace

// The order matters: buildLayout creates the widgets that applyTexts and showState use without a
// null check, and the runner's signals are connected before the first run starts. With a path
// still empty the final refresh does nothing and the page stays on what showState chose.
FolderComparePage::FolderComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent)
    : QWidget(parent), tab_(tab), host_(host), runner_(new FolderCompareRunner(nullptr, this)),
      ticker_(new QTimer(this)), showTimer_(new QTimer(this)) {
    setFocusPolicy(Qt::StrongFocus);
    buildLayout();
    connect(runner_, &FolderCompareRunner::levelReady, this, &FolderComparePage::onLevel);
    connect(runner_, &FolderCompareRunner::rolledUp, this, &FolderComparePage::onRollUp);
    connect(runner_, &FolderCompareRunner::finished, this, &FolderComparePage::onRunFinished);
    ticker_->setInterval(kTickerMs);
    connect(ticker_, &QTimer::timeout, this, [this] {
        if (progressPanel_->isVisible())
            progressPanel_->refresh();
    });
    // Single shot, so one rebuild serves all the results that came in since scheduleShow armed it.
    showTimer_->setSingleShot(true);
    connect(showTimer_, &QTimer::timeout, this, &FolderComparePage::showState);
    applyTexts();
    showState();
    refreshFolderComparison();
}

// closing_ is set before the cancelling, so a runner signal that arrives during the teardown
// returns at the first test of its handler.
FolderComparePage::~FolderComparePage() {
    // Every run still under way finds itself stale and ends without a trace.
    closing_ = true;
    runner_->cancelAll();
    ticker_->stop();
    showTimer_->stop();
    left_.clear();
    right_.clear();
}

void FolderComparePage::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* paths = new QHBoxLayout;
    paths->setContentsMargins(0, 0, 0, 0);
    paths->setSpacing(0);
    // A source bar per side that picks folders; a remote location entered
    // there is listed, never fetched as a file.
    leftBar_ = new SourceBar(host_, barConfig(true), this);
    rightBar_ = new SourceBar(host_, barConfig(false), this);
    leftBar_->setObjectName(QStringLiteral("leftSourceBar"));
    rightBar_->setObjectName(QStringLiteral("rightSourceBar"));
    leftBar_->setOnPathChanged([this](const QString& path) { submitPath(true, path); });
    rightBar_->setOnPathChanged([this](const QString& path) { submitPath(false, path); });
    for (SourceBar* bar : {leftBar_, rightBar_}) {
        // Editor text finished outside the bar's own editing (set by a program
        // or an accessibility client) commits as well.
        QLineEdit* editor = bar->pathEditor();
        connect(editor, &QLineEdit::editingFinished, this, [bar, editor] {
            // While the bar itself is editing, it commits on its own, and a second submission here
            // would repeat it. Text equal to the configured path is no change.
            if (!bar->isEditing() && editor->text().trimmed() != bar->config().path)
                bar->submitSourcePath(editor->text());
        });
    }
    swap_ = new PathSwapButton([this] { swapSides(); }, QString(), this);
    paths->addWidget(leftBar_, 1);
    paths->addWidget(swap_, 0, Qt::AlignTop);
    paths->addWidget(rightBar_, 1);
    column->addLayout(paths);

    progressLine_ = new ProgressLine(this);
    column->addWidget(progressLine_);
    summary_ = new DirSummaryBar([this] { refreshFolderComparison(); }, this);
    column->addWidget(summary_);

    body_ = new QStackedWidget(this);
    placeholder_ = new EmptyPathsPlaceholder(body_);
    errorPanel_ = new CentredText(body_);
    treeBox_ = new QWidget(body_);
    auto* treeColumn = new QVBoxLayout(treeBox_);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->setSpacing(0);
    filterBar_ = new DirFilterBar([this](const DiffStatusSet& filter) { setStatusFilter(filter); },
                                  [this] { toggleAllExpanded(); }, treeBox_);
    // With onCopyRequested left empty the view runs its own copy and reports back through onCopied
    // or onRefresh.
    tree_ = new DirTreeView(
        DirTreeView::Callbacks{
            .onSortChanged = [this](DirSortColumn sortColumn,
                                    DirSortDirection direction) { setSort(sortColumn, direction); },
            .onToggleExpand = [this](const DirTreeRow& row) { toggleRowExpanded(row); },
            .onCopyRequested = {},
            .onOpenPair = [this](const DirTreeRow& row) { openPairInTab(row); },
            .onComparePaths =
                [this](const QString& left, const QString& right) {
                    if (openPaths_)
                        openPaths_(left, right);
                },
            .onCopied = [this](std::vector<CopiedRow> rows) { applyCopiedRows(std::move(rows)); },
            .onRefresh = [this] { refreshFolderComparison(); },
            .onOpenExternally = [this](const QString& path) { onOpenExternally(path); },
            .onCopyProgress =
                [this](const std::optional<QString>& path) {
                    // Stored as well as shown: showState sets the bar again from copyProgress_,
                    // while the direct call updates it without rebuilding the tree.
                    copyProgress_ = path;
                    filterBar_->setCopyProgressPath(path);
                },
        },
        treeBox_);
    // The view keeps these two addresses, so new results must be assigned into left_ and right_
    // themselves; the members are never exchanged for other list objects.
    tree_->setEntries(&left_, &right_);
    treeColumn->addWidget(filterBar_);
    treeColumn->addWidget(tree_, 1);
    progressPanel_ = new ProgressPanel(QString(), std::nullopt, std::nullopt, body_);
    // The cast gives the braced list one element type, which the loop needs. Being added first,
    // the placeholder is the current page until showState picks one.
    for (QWidget* page :
         {placeholder_, errorPanel_, treeBox_, static_cast<QWidget*>(progressPanel_)})
        body_->addWidget(page);
    column->addWidget(body_, 1);
}

// Runs at construction and again on a language change. The shown error is a finished sentence in
// the old language, so it is put together again from errorDetail_, which holds the bare reason.
void FolderComparePage::applyTexts() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    swap_->setToolTip(texts.swapSides());
    swap_->setAccessibleName(texts.swapSides());
    static_cast<EmptyPathsPlaceholder*>(placeholder_)
        ->setTexts(texts.selectTwoDirectories(), texts.selectDirectoriesHint());
    progressPanel_->setMessage(texts.scanningDirectories());
    if (error_) {
        error_ = texts.errorLoadingDirectories(errorDetail_);
        static_cast<CentredText*>(errorPanel_)->setText(*error_);
    }
}

void FolderComparePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
    } else if (event->type() == QEvent::ParentChange) {
        // Under another parent the catalogue in force may be another one: the
        // page and every bar on it take their texts again.
        QEvent languageChange(QEvent::LanguageChange);
        // sendEvent delivers at once, so this re-enters changeEvent and takes the branch above;
        // the event may therefore live on the stack.
        QCoreApplication::sendEvent(this, &languageChange);
    }
}

void FolderComparePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing takes the focus. Taking it on later ones would pull it away from the
    // path field or tree the user had left it in.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void FolderComparePage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        event->accept();
        refreshFolderComparison();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Starts no run by itself: the next refresh or expansion uses the new source. With a null source
// toggleAllExpanded falls back to the default local one.
void FolderComparePage::setFolderSource(std::shared_ptr<const FolderSource> source) {
    source_ = std::move(source);
}

// Gives -1 once the page is being torn down, a value no unsigned generation number takes while it
// fits the signed range.
qint64 FolderComparePage::generation() const {
    return closing_ ? -1 : qint64(runner_->currentGeneration());
}

// The paths are compared before tab_ is overwritten, and tab_ is overwritten before the refresh,
// which reads its paths from there. A change of the title alone updates the widgets without a new
// run.
void FolderComparePage::setTab(const ComparisonTab& tab) {
    const bool pathsChanged = tab.leftPath != tab_.leftPath || tab.rightPath != tab_.rightPath;
    tab_ = tab;
    showState();
    if (pathsChanged)
        refreshFolderComparison();
}

// Asks the host rather than tab_, since the page's copy may be behind: the tab may have been
// closed or turned into a file comparison meanwhile.
bool FolderComparePage::stillShown() const {
    if (closing_)
        return false;
    const std::optional<ComparisonTab> current = host_.tab(tab_.id);
    return current && current->type == ComparisonType::directory;
}

// Equal names appear once in the title: "/x/a.txt" and "/y/a.txt" give "a.txt", while "a.txt" and
// "b.txt" are joined by the double arrow.
void FolderComparePage::turnIntoFileTab() {
    const QString left = sideName(tab_.leftPath);
    const QString right = sideName(tab_.rightPath);
    const QString title = left == right ? left : left + QStringLiteral(u" \u2194 ") + right;
    host_.updateTab(tab_.id, TabChange{.title = title, .type = ComparisonType::file});
}

// Restarting also resets the start time, so a refresh during a scan counts from zero again.
// showState hands scanStarted_ to the progress panel.
void FolderComparePage::startTicker() {
    ticker_->stop();
    scanStarted_ = QDateTime::currentDateTime();
    ticker_->start();
}

void FolderComparePage::stopTicker() {
    ticker_->stop();
    scanStarted_.reset();
}

// Does nothing while a path is missing. Remote locations are sorted out before QFileInfo is asked,
// because that test means something only for local paths. The entries of the previous run stay in
// the lists until the new run's root level arrives, so the tree need not go blank during a
// refresh.
void FolderComparePage::refreshFolderComparison() {
    const QString left = tab_.leftPath;
    const QString right = tab_.rightPath;
    if (left.isEmpty() || right.isEmpty())
        return;
    if (isRemoteLocation(left) || isRemoteLocation(right)) {
        compareRemoteFolders();
        return;
    }
    if (QFileInfo(left).isFile()) {
        // Not while the tab list may be in the middle of its own notification.
        QTimer::singleShot(0, this, [self = QPointer<FolderComparePage>(this)] {
            // By the time the event loop gets here the page may be gone or its tab closed or
            // changed, so both are tested before the host is called.
            if (self && self->stillShown())
                self->turnIntoFileTab();
        });
        return;
    }
    // From here on results of the earlier runs fail isCurrent in the handlers and are dropped.
    const quint64 generation = runner_->nextGeneration();
    ++runsStarted_;
    startTicker();
    FolderTreeRequest request;
    request.leftRoot = left;
    request.rightRoot = right;
    request.source = source_;
    runner_->start(generation, request);
    showState();
}

// Receives the levels of a local run. An empty at stands for the root level, which ends the
// scanning phase, replaces the state of the last run and is shown at once. Deeper levels are
// merged and shown through the timer, as many may follow each other closely.
void FolderComparePage::onLevel(const FolderLevelResult& level) {
    if (closing_ || !runner_->isCurrent(level.generation))
        return;
    if (level.at.isEmpty()) {
        stopTicker();
        // A root that cannot be read is a failed run, not a folder whose
        // entries all exist on the other side only.
        if (!level.leftError.isEmpty() || !level.rightError.isEmpty()) {
            QStringList reasons;
            // When both roots fail, the reasons are joined left before right, as in "left reason;
            // right reason".
            for (const QString& reason : {level.leftError, level.rightError})
                if (!reason.isEmpty())
                    reasons.append(reason);
            failRun(reasons.join(QStringLiteral("; ")));
            return;
        }
        applyLevelResult(left_, right_, level);
        // Marks this run's root as applied. Deeper levels and roll-ups are taken only when they
        // carry this number, so they cannot be merged into entries of another run.
        shownRun_ = level.generation;
        // The toggle starts in its expanded state, so its first press collapses the tree.
        allExpanded_ = true;
        busy_ = true;
        error_.reset();
        errorDetail_.clear();
        ++levelsApplied_;
        recount();
        showState();
        return;
    }
    // Also holds back the deeper levels of a run whose root failed, since such a run never sets
    // shownRun_.
    if (shownRun_ != level.generation)
        return;
    if (applyLevelResult(left_, right_, level)) {
        ++levelsApplied_;
        recount();
        scheduleShow();
    }
}

// Passes the same two tests as a deeper level: the run is current and its root is in the lists. A
// roll-up that changes nothing here costs neither a recount nor a rebuild.
void FolderComparePage::onRollUp(const FolderRollUp& rollUp) {
    if (closing_ || !runner_->isCurrent(rollUp.generation) || shownRun_ != rollUp.generation)
        return;
    if (applyRollUp(left_, right_, rollUp)) {
        recount();
        scheduleShow();
    }
}

void FolderComparePage::onRunFinished(quint64 generation) {
    if (closing_ || !runner_->isCurrent(generation))
        return;
    busy_ = false;
    // Shown directly instead of through the timer: this hides the progress line and takes in the
    // last results still waiting for a deferred rebuild.
    showState();
}

// Leaves the entries of an earlier run in the lists; showState ranks error_ above them, so the
// error panel covers the tree. The bare detail is kept apart from the sentence for applyTexts.
void FolderComparePage::failRun(const QString& detail) {
    busy_ = false;
    errorDetail_ = detail;
    error_ = localizationsOrEnglish(this).errorLoadingDirectories(detail);
    static_cast<CentredText*>(errorPanel_)->setText(*error_);
    showState();
}

// Makes the two listers, then leaves the listing to listRemoteRoots. The generation is taken
// before the prompts, so a refresh started while one is open makes this run stale.
void FolderComparePage::compareRemoteFolders() {
    const quint64 generation = runner_->nextGeneration();
    ++runsStarted_;
    stopTicker();
    busy_ = true;
    error_.reset();
    errorDetail_.clear();
    showState();
    // A lister may ask for a credential first, in a dialog over this page.
    const QPointer<FolderComparePage> self(this);
    std::shared_ptr<RemoteLister> left =
        listerFactory_ ? listerFactory_(tab_.leftPath, this) : nullptr;
    // The prompt may let other events run, during which the page can be deleted or a newer run
    // begin. self has to be tested first, as the other two tests read members.
    if (!self || closing_ || !runner_->isCurrent(generation))
        return;
    // No second credential prompt after the first was cancelled.
    std::shared_ptr<RemoteLister> right =
        left && listerFactory_ ? listerFactory_(tab_.rightPath, this) : nullptr;
    if (!self || closing_ || !runner_->isCurrent(generation))
        return;
    if (!left || !right) {
        // Not a listable kind, or the prompt was cancelled: nothing to say.
        busy_ = false;
        showState();
        return;
    }
    // Kept beyond this run because expandRemoteRow lists subfolders with them. They are replaced
    // only as a pair, once both exist.
    leftLister_ = std::move(left);
    rightLister_ = std::move(right);
    listRemoteRoots(generation);
}

// Lists left, then right, and touches the page's lists only when both succeeded. The callback
// holds its own pointer to the right lister, so a newer run that replaces rightLister_ does not
// take it away in between.
void FolderComparePage::listRemoteRoots(quint64 generation) {
    const std::shared_ptr<RemoteLister> left = leftLister_;
    const std::shared_ptr<RemoteLister> right = rightLister_;
    left->list(left->location(), this, [this, generation, right](RemoteListResult leftResult) {
        if (closing_ || !runner_->isCurrent(generation))
            return;
        if (leftResult.error) {
            failRun(*leftResult.error);
            return;
        }
        right->list(right->location(), this,
                    [this, generation, leftResult](RemoteListResult rightResult) {
                        // Tested again, as another run may have started while the right side was
                        // being listed.
                        if (closing_ || !runner_->isCurrent(generation))
                            return;
                        if (rightResult.error) {
                            failRun(*rightResult.error);
                            return;
                        }
                        // Both levels are built and compared in locals and only then moved in, so
                        // the tree never reads a half-compared pair. leftResult is const inside
                        // this lambda and is copied; rightResult is a parameter and can be moved
                        // from.
                        DirEntryList leftList = toEntryList(leftResult.entries);
                        DirEntryList rightList = toEntryList(std::move(rightResult.entries));
                        compareRemoteLevel(leftList, rightList);
                        left_ = std::move(leftList);
                        right_ = std::move(rightList);
                        shownRun_ = generation;
                        busy_ = false;
                        // Only the top level has been listed, so the toggle starts collapsed,
                        // unlike after a local run.
                        allExpanded_ = false;
                        recount();
                        showState();
                    });
    });
}

void FolderComparePage::swapSides() {
    // Both paths travel in one change. Two separate ones would ask for a state with the same
    // folder on both sides in between.
    host_.updateTab(tab_.id, TabChange{.leftPath = tab_.rightPath, .rightPath = tab_.leftPath});
}

// Ignores what is not an existing local directory, files included. Only the field of the half
// dropped on is filled in.
void FolderComparePage::dropPath(const QString& path, bool onLeftHalf) {
    if (!QFileInfo(path).isDir())
        return;
    TabChange change;
    (onLeftHalf ? change.leftPath : change.rightPath) = path;
    host_.updateTab(tab_.id, change);
}

SourceBarConfig FolderComparePage::barConfig(bool left) const {
    return SourceBarConfig{.path = left ? tab_.leftPath : tab_.rightPath,
                           .label = left ? QStringLiteral("L") : QStringLiteral("R"),
                           .selectsDirectory = true,
                           .hasUnsavedEdits = false};
}

QLineEdit* FolderComparePage::leftPathField() const {
    return leftBar_->pathEditor();
}

QLineEdit* FolderComparePage::rightPathField() const {
    return rightBar_->pathEditor();
}

// Leaves tab_ alone and asks the host for the change. The equality test keeps a confirmed but
// unchanged path from causing an update.
void FolderComparePage::submitPath(bool left, const QString& text) {
    // The bar has trimmed the text and recorded it in the path history.
    if (text == (left ? tab_.leftPath : tab_.rightPath))
        return;
    TabChange change;
    (left ? change.leftPath : change.rightPath) = text;
    host_.updateTab(tab_.id, change);
}

// Needs no recount: the counts are taken over both lists without regard to the filter.
void FolderComparePage::setStatusFilter(const DiffStatusSet& filter) {
    filter_ = filter;
    showState();
}

void FolderComparePage::setSort(DirSortColumn column, DirSortDirection direction) {
    sortColumn_ = column;
    sortDirection_ = direction;
    showState();
}

// Expanding works through the folder source and may change what is counted, hence the recount.
// Collapsing only hides rows, so the counts stand.
void FolderComparePage::toggleAllExpanded() {
    if (!allExpanded_) {
        expandAllRows(left_, right_, source_ ? *source_ : defaultLocalFolderSource());
        recount();
        allExpanded_ = true;
    } else {
        collapseAllRows(left_);
        collapseAllRows(right_);
        allExpanded_ = false;
    }
    showState();
}

// Takes the row by value on purpose: the argument may refer to a row inside the view, and the
// rebuild in showState replaces those rows while the row is still needed here and in the functions
// called below. Collapsing clears only the flags and keeps the children.
void FolderComparePage::toggleRowExpanded(DirTreeRow row) {
    if (row.isExpanded()) {
        if (row.left)
            row.left->expanded = false;
        if (row.right)
            row.right->expanded = false;
        showState();
        return;
    }
    if (!row.isDirectory())
        return;
    if (isRemoteLocation(tab_.leftPath) || isRemoteLocation(tab_.rightPath))
        expandRemoteRow(row);
    else
        expandLocalRow(row);
}

// The pending flag is set and shown before the expansion starts, and finishExpansion clears it.
// The callback holds a copy of the row because it may run after this function has returned.
void FolderComparePage::expandLocalRow(const DirTreeRow& row) {
    setPending(row, true);
    showState();
    LevelCompareOptions options;
    options.source = source_;
    expandFolderRow(
        row, this, [this, row] { finishExpansion(row); }, options);
}

void FolderComparePage::finishExpansion(const DirTreeRow& row) {
    setPending(row, false);
    recount();
    showState();
}

// Chains three steps through callbacks: left side, right side, finish. A failure on the left skips
// the listing on the right but still reaches finish, so the pending flag is cleared on that way
// too.
void FolderComparePage::expandRemoteRow(const DirTreeRow& row) {
    setPending(row, true);
    showState();
    // Lists the sides one after the other, each only when it has no children
    // yet, then compares what both hold by size.
    struct Expansion {
        DirTreeRow row;
        QString error;
    };
    // Shared by the steps, since the callbacks can outlive this call. It carries the row and the
    // first error met.
    auto state = std::make_shared<Expansion>(Expansion{row, {}});
    auto finish = [this, state] {
        const DirTreeRow& row = state->row;
        // Children of a row that exists on one side only have nothing to be compared with: they
        // all become removed on the left or added on the right. After an error the expanded flags
        // stay unset, so the row remains closed and can be tried again.
        if (state->error.isEmpty()) {
            if (row.left)
                row.left->expanded = true;
            if (row.right)
                row.right->expanded = true;
            if (row.left && row.right)
                compareRemoteLevel(row.left->children, row.right->children);
            else if (row.left)
                markAll(row.left->children, DiffStatus::removed);
            else if (row.right)
                markAll(row.right->children, DiffStatus::added);
        } else if (isVisible()) {
            showSnackBar(this, localizationsOrEnglish(this).errorLoadingDirectories(state->error),
                         kSnackMs);
        }
        finishExpansion(row);
    };
    // One side: list it when it has no children yet, then go on.
    auto listSide = [this, state](const DirEntryPtr& entry,
                                  const std::shared_ptr<RemoteLister>& lister,
                                  std::function<void()> next) {
        // Goes straight on for a missing side, for children already listed and after an earlier
        // error. A folder that turned out empty has no children either and is listed again at its
        // next expansion.
        if (!entry || !entry->children.empty() || !state->error.isEmpty()) {
            next();
            return;
        }
        if (!lister) {
            // Without a lister there is no reason to quote, so the entry's path serves as the
            // detail of the message.
            state->error = entry->path;
            next();
            return;
        }
        lister->list(entry->path, this, [entry, state, next](RemoteListResult result) {
            if (result.error)
                state->error = *result.error;
            else
                entry->children = toEntryList(std::move(result.entries));
            next();
        });
    };
    // The inner callback captures listSide by copy, because the local one is gone once this
    // function returns and the left listing may answer later.
    listSide(row.left, leftLister_,
             [listSide, state, finish, this] { listSide(state->row.right, rightLister_, finish); });
}

// A row that pairToOpen cannot pair up gives a short notice with the entry's name instead of a
// tab.
void FolderComparePage::openPairInTab(const DirTreeRow& row) {
    const PairToOpen pair = pairToOpen(row);
    if (!pair.canOpen()) {
        showSnackBar(this, localizationsOrEnglish(this).onlyExistsOnOneSide(pair.oneSidedName),
                     kOneSideNoticeMs);
        return;
    }
    if (openPaths_)
        openPaths_(pair.leftPath, pair.rightPath);
}

void FolderComparePage::onOpenExternally(const QString& path) {
    if (!openExternally_)
        return;
    const QPointer<FolderComparePage> self(this);
    // The answer may come after the page is gone, so it goes through the guarded pointer. No error
    // means success and is not announced.
    openExternally_(path, [self](std::optional<QString> error) {
        if (!self || !error || !self->stillShown())
            return;
        showSnackBar(self, localizationsOrEnglish(self).externalEditorFailed(*error),
                     kOpenFailureMs);
    });
}

void FolderComparePage::applyCopiedRows(std::vector<CopiedRow> rows) {
    // A run that replaced the entries while the files were copied leaves the
    // rows pointing at entries no longer shown: the folders are compared again.
    for (const CopiedRow& copied : rows) {
        if (!tree_->holdsEntriesOf(copied.row)) {
            refreshFolderComparison();
            return;
        }
    }
    // The qualification is needed: inside the class the plain name finds this member function, not
    // the free one that patches the entries.
    kestrany::applyCopiedRows(rows);
    recount();
    showState();
}

// Counts both lists afresh. It has to run after a change of statuses and before showState, which
// only passes counts_ on.
void FolderComparePage::recount() {
    counts_ = countFolderStatuses(left_, right_);
}

QWidget* FolderComparePage::shownBody() const {
    return body_->currentWidget();
}

// A timer already running is left alone rather than restarted; otherwise a steady stream of
// results could put the rebuild off again and again.
void FolderComparePage::scheduleShow() {
    if (showTimer_->isActive())
        return;
    // The wait is twice the cost of the last rebuild, up to the limit: 30 ms gives 60, while 150
    // ms would give 300 and is cut to 200. A cost measured as 0 waits only for the next turn of
    // the event loop.
    showTimer_->start(int(std::min(kMaxShowDelayMs, 2 * lastShowMs_)));
}

// Brings the widgets in line with the members and rebuilds the tree at once. A rebuild still
// waiting on the timer is dropped, as this one already covers it.
void FolderComparePage::showState() {
    QElapsedTimer cost;
    cost.start();
    showTimer_->stop();
    // A bar being edited keeps what the user is typing.
    leftBar_->setConfig(barConfig(true));
    rightBar_->setConfig(barConfig(false));

    progressLine_->setVisible(busy_);
    summary_->setVisible(!left_.empty() || !right_.empty());
    summary_->setCounts({counts_.rightOnly, counts_.leftOnly, counts_.changed, counts_.same});

    // The first match wins: a missing path, then an error, then the tree, then the progress panel.
    // shownRun_ lets the tree appear when the left folder is empty, and entries of an earlier run
    // keep it up during a refresh.
    QWidget* body = nullptr;
    if (tab_.leftPath.isEmpty() || tab_.rightPath.isEmpty())
        body = placeholder_;
    else if (error_)
        body = errorPanel_;
    else if (!left_.empty() || shownRun_)
        body = treeBox_;
    else
        body = progressPanel_;
    if (body == progressPanel_) {
        progressPanel_->setStartTime(scanStarted_);
        progressPanel_->refresh();
    }
    body_->setCurrentWidget(body);

    filterBar_->setStatusFilter(filter_);
    filterBar_->setAllExpanded(allExpanded_);
    filterBar_->setCopyProgressPath(copyProgress_);
    // Roots, filter and order are set before rebuild, which builds the rows from them.
    tree_->setRoots(tab_.leftPath, tab_.rightPath);
    tree_->setStatusFilter(filter_);
    tree_->setSort(sortColumn_, sortDirection_);
    tree_->rebuild();
    // Measured before the signal, so the work of its receivers does not lengthen the delay that
    // scheduleShow derives from this cost.
    lastShowMs_ = cost.elapsed();
    Q_EMIT treeChanged();
}

} // namespace kestrany
