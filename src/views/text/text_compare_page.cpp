/*
 * Runs one text comparison from reading the two sides to coloured rows on screen. A run goes from
 * recomputeDiff either through the host's cache or through the worker and takeWorkerResult, and
 * both ways meet in applyThenColour, which shows the rows first and then starts the syntax
 * colouring of each side. Every run carries a generation number and the edit serial it read at,
 * and a result that is out of date by either is dropped instead of shown. The members hold the
 * page state; showBody picks the visible body from it and updateView rebuilds the view's whole
 * configuration from it, so they must follow a change of state. Calls to the host can end with
 * this page deleted, so they come late and are followed by a check.
 */
#include "views/text/text_compare_page.h"

#include "base/file_io.h"
#include "base/write_guard.h"
#include "diff/language.h"
#include "remote/core/remote_location.h"
#include "semantic/semantic_diff.h"
#include "text/compared_files_watcher.h"
#include "ui/views/app_theme.h"
#include "ui/views/identical_notice.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"
#include "ui/views/snack_bar.h"
#include "views/text/bars/diff_options_bar.h"
#include "views/text/bars/encoding_status_bar.h"
#include "views/text/external_change_dialog.h"
#include "views/text/text_diff_view.h"
#include "views/text/text_localizations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrany {

namespace {

// The semantic diff of a run; it runs on its own large-stack workers. A right
// language that is none of the semantic ones means both sides are parsed as
// the left one.
std::optional<DiffRows> semanticDiffForPage(const QStringList& leftLines,
                                            const QStringList& rightLines, const QString& language,
                                            const QString& rightLanguage,
                                            const DiffOptions& options) {
    SemanticDiffRequest request;
    request.leftLines = leftLines;
    request.rightLines = rightLines;
    request.leftLanguage = language;
    request.rightLanguage = isSemanticLanguage(rightLanguage) ? rightLanguage : language;
    request.options = options;
    return runSemanticDiffRequest(request);
}

constexpr int kProgressLineHeight = 2;
constexpr int kProgressSegmentMs = 1200; // one sweep of the running progress line
constexpr int kErrorIconSize = 32;
constexpr int kErrorTextSize = 13;

// The thin running line over the page while a visible run is in progress: an
// accent segment sweeping across the band colour.
class ProgressLine : public QWidget {
  public:
    // The clock starts here and not when the line is shown, so a run may find the segment anywhere
    // in its sweep. The widget never schedules its own repaint; the page's ticker calls update().
    explicit ProgressLine(QWidget* parent) : QWidget(parent) {
        setFixedHeight(kProgressLineHeight);
        setObjectName(QStringLiteral("progressLine"));
        clock_.start();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), palette.backgroundDeep);
        // The position comes from elapsed time, not from a count of paints, so late ticks do not
        // slow the sweep: at 1500 ms, 1500 % 1200 = 300 and the phase is 0.25.
        const double phase = double(clock_.elapsed() % kProgressSegmentMs) / kProgressSegmentMs;
        const double segment = width() / 3.0;
        // The segment starts wholly off the left edge and ends wholly off the right one, which
        // hides the jump back. At a width of 300 the segment is 100 wide: phase 0 gives x = -100,
        // phase 0.25 gives 0, and x nears 300 as the phase nears 1.
        const double x = phase * (width() + segment) - segment;
        painter.fillRect(QRectF(x, 0, segment, height()), palette.accent);
    }

  private:
    QElapsedTimer clock_;
};

// Tells remote paths from local ones. Trimming serves only the test; the path comes back exactly
// as given, so callers can go on using the same string with the host. An empty or blank path
// counts as not remote.
std::optional<QString> trimmedRemote(const QString& path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || !isRemoteLocation(trimmed))
        return std::nullopt;
    return path;
}

} // namespace

// The error panel: an icon above the text, centred, both in removedText.
class TextComparePage::ErrorText : public QWidget {
  public:
    explicit ErrorText(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("errorPanel"));
        auto* column = new QVBoxLayout(this);
        column->addStretch(1);
        icon_ = new QWidget(this);
        icon_->setFixedSize(kErrorIconSize, kErrorIconSize);
        // The icon is a plain QWidget, so its painting is done in eventFilter below instead of in
        // a subclass.
        icon_->installEventFilter(this);
        column->addWidget(icon_, 0, Qt::AlignHCenter);
        label_ = new QLabel(this);
        label_->setObjectName(QStringLiteral("errorText"));
        label_->setFont(appFont(kErrorTextSize));
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(true);
        column->addWidget(label_);
        column->addStretch(1);
    }

    // The colour is read from the theme at each call and not kept, so the text has to be set again
    // to pick up a new theme.
    void setText(const QString& text) {
        label_->setText(text);
        QPalette palette = label_->palette();
        palette.setColor(QPalette::WindowText, paletteOf(this).removedText);
        label_->setPalette(palette);
    }
    QString text() const { return label_->text(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == icon_ && event->type() == QEvent::Paint) {
            QPainter painter(icon_);
            paintMaterialIcon(painter, QRectF(icon_->rect()), QStringLiteral("error_outline"),
                              paletteOf(this).removedText, kErrorIconSize);
            // Returning true ends the handling of the paint event; all other events go on to the
            // widget as usual.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

  private:
    QWidget* icon_;
    QLabel* label_;
};

// Builds the children before the first updateView, which reaches into the runner, the view and
// both bars. The runner and the colourings must exist before anything that can ask whether they
// are busy.
TextComparePage::TextComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent)
    : QWidget(parent), tab_(tab), host_(host) {
    setObjectName(QStringLiteral("textComparePage"));
    setFocusPolicy(Qt::StrongFocus);

    savePicker_ = platformSaveFilePicker();
    runner_ = new TextDiffRunner(semanticDiffForPage, nullptr, this);
    leftColouring_ = new SideColouring(this);
    rightColouring_ = new SideColouring(this);
    for (SideColouring* colouring : {leftColouring_, rightColouring_}) {
        connect(colouring, &SideColouring::changed, this, &TextComparePage::onColouringChanged);
        connect(colouring, &SideColouring::finished, this, &TextComparePage::onColouringFinished);
    }
    // A bookmark set in another tab of the same file shows here too.
    connect(&host_, &PageHost::bookmarksChanged, this, [this](const QString& key) {
        if (key == tab_.leftPath || key == tab_.rightPath)
            updateView();
    });
    connect(runner_, &TextDiffRunner::finished, this,
            [this](const TextDiffResult& result) { onWorkerFinished(result); });
    watcher_ = new ComparedFilesWatcher(this);
    connect(watcher_, &ComparedFilesWatcher::externallyChanged, this,
            [this](bool isLeft) { promptExternalChange(isLeft); });
    ticker_ = new QTimer(this);
    ticker_->setInterval(kTickerMs);
    // Drives both progress displays. It is connected before either exists, which works because the
    // timer is started only by startProgressTicker, during a visible run.
    connect(ticker_, &QTimer::timeout, this, [this] {
        if (progressPanel_)
            progressPanel_->refresh();
        progressLine_->update();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    progressLine_ = new ProgressLine(this);
    progressLine_->hide();
    column->addWidget(progressLine_);
    optionsBar_ = new DiffOptionsBar(
        options_, ignoreFlags_, [this](const DiffOptions& options) { setOptions(options); },
        [this](const IgnorePatternFlags& flags) {
            // The switches only change what is drawn: no new run.
            ignoreFlags_ = flags;
            // The same switch is held twice: updateView reads this member, while the options bar
            // is given ignoreFlags_. setShowWhitespace writes both for the same reason.
            showWhitespace_ = flags.showWhitespace;
            updateView();
        },
        tab_.leftPath, tab_.rightPath, this);
    column->addWidget(optionsBar_);
    body_ = new QStackedWidget(this);
    const AppLocalizations& texts = textLocalizations(this);
    progressPanel_ = new ProgressPanel(texts.readingFiles(), std::nullopt, std::nullopt, body_);
    errorLabel_ = new ErrorText(body_);
    // Both names point to one widget: errorLabel_ is used to set the text, errorPanel_ to select
    // it in the stack.
    errorPanel_ = errorLabel_;
    view_ = new TextDiffView(body_);
    // Lines scrolled to before a long side is parsed get a quick pass.
    connect(view_, &TextDiffView::viewChanged, this, [this] {
        leftColouring_->screenMoved();
        rightColouring_->screenMoved();
    });
    body_->addWidget(progressPanel_);
    body_->addWidget(errorPanel_);
    body_->addWidget(view_);
    column->addWidget(body_, 1);
    encodingBar_ = new EncodingStatusBar(
        [this](const std::optional<QString>& encoding) { setEncodingOverride(true, encoding); },
        [this](const std::optional<QString>& encoding) { setEncodingOverride(false, encoding); },
        this);
    column->addWidget(encodingBar_);

    // Settings and buffers show at once: the page rebuilds when the host says
    // either changed.
    connect(&host_, &PageHost::settingsChanged, this, [this] { updateView(); });
    connect(&host_, &PageHost::stateChanged, this, [this] { scheduleViewUpdate(); });

    // The phases are recorded before the signal is connected, so a side that was fetched earlier
    // is not taken for new content at the first notification.
    recordRemotePhases();
    connect(&host_, &PageHost::remoteChanged, this, [this] { onRemoteStatusChanged(); });

    updateView();
    if (!tab_.leftPath.isEmpty() && !tab_.rightPath.isEmpty()) {
        // Set ahead of the run so that showBody below already picks the progress panel. The run
        // itself waits for the event loop, so the constructor returns before any file is read;
        // with this as context, the call is dropped if the page is deleted first.
        loading_ = true;
        QTimer::singleShot(0, this, [this] { recomputeDiff(false); });
    }
    showBody();
    watchComparedFiles();
}

TextComparePage::~TextComparePage() {
    // Results still on their way are dropped; nothing is applied to a page that
    // is going away.
    runner_->cancelAll();
    ticker_->stop();
    watcher_->stopWatching();
}

void TextComparePage::setTab(const ComparisonTab& tab) {
    const QString oldLeft = tab_.leftPath;
    const QString oldRight = tab_.rightPath;
    tab_ = tab;
    // A tab that differs only in other fields, such as the identical flag that applyResult
    // reports, is stored without a new run.
    if (tab.leftPath == oldLeft && tab.rightPath == oldRight)
        return;
    // When the two paths trade places, each forced encoding moves along with its file.
    if (tab.leftPath == oldRight && tab.rightPath == oldLeft)
        std::swap(leftEncodingOverride_, rightEncodingOverride_);
    // Anchors belong to the old pair of files. The change holds an engaged, empty list, which says
    // "no anchors" where an unset field would say nothing about them.
    DiffOptionsChanges noAnchors;
    noAnchors.anchors = QList<LineAnchor>{};
    options_ = options_.copyWith(noAnchors);
    view_->dropEditedLines();
    // The new paths need their own baseline of phases before the next remote notification is
    // compared with it.
    recordRemotePhases();
    recomputeDiff(false);
    watchComparedFiles();
}

void TextComparePage::setActivePageKey(const QObject* key) {
    activePageKey_ = key;
    updateView();
}

QWidget* TextComparePage::shownBody() const {
    return body_->currentWidget();
}

void TextComparePage::setOptions(const DiffOptions& options) {
    options_ = options;
    recomputeDiff(false);
}

void TextComparePage::setShowWhitespace(bool show) {
    showWhitespace_ = show;
    ignoreFlags_ = ignoreFlags_.copyWith(std::nullopt, show);
    updateView();
}

// Forces how one side is decoded, or lifts that with an empty optional. The buffers must go before
// the run starts, because recomputeDiff hands any buffer of the path to the reader.
void TextComparePage::setEncodingOverride(bool isLeft, const std::optional<QString>& encoding) {
    const QString path = sidePath(isLeft);
    if (!path.isEmpty()) {
        // Decoding the file another way replaces whatever was edited in memory.
        host_.discardBuffers(path);
        view_->dropEditedLines();
    }
    (isLeft ? leftEncodingOverride_ : rightEncodingOverride_) = encoding;
    recomputeDiff(false);
}

void TextComparePage::refresh() {
    // F5 fetches remote sides again; the comparison reruns when their new
    // content arrives (the fetch's success). Local sides are read anew now.
    bool fetching = false;
    for (const QString& path : {tab_.leftPath, tab_.rightPath}) {
        if (const std::optional<QString> location = trimmedRemote(path)) {
            host_.fetchRemote(*location);
            fetching = true;
        }
    }
    // With one remote and one local side no run starts here either: the local file is read again
    // by the run that the fetch's success starts in onRemoteStatusChanged.
    if (!fetching)
        recomputeDiff(false);
}

// Starts a run and supersedes the one before it. A visible run shows the progress panel; a silent
// one leaves the current rows on screen until the new ones are ready. Reading is finished before
// this returns, and so is the whole result when the cache has it; only the diff itself is left to
// the worker.
void TextComparePage::recomputeDiff(bool silent) {
    if (tab_.leftPath.isEmpty() || tab_.rightPath.isEmpty())
        return;
    const AppLocalizations& texts = textLocalizations(this);
    // A new number for every run, also one the cache answers: whatever an
    // older worker still delivers is dropped.
    const quint64 generation = runner_->nextGeneration();
    pending_.reset();
    ++(silent ? silentRuns_ : visibleRuns_);

    // A silent run leaves loading_ as it is. If it replaces a visible run that has not finished,
    // the progress panel therefore stays until applyResult or failRun clears the flag.
    if (!silent) {
        loading_ = true;
        startProgressTicker();
    }
    progress_ = 0.0;
    progressMessage_ = texts.readingFiles();
    // Cleared before showBody, so a silent run after a failure takes the error panel away at once.
    errorText_.reset();
    showBody();

    // Gathers what one side's read depends on: the host's buffer for the path, the forced
    // encoding, and the encoding and line ending that the last applied run found.
    const auto readRequest = [&](bool isLeft) {
        const QString path = sidePath(isLeft);
        return SideReadRequest{path,
                               host_.textBufferFor(path),
                               isLeft ? leftEncodingOverride_ : rightEncodingOverride_,
                               options_.ignoreLineEndings,
                               isLeft ? leftEncoding_ : rightEncoding_,
                               isLeft ? leftLineEnding_ : rightLineEnding_};
    };
    // Both sides at once: for a large pair, reading and hashing is most of the
    // time before the rows can be shown.
    const auto [leftRead, rightRead] = readComparedSides(readRequest(true), readRequest(false));
    const std::optional<ComparedSideText>& left = leftRead.text;
    const std::optional<ComparedSideText>& right = rightRead.text;
    // One unreadable side fails the whole run. The older run is already superseded and pending_ is
    // empty, so no late worker result can replace the error.
    if (!left || !right) {
        failRun(texts.failedToReadFiles());
        return;
    }

    // The languages are settled before the cache key is made and the worker is started, since both
    // take options_. Storing the choice also makes the options bar show it.
    const DiffOptions chosen = chooseDiffLanguages(options_, languageForPath(tab_.leftPath),
                                                   languageForPath(tab_.rightPath));
    if (!(chosen == options_))
        options_ = chosen;

    // The run keeps its own copy of both texts. The rows are later shown with exactly the lines
    // they were computed from, even if a file or buffer changes in between.
    PendingRun run{generation, silent, std::nullopt, *left, *right, editSerial_};
    // Without a key the run neither looks in the cache nor stores its result there. The key covers
    // both content hashes, the options and the forced encodings, so changing any of these leads to
    // a different entry.
    if (mayUseResultCache(tab_.leftPath, *left, tab_.rightPath, *right))
        run.cacheKey = diffResultCacheKeyOfHashes(leftRead.hash, rightRead.hash, options_,
                                                  leftEncodingOverride_, rightEncodingOverride_);

    // A fixed mark, not a measurement: the bar stays at 15 % until the run ends.
    progress_ = 0.15;
    progressMessage_ = texts.computingDiff();
    showBody();

    if (run.cacheKey) {
        // A cached result takes the same path as a worker's, within this call; pending_ stays
        // empty, so takeWorkerResult drops whatever an older worker delivers.
        if (SharedDiffRows cached = host_.cachedResult(*run.cacheKey)) {
            applyThenColour(run, std::move(cached));
            return;
        }
    }
    // Set before the worker starts, because takeWorkerResult accepts a result only when it matches
    // the pending run.
    pending_ = run;
    ++workerRuns_;
    runner_->start(generation, TextDiffRequest{left->lines, right->lines, options_});
    // Called after the start so that the view is told the runner is busy.
    updateView();
}

void TextComparePage::onWorkerFinished(const TextDiffResult& result) {
    // A hold gets the delivery as a function it can call later. The page may be gone by then,
    // hence the guarded pointer, and the result is captured by value.
    if (resultHold_) {
        const QPointer<TextComparePage> alive(this);
        resultHold_([alive, result] {
            if (alive)
                alive->takeWorkerResult(result);
        });
        return;
    }
    takeWorkerResult(result);
}

void TextComparePage::takeWorkerResult(const TextDiffResult& result) {
    // A result counts only if a run is waiting, the numbers match and the runner still regards
    // that number as current. For instance, with run 8 pending, the rows of run 7 are counted as
    // stale and dropped.
    if (!pending_ || pending_->generation != result.generation ||
        !runner_->isCurrent(result.generation)) {
        ++staleDropped_;
        return;
    }
    // Copied out and cleared first: the steps below can start another run, which fills pending_
    // anew.
    const PendingRun run = *pending_;
    pending_.reset();
    // No rows means that the diff failed; errorText then says why.
    if (!result.rows) {
        failRun(textLocalizations(this).errorWithDetail(result.errorText));
        return;
    }
    // Stored before the rows are applied, as applying can drop them or end with the page deleted.
    // The key describes the content that was read, so the entry holds even if an edit has since
    // made the rows too old to show.
    if (run.cacheKey)
        host_.cacheResult(*run.cacheKey, result.rows);
    applyThenColour(run, result.rows);
}

// The common end of cached and worker runs. It settles which colours may stay, shows the rows and
// then starts the colouring.
void TextComparePage::applyThenColour(const PendingRun& run, SharedDiffRows rows) {
    if (!runner_->isCurrent(run.generation)) {
        ++staleDropped_;
        return;
    }
    // For example, a run that read at serial 4 and returns at serial 5 is dropped, and a silent
    // run reads the sides again with the edit included.
    if (run.editSerial != editSerial_) {
        // An edit absorbed without a run came after this run read the sides:
        // its rows would take that edit off the screen.
        ++staleDropped_;
        recomputeDiff(true);
        return;
    }
    std::optional<QString> leftLanguage;
    std::optional<QString> rightLanguage;
    // With highlighting switched off both languages stay empty, which startColouring takes as an
    // order to clear the side.
    if (host_.settings().syntaxHighlighting) {
        leftLanguage = languageForPath(tab_.leftPath);
        rightLanguage = languageForPath(tab_.rightPath);
    }
    // The rows are shown at once, uncoloured (a silent run keeps the old pieces,
    // which paint only lines they still spell); the colours follow, the lines on
    // screen first.
    const bool keepPieces = run.silent && leftLanguage == leftSyntaxLanguage_ &&
                            rightLanguage == rightSyntaxLanguage_ &&
                            spanBrightness_ == currentBrightness();
    // Old colours survive only a silent run with the same languages and the same brightness; after
    // any other change they would be wrong for the new rows. Carrying them over compares the old
    // lines with the new, so it has to happen before applyResult replaces leftLines_ and
    // rightLines_.
    if (!keepPieces) {
        leftColouring_->clear();
        rightColouring_->clear();
        leftHighlights_.reset();
        rightHighlights_.reset();
    } else if (leftLines_ && rightLines_) {
        // The lines an edit did not touch keep their colours meanwhile.
        leftHighlights_ = carryHighlights(*leftLines_, leftHighlights_, run.left.lines);
        rightHighlights_ = carryHighlights(*rightLines_, rightHighlights_, run.right.lines);
    }
    leftSyntaxLanguage_ = leftLanguage;
    rightSyntaxLanguage_ = rightLanguage;
    spanBrightness_ = currentBrightness();
    // A theme change still being coloured is absorbed by this run, so its end is no longer
    // announced with highlightsRecoloured.
    themeRecolouring_ = false;
    const QPointer<TextComparePage> alive(this);
    applyResult(run, rows);
    // applyResult informs the host, which can delete the page or lead to a newer run; colouring
    // would then touch a dead object or lines already replaced.
    if (!alive || !runner_->isCurrent(run.generation))
        return;
    startColouring();
}

// Compares identity and not colours: only the very object that AppPalette::dark() returns counts
// as dark, and any other palette counts as light.
Brightness TextComparePage::currentBrightness() const {
    return &paletteOf(this) == &AppPalette::dark() ? Brightness::dark : Brightness::light;
}

// Colours both sides for the current lines, languages and brightness, after a new result as well
// as after a theme change. The highlights already held are passed in as the starting point.
void TextComparePage::startColouring() {
    if (!leftLines_ || !rightLines_)
        return;
    const bool dark = spanBrightness_ == Brightness::dark;
    // The left side has to come first, because the right side's last argument asks whether the
    // left one is running. The visible lines are passed as a function, so they can be asked for
    // after a scroll and not just now.
    for (const bool isLeft : {true, false}) {
        SideColouring* colouring = isLeft ? leftColouring_ : rightColouring_;
        const std::optional<QString>& language =
            isLeft ? leftSyntaxLanguage_ : rightSyntaxLanguage_;
        if (!language) {
            colouring->clear();
            (isLeft ? leftHighlights_ : rightHighlights_).reset();
            continue;
        }
        // The right side's exact colouring follows the left one's.
        colouring->start(
            isLeft ? *leftLines_ : *rightLines_, *language, dark,
            isLeft ? leftHighlights_ : rightHighlights_,
            [this, isLeft] { return view_->visibleLines(isLeft); },
            !isLeft && leftColouring_->isRunning());
    }
    // When neither side has anything running, for example with no language on both, the end is
    // reported from here so that colouringFinished is still emitted.
    if (!leftColouring_->isRunning() && !rightColouring_->isRunning())
        onColouringFinished();
}

// Takes the pieces of both sides whichever one changed, and repaints while the colouring is still
// going on.
void TextComparePage::onColouringChanged() {
    leftHighlights_ = leftColouring_->highlights();
    rightHighlights_ = rightColouring_->highlights();
    updateView();
    Q_EMIT highlightsChanged();
}

// Runs when either side ends. If the left one ends first, it releases the right side's exact pass
// and returns at the second check; when the right one ends too, the final pieces are taken and the
// signals go out.
void TextComparePage::onColouringFinished() {
    if (!leftColouring_->isRunning())
        rightColouring_->releaseExact();
    if (leftColouring_->isRunning() || rightColouring_->isRunning())
        return;
    leftHighlights_ = leftColouring_->highlights();
    rightHighlights_ = rightColouring_->highlights();
    updateView();
    if (themeRecolouring_) {
        themeRecolouring_ = false;
        ++recolourings_;
        Q_EMIT highlightsRecoloured();
    }
    Q_EMIT colouringFinished();
}

bool TextComparePage::isColouring() const {
    return leftColouring_->isRunning() || rightColouring_->isRunning();
}

void TextComparePage::setChunkHold(SideColouring::ChunkHold hold) {
    // The left side gets a copy and the right side the original; moving first would leave nothing
    // to copy.
    leftColouring_->setChunkHold(hold);
    rightColouring_->setChunkHold(std::move(hold));
}

void TextComparePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolourForTheme();
    if (event->type() == QEvent::LanguageChange) {
        shownLanguage_ = textLocalizations(this).localeName();
        showBody();
    }
    if (event->type() == QEvent::ParentChange &&
        textLocalizations(this).localeName() != shownLanguage_) {
        // Built outside the window (in English) and placed now: every child
        // takes the texts of the scope it has joined, as on a change of language.
        QEvent change(QEvent::LanguageChange);
        // Sent as an event and not called directly, because QWidget's event handling is what
        // passes a language change on to the children. The nested call also updates
        // shownLanguage_.
        QCoreApplication::sendEvent(this, &change);
    }
}

void TextComparePage::recolourForTheme() {
    const Brightness brightness = currentBrightness();
    // A palette change can come without a change between light and dark, so nothing is done unless
    // the brightness differs from the one the pieces were coloured for. Before the first result
    // there is nothing to recolour.
    if (!leftLines_ || !rightLines_ || !spanBrightness_ || *spanBrightness_ == brightness ||
        !host_.settings().syntaxHighlighting)
        return;
    spanBrightness_ = brightness;
    // The pieces of the other theme stay until each chunk replaces them; a
    // side whose colouring fails keeps them.
    themeRecolouring_ = true;
    startColouring();
}

ExportOutcome TextComparePage::exportComparison(const QString& format) {
    if (!rows_)
        return ExportOutcome::nothingToExport;
    // The rows as shown; the names are the tab's paths.
    const SharedDiffRows rows = rows_;
    // The local shared pointer keeps these rows alive even if a new result replaces rows_ during
    // the export.
    return ::kestrany::exportComparison(this, *rows, tab_.leftPath, tab_.rightPath, format,
                                        savePicker_);
}

// Called at the end of updateView, so code that updates the view need not update the bars as well.
void TextComparePage::updateBars() {
    optionsBar_->setOptions(options_);
    optionsBar_->setFlags(ignoreFlags_);
    optionsBar_->setPaths(tab_.leftPath, tab_.rightPath);
    encodingBar_->setSides({leftEncoding_, leftLineEnding_, leftEncodingOverride_},
                           {rightEncoding_, rightLineEnding_, rightEncodingOverride_});
    // Absent until a run has given a side an encoding.
    encodingBar_->setVisible(leftEncoding_.has_value() || rightEncoding_.has_value());
}

// Puts a finished run on screen. All members are replaced before showBody and updateView read
// them, and the host is told last because that call may delete the page.
void TextComparePage::applyResult(const PendingRun& run, SharedDiffRows rows) {
    stopProgressTicker();
    rows_ = std::move(rows);
    // Remembers which edit serial the shown rows correspond to.
    rowsSerial_ = run.editSerial;
    loading_ = false;
    progress_.reset();
    progressMessage_.reset();
    leftLines_ = run.left.lines;
    rightLines_ = run.right.lines;
    leftEncoding_ = run.left.encoding;
    rightEncoding_ = run.right.encoding;
    leftLineEnding_ = run.left.lineEnding;
    rightLineEnding_ = run.right.lineEnding;
    showBody();
    updateView();

    const bool identical = allRowsSame(*rows_);
    const bool silent = run.silent;
    // The tab list notifies its listeners, and the host may rebuild its pages
    // in response: touch nothing of this page once it is gone.
    const QPointer<TextComparePage> alive(this);
    host_.updateTab(tab_.id, TabChange{.identical = identical});
    if (!alive)
        return;
    // The notice is kept to visible runs, so it does not pop up over the page when a silent rerun
    // finds the two sides equal.
    if (identical && !silent) {
        const AppLocalizations& texts = textLocalizations(this);
        showIdenticalNotice(this, host_.identicalPopup(), texts.filesAreIdentical(),
                            texts.okAction());
    }
    Q_EMIT runFinished();
}

// Ends a run without a result. The rows and lines of the last good run are left in place behind
// the error panel, and errorText_ stays until the next run clears it.
void TextComparePage::failRun(const QString& message) {
    stopProgressTicker();
    errorText_ = message;
    loading_ = false;
    progress_.reset();
    progressMessage_.reset();
    showBody();
    updateView();
    Q_EMIT runFinished();
}

// Progress wins over an error, and an error over the view. It reads only members, so it can be
// called again at any time, as on a change of language.
void TextComparePage::showBody() {
    progressLine_->setVisible(loading_);
    if (loading_) {
        // The constructor sets loading_ before any run has set a message, hence the fallback text.
        progressPanel_->setMessage(
            progressMessage_.value_or(textLocalizations(this).readingFiles()));
        progressPanel_->setProgress(progress_);
        progressPanel_->setStartTime(progressStart_);
        body_->setCurrentWidget(progressPanel_);
    } else if (errorText_) {
        errorLabel_->setText(*errorText_);
        body_->setCurrentWidget(errorPanel_);
    } else {
        body_->setCurrentWidget(view_);
    }
}

// Builds the configuration from scratch each time, so a member changed elsewhere reaches the view
// only through this call.
void TextComparePage::updateView() {
    TextDiffViewConfig config;
    config.rows = rows_;
    config.leftPath = tab_.leftPath;
    config.rightPath = tab_.rightPath;
    // Remote sides are shown read-only.
    config.leftEditable = !trimmedRemote(tab_.leftPath);
    config.rightEditable = !trimmedRemote(tab_.rightPath);
    installEditingCallbacks(config);
    config.fontSize = host_.settings().fontSize;
    config.showWhitespace = showWhitespace_;
    config.wrapLines = ignoreFlags_.firstSwitch; // "Wrap long lines"
    config.onFontSizeChange = [this](double size) { host_.setFontSize(size); };
    config.busy = runner_->isBusy();
    config.activePageKey = activePageKey_;
    config.leftHighlights = leftHighlights_;
    config.rightHighlights = rightHighlights_;
    config.showMinimap = host_.settings().showMinimap;
    config.onExport = [this](const QString& format) { exportComparison(format); };
    view_->setConfig(std::move(config));
    updateBars();
}

void TextComparePage::scheduleViewUpdate() {
    // A burst of notifications (every key stores a buffer) gives one update,
    // and never one in the middle of the view's own callback.
    if (viewUpdateQueued_)
        return;
    viewUpdateQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update, so a notification raised during it queues another one and is
        // not lost.
        viewUpdateQueued_ = false;
        updateView();
    });
}

void TextComparePage::startProgressTicker() {
    ticker_->stop();
    // Each visible run counts its time from its own start, even when it replaces one still in
    // progress.
    progressStart_ = QDateTime::currentDateTime();
    ticker_->start();
}

void TextComparePage::stopProgressTicker() {
    ticker_->stop();
    progressStart_.reset();
}

void TextComparePage::watchComparedFiles() {
    watcher_->watchComparedFiles(tab_.leftPath, tab_.rightPath);
}

void TextComparePage::promptExternalChange(bool isLeft) {
    // At most one question per page: a change of the other side meanwhile is dropped.
    if (externalPromptShowing_)
        return;
    externalPromptShowing_ = true;
    auto* dialog = new ExternalChangeDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    externalDialog_ = dialog;
    // externalPromptShowing_ is cleared only in onExternalAnswer, so the dialog has to emit
    // answered before another change can be asked about.
    connect(dialog, &ExternalChangeDialog::answered, this,
            [this, isLeft](ExternalChangeAction action) { onExternalAnswer(isLeft, action); });
    // open() returns at once; the answer comes later through the signal.
    dialog->open();
}

void TextComparePage::onExternalAnswer(bool isLeft, ExternalChangeAction action) {
    externalPromptShowing_ = false;
    if (action == ExternalChangeAction::keep)
        return; // the unsaved lines stay and keep winning over the file
    // Reload and discard both drop the side's edits and show the file again
    // after a visible run; the view must not keep the dropped text meanwhile.
    host_.discardBuffers(sidePath(isLeft));
    view_->dropEditedLines();
    recomputeDiff(false);
}

// Sets the baseline for onRemoteStatusChanged. Clearing first removes the phases of paths the tab
// no longer shows.
void TextComparePage::recordRemotePhases() {
    lastRemotePhase_.clear();
    for (const QString& path : {tab_.leftPath, tab_.rightPath})
        if (trimmedRemote(path))
            lastRemotePhase_.insert(path, host_.remoteStatus(path).phase);
}

// Starts a run when a remote side has newly reached success. Another phase followed by success
// counts, while success followed by success does not, so unrelated notifications cause no rerun.
void TextComparePage::onRemoteStatusChanged() {
    bool fetched = false;
    for (const QString& path : {tab_.leftPath, tab_.rightPath}) {
        if (!trimmedRemote(path))
            continue;
        const RemoteFetchPhase phase = host_.remoteStatus(path).phase;
        const auto last = lastRemotePhase_.constFind(path);
        if (phase == RemoteFetchPhase::success &&
            (last == lastRemotePhase_.constEnd() || *last != RemoteFetchPhase::success))
            fetched = true;
        // Recorded for both sides before a run is started, so two fetches that succeed together
        // give one run. The insert comes after the comparison because it can invalidate the
        // iterator last.
        lastRemotePhase_.insert(path, phase);
    }
    // Silent, so the rows on screen stay while the new content is compared.
    if (fetched)
        recomputeDiff(true);
}

void TextComparePage::saveEditedSides() {
    // Has to come before the loop, which asks the host for buffers and would pass over an edit not
    // yet committed.
    view_->commitPendingEdit();
    try {
        WriteGuard::run([this] {
            // Saves left, then right, leaving out sides that are empty, remote, from the clipboard
            // or without a buffer. An error ends the loop: if the left save fails, the right one
            // is not tried, and if the right one fails, the left stays saved.
            for (const bool isLeft : {true, false}) {
                const QString path = sidePath(isLeft);
                if (path.isEmpty() || trimmedRemote(path) || path == clipboardSidePath() ||
                    !host_.hasTextBuffer(path))
                    continue;
                host_.saveTextBuffer(path);
                // Our own write is not an outside change.
                watcher_->acceptCurrentState(isLeft);
            }
        });
    } catch (const UserFileWriteError& error) {
        showSnackBar(this, textLocalizations(this).saveFailed(error.reason()), kSaveFailedSnackMs);
    } catch (const StateError& error) {
        showSnackBar(this, textLocalizations(this).saveFailed(error.message()), kSaveFailedSnackMs);
    }
}

// Takes the focus unless a child already has it, because F5 and the save shortcut reach
// keyPressEvent only while the focus is within the page.
void TextComparePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused))
        setFocus();
}

void TextComparePage::keyPressEvent(QKeyEvent* event) {
    // Holding a key down would otherwise start a new fetch, run or save with every repeat.
    if (event->isAutoRepeat()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_F5) {
        refresh();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Only the presence of Ctrl or Meta is tested, so Ctrl+Shift+S saves as well.
    if (event->key() == Qt::Key_S &&
        (modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier))) {
        saveEditedSides();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrany
