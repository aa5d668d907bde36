/*
 * Runs a three-way merge and shows it, from opening the inputs to saving the output. A run can
 * start from a new input path, an outside change, new content at the host or F5; it reads the
 * inputs on the GUI thread, computes in a worker and comes back through finishRun. session_ holds
 * the rows: an accept, edit, undo or redo changes it first, then the output text is stored with
 * the host and both panes are refreshed. loading_ and error_ decide which body widget is visible.
 * A generation number keeps a late result from replacing a newer one.
 */
#include "views/merge/three_way_merge_page.h"

#include "base/file_io.h"
#include "base/logger.h"
#include "base/write_guard.h"
#include "remote/core/remote_location.h"
#include "text/compared_files_watcher.h"
#include "text/text_decoding.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/icon_buttons.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/progress_panel.h"
#include "ui/views/snack_bar.h"
#include "views/merge/merge_block_list.h"
#include "views/merge/merge_rows_view.h"
#include "views/merge/merge_split.h"
#include "views/merge/merge_texts.h"
#include "views/merge/unresolved_save_dialog.h"
#include "views/source/source_bar.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrany {

namespace {

// The progress panel is refreshed four times a second while a run is under way.
constexpr int kTickerMs = 250;
constexpr int kSavedSnackMs = 2000;
constexpr int kFailedSnackMs = 3000;

constexpr MergeSide kSides[] = {MergeSide::base, MergeSide::left, MergeSide::right};

// HexArgb writes the alpha into the name too, which the style sheet needs to draw the colour
// translucent.
QString translucent(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour.name(QColor::HexArgb);
}

} // namespace

ThreeWayMergePage::ThreeWayMergePage(const ComparisonTab& tab, PageHost& host, QWidget* parent)
    : QWidget(parent), tab_(tab), host_(host), ticker_(new QTimer(this)),
      leftRightWatcher_(new ComparedFilesWatcher(this)),
      baseWatcher_(new ComparedFilesWatcher(this)) {
    setFocusPolicy(Qt::StrongFocus);
    // The layout comes first, because the connections and applyTexts below use the widgets it
    // creates.
    buildLayout();
    ticker_->setInterval(kTickerMs);
    connect(ticker_, &QTimer::timeout, this, [this] { progressPanel_->refresh(); });
    connect(&host_, &PageHost::stateChanged, this, &ThreeWayMergePage::onStateChanged);
    connect(&host_, &PageHost::remoteChanged, this, &ThreeWayMergePage::onStateChanged);
    connect(&host_, &PageHost::settingsChanged, this, [this] {
        rowsView_->setFontSize(host_.settings().fontSize);
        blockList_->setFontSize(host_.settings().fontSize);
    });
    connect(leftRightWatcher_, &ComparedFilesWatcher::externallyChanged, this,
            [this] { runMerge(); });
    connect(baseWatcher_, &ComparedFilesWatcher::externallyChanged, this, [this] { runMerge(); });

    watchMergeInputs();
    const MergeInputPaths paths = inputPaths();
    if (!paths.base.isEmpty() && !paths.left.isEmpty() && !paths.right.isEmpty()) {
        // Open on the progress panel; the run starts after the first frame.
        loading_ = true;
        step_ = Step::merging;
        // The page is the timer's context object, so a page closed before the timer fires is not
        // called back.
        QTimer::singleShot(0, this, [this] {
            if (allInputsReady()) {
                runMerge();
                return;
            }
            // A remote input not fetched yet is fetched after the next frame.
            QTimer::singleShot(0, this, &ThreeWayMergePage::fetchMissingRemoteInputs);
        });
    }
    applyTexts();
    setFocus();
}

ThreeWayMergePage::~ThreeWayMergePage() {
    // A run still in the worker must find its result stale.
    session_.invalidateRuns();
    ticker_->stop();
}

QLineEdit* ThreeWayMergePage::inputField(MergeSide side) const {
    return inputs_[int(side)]->pathEditor();
}

QLabel* ThreeWayMergePage::inputLabel(MergeSide side) const {
    return inputs_[int(side)]->labelChip();
}

MergeInputPaths ThreeWayMergePage::inputPaths() const {
    return MergeInputPaths{tab_.basePath, tab_.leftPath, tab_.rightPath, tab_.outputPath};
}

// Describes the inputs by path and, for content the host holds, by storage address, so two states
// can be compared without going through their lines. A text buffer takes precedence over fetched
// bytes, and a local file without a buffer adds no value here.
QString ThreeWayMergePage::mergeCacheKey() const {
    return kestrany::mergeCacheKey(
        inputPaths(), [this](const QString& key) -> std::optional<QString> {
            // The buffer's shared storage identifies it: storing a new buffer
            // allocates new storage, even for equal lines.
            if (const std::optional<QStringList> buffer = host_.textBufferFor(key))
                return QString::number(reinterpret_cast<quintptr>(buffer->constData()), 16);
            // Fetched remote content held as bytes.
            if (const std::optional<QByteArray> bytes = host_.bytesFor(key);
                bytes && isRemoteLocation(key))
                return QStringLiteral("b") +
                       QString::number(reinterpret_cast<quintptr>(bytes->constData()), 16);
            return std::nullopt;
        });
}

void ThreeWayMergePage::buildLayout() {
    const AppLocalizations& texts = mergeTextsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The input bar: a source bar each for left, base and right.
    auto* inputBar = new QWidget(this);
    inputBar->setObjectName(QStringLiteral("mergeInputBar"));
    auto* inputRow = new QHBoxLayout(inputBar);
    inputRow->setContentsMargins(0, 0, 0, 0);
    inputRow->setSpacing(0);
    const struct {
        MergeSide side;
        QString label;
    } bars[] = {{MergeSide::left, texts.leftOursHeader()},
                {MergeSide::base, texts.baseHeader()},
                {MergeSide::right, texts.rightTheirsHeader()}};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            auto* divider = new QFrame(inputBar);
            divider->setFrameShape(QFrame::VLine);
            divider->setFixedHeight(40);
            inputRow->addWidget(divider);
        }
        const MergeSide side = bars[i].side;
        auto* bar = new SourceBar(host_, barConfig(side, bars[i].label), inputBar);
        bar->setOnPathChanged([this, side](const QString& path) {
            // An empty commit keeps the input; a new path reruns the merge.
            if (path.isEmpty() || path == pathOf(inputPaths(), side))
                return;
            changeMergeInput(side, path);
        });
        // Stored by side, not by position: the bars stand left, base, right on screen, while
        // lookups elsewhere use int(side).
        inputs_[int(side)] = bar;
        inputRow->addWidget(bar, 1);
    }
    column->addWidget(inputBar);

    body_ = new QStackedWidget(this);
    progressPanel_ = new ProgressPanel(texts.mergingProgress(), std::nullopt, std::nullopt, body_);
    errorLabel_ = new QLabel(body_);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);

    split_ = new MergeSplit(body_);

    rowsView_ = new MergeRowsView(split_);
    rowsView_->setFontSize(host_.settings().fontSize);
    connect(rowsView_, &MergeRowsView::acceptRequested, this, &ThreeWayMergePage::applyResolution);
    connect(rowsView_, &MergeRowsView::clearRequested, this, &ThreeWayMergePage::clearResolution);

    // The output pane: the conflict navigator above the block list.
    auto* outputPane = new QWidget(split_);
    auto* outputColumn = new QVBoxLayout(outputPane);
    outputColumn->setContentsMargins(0, 0, 0, 0);
    outputColumn->setSpacing(0);
    auto* navigator = new QWidget(outputPane);
    navigator->setFixedHeight(32);
    auto* navRow = new QHBoxLayout(navigator);
    navRow->setContentsMargins(10, 0, 10, 0);
    outputLabel_ = new QLabel(texts.outputHeader(), navigator);
    QFont header = outputLabel_->font();
    header.setPixelSize(11);
    header.setWeight(QFont::DemiBold);
    header.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    outputLabel_->setFont(header);
    statusChip_ = new QLabel(navigator);
    statusChip_->setObjectName(QStringLiteral("conflictStatus"));
    previousButton_ = new HoverIconButton(QStringLiteral("keyboard_arrow_up"),
                                          texts.previousConflict(), std::nullopt, navigator);
    nextButton_ = new HoverIconButton(QStringLiteral("keyboard_arrow_down"), texts.nextConflict(),
                                      std::nullopt, navigator);
    saveButton_ = new IconTextButton(QStringLiteral("save"), texts.saveOutput(), AppColours::accent,
                                     navigator);
    navRow->addWidget(outputLabel_);
    navRow->addWidget(statusChip_);
    navRow->addWidget(previousButton_);
    navRow->addWidget(nextButton_);
    navRow->addStretch();
    navRow->addWidget(saveButton_);
    outputColumn->addWidget(navigator);
    blockList_ = new MergeBlockList(outputPane);
    blockList_->setFontSize(host_.settings().fontSize);
    outputColumn->addWidget(blockList_, 1);
    connect(previousButton_, &QAbstractButton::clicked, this,
            [this] { blockList_->jumpToConflict(-1); });
    connect(nextButton_, &QAbstractButton::clicked, this,
            [this] { blockList_->jumpToConflict(1); });
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { saveMergedOutput(); });
    connect(blockList_, &MergeBlockList::acceptRequested, this,
            &ThreeWayMergePage::applyResolution);
    connect(blockList_, &MergeBlockList::clearRequested, this, &ThreeWayMergePage::clearResolution);
    connect(blockList_, &MergeBlockList::lineEdited, this, &ThreeWayMergePage::editOutputLine);

    // The rows pane must come first, since MergeSplit applies its fraction to the widget at index
    // 0.
    split_->addWidget(rowsView_);
    split_->addWidget(outputPane);

    body_->addWidget(progressPanel_);
    body_->addWidget(errorLabel_);
    body_->addWidget(split_);
    column->addWidget(body_, 1);
}

// tab_ is replaced before the bars are configured, because barConfig reads the paths from it. A
// change of the output path alone ends at the comparison and runs no merge. While a remote input
// has no content, no run starts here; onStateChanged starts it once the content is there.
void ThreeWayMergePage::setTab(const ComparisonTab& tab) {
    const MergeInputPaths before = inputPaths();
    tab_ = tab;
    const MergeInputPaths after = inputPaths();
    for (MergeSide side : kSides)
        inputs_[int(side)]->setConfig(barConfig(side, inputs_[int(side)]->config().label));
    if (before.base == after.base && before.left == after.left && before.right == after.right)
        return;
    watchMergeInputs();
    if (!after.base.isEmpty() && !after.left.isEmpty() && !after.right.isEmpty() &&
        allInputsReady())
        runMerge();
}

void ThreeWayMergePage::changeMergeInput(MergeSide side, const QString& path) {
    const QString current = pathOf(inputPaths(), side);
    if (path == current)
        return;
    if (isRemoteLocation(current)) {
        // The fetched content of a side no longer shown is dropped.
        host_.discardBuffers(current);
        host_.removeBytes(current);
    }
    // Only the side that changes gets a value; the empty fields make value_or below keep the other
    // two paths.
    TabChange change;
    switch (side) {
    case MergeSide::base:
        change.basePath = path;
        break;
    case MergeSide::left:
        change.leftPath = path;
        break;
    case MergeSide::right:
        change.rightPath = path;
        break;
    }
    host_.updateTab(tab_.id, change);
    // The tab host passes the changed tab on too; a second setTab with the same
    // paths changes nothing.
    if (const std::optional<ComparisonTab> open = host_.tab(tab_.id)) {
        setTab(*open);
        return;
    }
    // The host has no tab with this id, so the change is made on the page's own copy.
    ComparisonTab changed = tab_;
    changed.basePath = change.basePath.value_or(changed.basePath);
    changed.leftPath = change.leftPath.value_or(changed.leftPath);
    changed.rightPath = change.rightPath.value_or(changed.rightPath);
    setTab(changed);
}

// A watcher takes a pair of paths, so the base has a watcher of its own with an empty partner.
// saveMergedOutput relies on these positions: left and base come first in their watcher, right
// comes second.
void ThreeWayMergePage::watchMergeInputs() {
    const MergeInputPaths paths = inputPaths();
    leftRightWatcher_->watchComparedFiles(paths.left, paths.right);
    baseWatcher_->watchComparedFiles(paths.base, QString());
}

SourceBarConfig ThreeWayMergePage::barConfig(MergeSide side, const QString& label) const {
    return SourceBarConfig{.path = pathOf(inputPaths(), side),
                           .label = label,
                           .selectsDirectory = false,
                           .hasUnsavedEdits = false};
}

void ThreeWayMergePage::fetchMissingRemoteInputs() {
    // Base, left, right: a remote input without content and not already being
    // fetched (or failed) is fetched; the finished fetch starts the merge.
    for (MergeSide side : kSides) {
        const QString path = pathOf(inputPaths(), side);
        if (path.trimmed().isEmpty() || !isRemoteLocation(path))
            continue;
        if (host_.hasTextBuffer(path) || host_.hasBytes(path))
            continue;
        if (host_.remoteStatus(path).phase != RemoteFetchPhase::idle)
            continue;
        host_.fetchRemote(path);
    }
}

// A local path counts as ready without a look at the disk; if it cannot be read, that comes out in
// runMerge. A remote one needs a text buffer or bytes at the host first.
bool ThreeWayMergePage::allInputsReady() const {
    for (MergeSide side : kSides) {
        const QString path = pathOf(inputPaths(), side);
        if (path.isEmpty())
            return false;
        if (isRemoteLocation(path) && !host_.hasTextBuffer(path) && !host_.hasBytes(path))
            return false;
    }
    return true;
}

// A host signal leads to a run only when the key differs from that of the last run. Since runMerge
// records the key as it begins, further signals about the same content do not start another run.
void ThreeWayMergePage::onStateChanged() {
    const MergeInputPaths paths = inputPaths();
    if (paths.base.isEmpty() || paths.left.isEmpty() || paths.right.isEmpty() || !allInputsReady())
        return;
    if (mergeCacheKey() != lastInputsKey_)
        runMerge();
}

void ThreeWayMergePage::runMerge() {
    const MergeInputPaths paths = inputPaths();
    if (paths.base.isEmpty() || paths.left.isEmpty() || paths.right.isEmpty())
        return;
    const AppLocalizations& texts = mergeTextsOf(this);
    // Recorded before the inputs are read, so a failed read is not repeated on each host signal;
    // F5 still tries again.
    lastInputsKey_ = mergeCacheKey();
    // Taken before reading, so a result still on its way from an earlier run is stale even when
    // this run fails to read its inputs.
    const int generation = session_.beginRun();
    loading_ = true;
    error_.reset();
    progress_ = 0.0;
    step_ = Step::reading;
    startTicker();
    showBody();

    const MergeInputPins::Reader buffer = [this](const QString& key) {
        return host_.textBufferFor(key);
    };
    // Fetched bytes of a remote input are decoded here; local paths, and remote ones without
    // bytes, go to readTextFile.
    const MergeInputPins::Reader file = [this](const QString& key) -> std::optional<QStringList> {
        // A fetched remote input may be held as bytes only.
        if (isRemoteLocation(key)) {
            if (const std::optional<QByteArray> bytes = host_.bytesFor(key))
                return decodeFetchedText(*bytes, false).lines;
        }
        std::optional<DecodedText> decoded = readTextFile(key, false);
        if (!decoded)
            return std::nullopt;
        return std::move(decoded->lines);
    };
    std::optional<QStringList> lines[3];
    for (MergeSide side : kSides)
        lines[int(side)] = pins_.linesFor(side, paths, buffer, file);
    if (!lines[0] || !lines[1] || !lines[2]) {
        // The cause is kept apart from the text, so that errorMessage can build the message again
        // in another language.
        readFailed_ = true;
        failRun(texts.failedToReadFiles());
        return;
    }

    progress_ = 0.3;
    step_ = Step::computing;
    showBody();
    const MergeRequest request{*lines[int(MergeSide::base)], *lines[int(MergeSide::left)],
                               *lines[int(MergeSide::right)], DiffOptions::defaults()};
    auto* watcher = new QFutureWatcher<RunOutcome>(this);
    // Connected before setFuture, because the signal of a run that finishes at once could
    // otherwise be missed. With the page as context, the call arrives on the page's thread, and
    // not at all once the page is gone.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        const RunOutcome outcome = watcher->result();
        watcher->deleteLater();
        finishRun(generation, outcome);
    });
    // The worker has its own copy of the request and does not touch the page, which may change or
    // close while it computes.
    watcher->setFuture(QtConcurrent::run([request] {
        RunOutcome outcome;
        // A failure travels as text in the outcome, so finishRun puts it through the same stale
        // check as a result.
        try {
            outcome.result = computeThreeWayMerge(request);
        } catch (const std::exception& failure) {
            outcome.error = QString::fromUtf8(failure.what());
        }
        return outcome;
    }));
}

// A stale outcome returns before anything is changed, since loading_, the ticker and the progress
// belong to the newer run by then.
void ThreeWayMergePage::finishRun(int generation, const RunOutcome& outcome) {
    if (!session_.isCurrentRun(generation))
        return; // a newer run has started since; its result is the one to show
    if (outcome.error) {
        readFailed_ = false;
        errorDetail_ = *outcome.error;
        failRun(mergeTextsOf(this).errorWithDetail(*outcome.error));
        return;
    }
    progress_ = 0.9;
    // The session must take the rows before mergedText is called, so that the comparison is about
    // the new output. Storing is skipped only if four things hold: takeComputedRows returned true,
    // a save was made, the host has no buffer for the output, and the text equals the saved one.
    const bool kept = session_.takeComputedRows(outcome.result.rows);
    // The same merge again after a save is not a new unsaved output.
    const bool alreadySaved = kept && savedText_ && !host_.hasTextBuffer(tab_.outputPath) &&
                              *savedText_ == session_.mergedText();
    if (!alreadySaved)
        storeOutputBuffer();
    stopTicker();
    // The flags are settled before showBody, which picks the visible widget by them.
    loading_ = false;
    error_.reset();
    progress_.reset();
    showSession();
    showBody();
    Q_EMIT mergeUpdated();
}

// readFailed_ and, for a failed computation, errorDetail_ must be set before this call: showBody
// replaces error_ with a message built from them.
void ThreeWayMergePage::failRun(const QString& message) {
    stopTicker();
    loading_ = false;
    error_ = message;
    progress_.reset();
    showBody();
    Q_EMIT mergeUpdated();
}

// Without an output path nothing is stored with the host; the output then stays in the session
// until saveMergedOutput asks for a target.
void ThreeWayMergePage::storeOutputBuffer() {
    if (!tab_.outputPath.isEmpty())
        host_.setTextBuffer(tab_.outputPath, session_.mergedText());
}

// The session changes first, since the stored output and both panes are built from it.
// mergeUpdated comes last, so its receivers find everything up to date. Clearing, editing, undo
// and redo keep the same order.
void ThreeWayMergePage::applyResolution(int changeGroup, AcceptMode mode) {
    session_.applyResolution(changeGroup, mode);
    storeOutputBuffer();
    showSession();
    Q_EMIT mergeUpdated();
}

void ThreeWayMergePage::clearResolution(int changeGroup) {
    session_.clearResolution(changeGroup);
    storeOutputBuffer();
    showSession();
    Q_EMIT mergeUpdated();
}

void ThreeWayMergePage::editOutputLine(int rowIndex, int lineInRow, const QString& text) {
    session_.editOutputLine(rowIndex, lineInRow, text);
    storeOutputBuffer();
    showSession();
    Q_EMIT mergeUpdated();
}

// With nothing to undo it stops early; going on would store an output buffer with the host
// although nothing changed.
void ThreeWayMergePage::undoMergeOutput() {
    if (!session_.undo())
        return;
    storeOutputBuffer();
    showSession();
    Q_EMIT mergeUpdated();
}

void ThreeWayMergePage::redoMergeOutput() {
    if (!session_.redo())
        return;
    storeOutputBuffer();
    showSession();
    Q_EMIT mergeUpdated();
}

// Returns true once the output is written, even with open conflicts in it, and false when the save
// is refused, cancelled or fails.
bool ThreeWayMergePage::saveMergedOutput() {
    // Until a run has merged the inputs there is nothing to write: an early
    // Ctrl+S would leave an empty output and, started with "--merge", end the
    // merge as if it had been saved.
    if (loading_ || error_)
        return false;
    const AppLocalizations& texts = mergeTextsOf(this);
    // Open conflicts would reach the file as markers: only when the user says so.
    if (const int open = session_.unresolvedCount(); open > 0) {
        // The question may run its own event loop, in which the page can be deleted. alive is null
        // then, and it is tested before loading_ and error_ are read.
        const QPointer<ThreeWayMergePage> alive(this);
        const bool anyway = askUnresolved_ ? askUnresolved_(open)
                                           : askSaveWithUnresolvedConflicts(this, open, texts);
        // While the question waited, the page may have closed or a run started.
        if (!anyway || !alive || loading_ || error_)
            return false;
    }
    // Counted again, since conflicts may have been resolved while the question was open. This
    // count decides between the two signals below.
    const int unresolved = session_.unresolvedCount();
    // A remote output location is not used as a target; clearing it makes the page ask for a path.
    QString target = tab_.outputPath;
    if (isRemoteLocation(target))
        target.clear();
    if (target.isEmpty()) {
        // The chosen path serves this save only; the tab keeps its output path.
        target = chooseSaveTarget_ ? chooseSaveTarget_()
                                   : QFileDialog::getSaveFileName(this, texts.saveOutputAs(),
                                                                  QStringLiteral("merged.txt"));
        if (target.isEmpty())
            return false;
    }
    // Taken once, so that savedText_ gets exactly the lines handed to the host.
    const QStringList merged = session_.mergedText();
    host_.setTextBuffer(target, merged);
    std::optional<QString> failure;
    try {
        WriteGuard::run([&] { host_.saveTextBuffer(target); });
    } catch (const UserFileWriteError& error) {
        failure = error.reason();
    } catch (const StateError& error) {
        failure = error.message(); // another save flow is running
    }
    // saveTextBuffer writes only local files and keeps the buffer otherwise.
    if (!failure && host_.hasTextBuffer(target))
        failure = target;
    // A failed save returns before savedText_ and the watchers are touched, so the output does not
    // count as saved.
    if (failure) {
        appLogger().warning(QStringLiteral("Saving the merged output failed"), *failure);
        showSnackBar(this, texts.saveFailed(*failure), kFailedSnackMs);
        return false;
    }
    // finishRun compares savedText_ with the output of the tab's own path, so a copy saved
    // elsewhere must not set it.
    if (target == tab_.outputPath)
        savedText_ = merged;
    // Our own write of an input file is not an outside change.
    const MergeInputPaths paths = inputPaths();
    if (paths.left == target)
        leftRightWatcher_->acceptCurrentState(true);
    if (paths.right == target)
        leftRightWatcher_->acceptCurrentState(false);
    if (paths.base == target)
        baseWatcher_->acceptCurrentState(true);
    // In merge mode, open conflicts end the process with code 1 and no snack bar appears. Outside
    // it, the save goes on to the usual message.
    if (unresolved > 0) {
        Q_EMIT mergeSavedWithConflicts(target, unresolved);
        if (host_.mergeMode()) {
            // The calling tool must not take a file with markers as merged.
            if (endProcess_)
                endProcess_(1);
            else
                QCoreApplication::exit(1);
            return true;
        }
    } else {
        Q_EMIT mergeSaved(target);
    }
    if (!host_.mergeMode())
        showSnackBar(this, texts.outputSaved(), kSavedSnackMs);
    return true;
}

// Qt sends ShortcutOverride ahead of the KeyPress. The first is only claimed by returning true and
// the second acts, so one Ctrl+S saves once. The result says whether the key belongs to the page,
// not whether its action succeeded.
bool ThreeWayMergePage::handleMergeKey(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return false;
    const bool press = event.type() == QEvent::KeyPress;
    const int key = event.key();
    // Tested before the modifiers, so F5 works with or without Ctrl.
    if (key == Qt::Key_F5) {
        if (press)
            runMerge();
        return true;
    }
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (!isControlPressed(modifiers))
        return false;
    const bool shift = isShiftPressed(modifiers);
    if (key == Qt::Key_Z && !shift) {
        if (press)
            undoMergeOutput();
        return true;
    }
    // Ctrl+Y also works with Shift held, while Ctrl+Shift+S matches nothing here and is left to
    // other handlers.
    if ((key == Qt::Key_Z && shift) || key == Qt::Key_Y) {
        if (press)
            redoMergeOutput();
        return true;
    }
    if (key == Qt::Key_S && !shift) {
        if (press)
            saveMergedOutput();
        return true;
    }
    return false;
}

void ThreeWayMergePage::keyPressEvent(QKeyEvent* event) {
    if (handleMergeKey(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool ThreeWayMergePage::event(QEvent* event) {
    // statusChip_ is tested because events can arrive before buildLayout has created it.
    if (event->type() == QEvent::PaletteChange && statusChip_)
        showSession(); // the status chip takes the new theme's colours
    // Placed in (or moved within) the window: the scope above may be another.
    // LanguageChange: the scope above announces a new catalogue to the widgets below.
    if ((event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
         event->type() == QEvent::LanguageChange) &&
        statusChip_)
        followLanguage();

    // Claim the page's keys before a window-wide shortcut can take them.
    if (event->type() == QEvent::ShortcutOverride &&
        handleMergeKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Both panes are filled from the same rows, so they show the same state of the merge.
void ThreeWayMergePage::showSession() {
    const MergeRows& rows = session_.rows();
    rowsView_->setRows(rows);
    blockList_->setItems(buildMergeDisplayLines(rows));
    const AppLocalizations& texts = mergeTextsOf(this);
    const AppPalette& palette = paletteOf(this);
    const int count = session_.unresolvedCount();
    if (count == 0) {
        statusChip_->setText(texts.allResolved());
        // The colours go into the style sheet as fixed text and do not follow the palette by
        // themselves, which is why event calls this method again on a palette change.
        statusChip_->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 1px 6px; }")
                                       .arg(palette.addedStrong.name()));
    } else {
        statusChip_->setText(texts.conflictsRemaining(count));
        statusChip_->setStyleSheet(
            QStringLiteral(
                "QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 3px; "
                "padding: 1px 6px; }")
                .arg(palette.removedStrong.name(), translucent(palette.removedStrong, 0.12),
                     translucent(palette.removedStrong, 0.4)));
    }
    previousButton_->setVisible(count > 0);
    nextButton_->setVisible(count > 0);
}

// loading_ wins over error_, and the merge itself is shown only when neither is set.
void ThreeWayMergePage::showBody() {
    if (loading_) {
        progressPanel_->setMessage(progressMessage(mergeTextsOf(this)));
        progressPanel_->setProgress(progress_);
        // loadStart_ is invalid until startTicker has run, as when the page opens on this panel
        // and still waits for remote content.
        progressPanel_->setStartTime(loadStart_.isValid() ? std::optional<QDateTime>(loadStart_)
                                                          : std::nullopt);
        body_->setCurrentWidget(progressPanel_);
    } else if (error_) {
        // Built again from the stored cause, so the message follows a change of language.
        error_ = errorMessage(mergeTextsOf(this));
        errorLabel_->setText(*error_);
        QFont font = errorLabel_->font();
        font.setPixelSize(13);
        errorLabel_->setFont(font);
        errorLabel_->setStyleSheet(
            QStringLiteral("QLabel { color: %1; }").arg(paletteOf(this).removedText.name()));
        body_->setCurrentWidget(errorLabel_);
    } else {
        body_->setCurrentWidget(split_);
    }
}

QString ThreeWayMergePage::progressMessage(const AppLocalizations& texts) const {
    switch (step_) {
    case Step::reading:
        return texts.readingFiles();
    case Step::computing:
        return texts.computingMerge();
    // This step is set when the page opens with all inputs named, and lasts until runMerge begins
    // to read.
    case Step::merging:
        break;
    }
    return texts.mergingProgress();
}

QString ThreeWayMergePage::errorMessage(const AppLocalizations& texts) const {
    return readFailed_ ? texts.failedToReadFiles() : texts.errorWithDetail(errorDetail_);
}

// Looks for the nearest scope, from the page itself upwards, and listens to that one alone.
// Without the disconnect, a scope the page has left would go on calling it. Finding none is
// allowed: the texts then fall back to English.
void ThreeWayMergePage::followLanguage() {
    LocalizationScope* scope = nullptr;
    for (const QObject* node = this; node && !scope; node = node->parent())
        scope = LocalizationScope::on(node);
    if (scope != scope_) {
        if (scope_)
            disconnect(scope_, nullptr, this, nullptr);
        scope_ = scope;
        if (scope_)
            connect(scope_, &LocalizationScope::localizationsChanged, this,
                    &ThreeWayMergePage::followLanguage);
    }
    // Show and parent events can come without a new language, so the texts are rebuilt only when
    // the locale differs from the one last shown.
    if (mergeTextsOf(this).localeName() != shownLanguage_)
        applyTexts();
}

void ThreeWayMergePage::applyTexts() {
    const AppLocalizations& texts = mergeTextsOf(this);
    shownLanguage_ = texts.localeName();
    inputs_[int(MergeSide::left)]->setConfig(barConfig(MergeSide::left, texts.leftOursHeader()));
    inputs_[int(MergeSide::base)]->setConfig(barConfig(MergeSide::base, texts.baseHeader()));
    inputs_[int(MergeSide::right)]->setConfig(
        barConfig(MergeSide::right, texts.rightTheirsHeader()));
    outputLabel_->setText(texts.outputHeader());
    previousButton_->setToolTip(texts.previousConflict());
    nextButton_->setToolTip(texts.nextConflict());
    saveButton_->setLabel(texts.saveOutput());
    rowsView_->applyTexts();
    blockList_->applyTexts();
    // These two come last and are part of the language change, because the conflict count and the
    // progress and error messages also come from the catalogue.
    showSession();
    showBody();
}

void ThreeWayMergePage::startTicker() {
    loadStart_ = QDateTime::currentDateTime();
    ticker_->start();
}

void ThreeWayMergePage::stopTicker() {
    ticker_->stop();
    // An invalid time stands for no run under way; showBody turns it into an absent start time.
    loadStart_ = QDateTime();
}

} // namespace kestrany
