/*
 * Shows two archives as one folder tree: it extracts the left one, then the right one, compares
 * the two extraction folders, and packs an archive again after files were copied into its folder.
 * Control passes from startArchiveComparison through extractRight to compareArchiveRoots, and from
 * there through the runner's signals into onLevel, onRollUp and onRunFinished. These steps change
 * the page's fields and then call showState, which brings the widgets in line and emits
 * stateChanged. Late results are recognised by two counters: extraction_ for extractions, the
 * runner's generation for comparisons. The tree view reads the page's own entry lists, so they are
 * changed in place and shown by a rebuild.
 */
#include "views/folders/archive_compare_page.h"

#include "archive/archive_repack.h"
#include "folders/ops/apply_copy.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"
#include "ui/views/snack_bar.h"
#include "views/folders/dir_bars.h"
#include "views/folders/dir_tree_view.h"
#include "views/folders/folder_page_parts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrany {

namespace {

constexpr int kPathSideHeight = 40;
constexpr int kBadgeSize = 18;
constexpr int kErrorIconPixels = 36;

// One half of the path bar: the side's badge, an archive icon and the path.
class ArchivePathSide : public QWidget {
  public:
    // With separator set, a one-pixel line is painted at the right edge; the left half uses it to
    // set itself off from the right half.
    ArchivePathSide(QString badge, bool separator, QWidget* parent)
        : QWidget(parent), badge_(std::move(badge)), separator_(separator) {
        setFixedHeight(kPathSideHeight);
    }
    void setPath(const QString& path) {
        path_ = path;
        // The painted path may be cut short with an ellipsis, so the tooltip carries it in full.
        setToolTip(path);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), palette.surface);
        painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border);
        if (separator_)
            painter.fillRect(QRect(width() - 1, 0, 1, height()), palette.border);
        // x runs from left to right as a pen position: the badge starts at 12, the icon at 12 + 18
        // + 8 = 38 and the text at 38 + 14 + 6 = 58. The badge is centred by its top, (40 - 18) /
        // 2 = 11.
        int x = 12;
        const int top = (height() - kBadgeSize) / 2;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent);
        painter.drawRoundedRect(QRectF(x, top, kBadgeSize, kBadgeSize), 3, 3);
        painter.setFont(appFont(10, QFont::Bold));
        painter.setPen(Qt::white);
        painter.drawText(QRect(x, top, kBadgeSize, kBadgeSize), Qt::AlignCenter, badge_);
        x += kBadgeSize + 8;
        paintMaterialIcon(painter, QRectF(x, 0, 14, height()), QStringLiteral("archive"),
                          palette.textMuted, 14);
        x += 14 + 6;
        if (path_.isEmpty())
            return;
        const QFont font = appFont(12);
        painter.setFont(font);
        // A path without an entry name is painted in the muted colour instead of the text colour.
        const bool named = !entryNameOfPath(path_).isEmpty();
        painter.setPen(named ? palette.text : palette.textMuted);
        // Leaves 12 pixels free on the right. The lower bound of 0 keeps the width from going
        // negative when the half is narrower than 70 pixels.
        const QRect text(x, 0, std::max(0, width() - x - 12), height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(path_, Qt::ElideRight, text.width()));
    }

  private:
    QString badge_;
    bool separator_;
    QString path_;
};

// The error view: an icon, the message and the retry button, centred.
class ExtractionErrorView : public QWidget {
  public:
    explicit ExtractionErrorView(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The message label is a laid-out child, so the icon takes its position from it: with the
        // label's top at 200 the icon spans 152 to 188. buildLayout reserves exactly this room
        // above the label, kErrorIconPixels + 12; change the gap of 12 in both places.
        const QWidget* label = findChild<QLabel*>();
        const int iconBottom = label ? label->geometry().top() - 12 : height() / 2;
        paintMaterialIcon(
            painter, QRectF(0, iconBottom - kErrorIconPixels, width(), kErrorIconPixels),
            QStringLiteral("error_outline"), paletteOf(this).removedText, kErrorIconPixels);
    }
};

// Builds the retry button's style from the accent colour: a faint fill and a stronger border at
// rest, the full accent with white text under the pointer. %2 appears twice in the template and
// both places get the same colour.
QString retryStyle(const AppPalette& palette) {
    QColor rest = palette.accent;
    rest.setAlphaF(0.10);
    QColor border = palette.accent;
    border.setAlphaF(0.60);
    const auto rgba = [](const QColor& colour) {
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(colour.alphaF());
    };
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                          " border-radius: 4px; padding: 8px 16px; font-weight: 600; }"
                          " QPushButton:hover { background: %2; color: white; }")
        .arg(rgba(rest), palette.accent.name(), rgba(border));
}

} // namespace

QString toString(ExtractionPhase phase) {
    // Indexed by the enumerator's value, so the names must stay in the order of ExtractionPhase,
    // and a new phase needs an entry here or the lookup reads past the end.
    static const char* const names[] = {"idle", "extracting", "done", "error"};
    return QStringLiteral("_ExtractionState.") + QLatin1String(names[int(phase)]);
}

ArchiveComparePage::ArchiveComparePage(const ComparisonTab& tab, QWidget* parent)
    : QWidget(parent), tab_(tab), runner_(new FolderCompareRunner(nullptr, this)),
      ticker_(new QTimer(this)) {
    setFocusPolicy(Qt::StrongFocus);
    // Comes before the signals are connected and before applyTexts and showState, since all of
    // these reach the widgets through pointers that are set here.
    buildLayout();
    connect(runner_, &FolderCompareRunner::levelReady, this, &ArchiveComparePage::onLevel);
    connect(runner_, &FolderCompareRunner::rolledUp, this, &ArchiveComparePage::onRollUp);
    connect(runner_, &FolderCompareRunner::finished, this, &ArchiveComparePage::onRunFinished);
    ticker_->setInterval(kTickerMs);
    connect(ticker_, &QTimer::timeout, this, [this] {
        // Each tick is a turn of the event loop taken while workers run.
        ++turnsWhileBusy_;
        extractionPanel_->refresh();
        scanningPanel_->refresh();
        Q_EMIT stateChanged();
    });
    applyTexts();
    showState();
    // The first run waits for the event loop, so it starts after the constructor has returned. The
    // page is the timer's context object, so nothing fires if it is deleted first. With either
    // path empty no run is started here.
    if (!tab_.leftArchivePath.isEmpty() && !tab_.rightArchivePath.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (!startedOnce_) {
                startedOnce_ = true;
                startArchiveComparison();
            }
        });
}

ArchiveComparePage::~ArchiveComparePage() {
    // Runs still under way drop their results; the extraction folders go with
    // their owners, and an extraction still running removes its own.
    closing_ = true;
    runner_->cancelAll();
    ticker_->stop();
    left_.clear();
    right_.clear();
    leftArchive_.reset();
    rightArchive_.reset();
}

// Builds the widgets once; texts, visibility and the current pages come later from applyTexts and
// showState. Two stacks are nested: body_ switches between idle, extraction, error and result, and
// resultBody_, inside the result, between comparison error, tree and scanning.
void ArchiveComparePage::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* paths = new QHBoxLayout;
    paths->setContentsMargins(0, 0, 0, 0);
    paths->setSpacing(0);
    auto* leftSide = new ArchivePathSide(QStringLiteral("L"), true, this);
    auto* rightSide = new ArchivePathSide(QStringLiteral("R"), false, this);
    leftSide->setObjectName(QStringLiteral("leftArchivePath"));
    rightSide->setObjectName(QStringLiteral("rightArchivePath"));
    leftSide->setPath(tab_.leftArchivePath);
    rightSide->setPath(tab_.rightArchivePath);
    paths->addWidget(leftSide, 1);
    paths->addWidget(rightSide, 1);
    column->addLayout(paths);

    body_ = new QStackedWidget(this);
    idle_ = new QWidget(body_);
    extractionPanel_ = new ProgressPanel(QString(), std::nullopt, std::nullopt, body_);

    errorPanel_ = new ExtractionErrorView(body_);
    auto* errorColumn = new QVBoxLayout(errorPanel_);
    errorColumn->addStretch(1);
    // An empty strip for the icon, which ExtractionErrorView paints itself and which is therefore
    // unknown to the layout.
    errorColumn->addSpacing(kErrorIconPixels + 12);
    errorText_ = new QLabel(errorPanel_);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorText_->setFont(appFont(12));
    errorColumn->addWidget(errorText_);
    errorColumn->addSpacing(16);
    auto* retry = new QPushButton(errorPanel_);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setFont(appFont(12, QFont::DemiBold));
    connect(retry, &QPushButton::clicked, this, [this] { startArchiveComparison(); });
    retry_ = retry;
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);

    result_ = new QWidget(body_);
    auto* resultColumn = new QVBoxLayout(result_);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(0);
    comparingLine_ = new ProgressLine(result_);
    resultColumn->addWidget(comparingLine_);
    summary_ = new DirSummaryBar([this] { compareArchiveRoots(); }, result_);
    resultColumn->addWidget(summary_);
    resultBody_ = new QStackedWidget(result_);
    comparisonErrorPanel_ = new CentredText(resultBody_);
    treeBox_ = new QWidget(resultBody_);
    auto* treeColumn = new QVBoxLayout(treeBox_);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->setSpacing(0);
    repackLine_ = new ProgressLine(treeBox_);
    treeColumn->addWidget(repackLine_);
    filterBar_ = new DirFilterBar([this](const DiffStatusSet& filter) { setStatusFilter(filter); },
                                  [this] { toggleAllExpanded(); }, treeBox_);
    treeColumn->addWidget(filterBar_);
    tree_ = new DirTreeView(
        DirTreeView::Callbacks{
            .onSortChanged =
                [this](DirSortColumn sortColumn, DirSortDirection direction) {
                    // The order is kept on the page as well, because showState hands it to the
                    // tree before each rebuild.
                    sortColumn_ = sortColumn;
                    sortDirection_ = direction;
                    showState();
                },
            .onToggleExpand = [this](const DirTreeRow& row) { toggleRowExpanded(row); },
            .onCopyRequested = {},
            .onOpenPair = [this](const DirTreeRow& row) { openPairInTab(row); },
            .onComparePaths =
                [this](const QString& left, const QString& right) {
                    if (openPaths_)
                        openPaths_(left, right);
                },
            .onCopied = [this](std::vector<CopiedRow> rows) { repackAfterCopy(std::move(rows)); },
            .onRefresh = [this] { compareArchiveRoots(); },
            .onOpenExternally =
                [this](const QString& path) {
                    if (!openExternally_)
                        return;
                    // The answer may arrive after the page is gone. The guarded pointer covers a
                    // deleted page, closing_ one whose destructor is already running.
                    const QPointer<ArchiveComparePage> self(this);
                    openExternally_(path, [self](std::optional<QString> error) {
                        if (self && error && !self->closing_)
                            showSnackBar(self,
                                         localizationsOrEnglish(self).externalEditorFailed(*error),
                                         kRepackSnackMs);
                    });
                },
            .onCopyProgress =
                [this](const std::optional<QString>& path) {
                    // Stored as well as passed on, since showState sets the bar's copy path again
                    // from this field.
                    copyProgress_ = path;
                    filterBar_->setCopyProgressPath(path);
                },
        },
        treeBox_);
    // The tree gets the addresses of the two lists once. Later changes to left_ and right_ need no
    // new call, only the rebuild in showState.
    tree_->setEntries(&left_, &right_);
    treeColumn->addWidget(tree_, 1);
    scanningPanel_ = new ProgressPanel(QString(), std::nullopt, std::nullopt, resultBody_);
    // The cast gives the braced list a single element type, QWidget*, without which it could not
    // be deduced.
    for (QWidget* page : {comparisonErrorPanel_, treeBox_, static_cast<QWidget*>(scanningPanel_)})
        resultBody_->addWidget(page);
    resultColumn->addWidget(resultBody_, 1);

    for (QWidget* page : {idle_, static_cast<QWidget*>(extractionPanel_), errorPanel_, result_})
        body_->addWidget(page);
    column->addWidget(body_, 1);
}

// Sets the texts and colours that showState doesn't renew, then calls showState for the rest. It
// runs at construction and on each language change.
void ArchiveComparePage::applyTexts() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    static_cast<QPushButton*>(retry_)->setText(texts.retryAction());
    retry_->setStyleSheet(retryStyle(paletteOf(this)));
    scanningPanel_->setMessage(texts.scanningDirectories());
    // The stored message is already translated, so it is built again from the untranslated detail.
    // The extraction error needs no such step: its raw text is stored and showState wraps it each
    // time.
    if (comparisonError_)
        comparisonError_ = texts.errorLoadingDirectories(comparisonDetail_);
    showState();
}

void ArchiveComparePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
    } else if (event->type() == QEvent::ParentChange) {
        // A new parent is treated as a language change. Sending the event, rather than calling
        // applyTexts, lets QWidget pass it on to the children too. The nested call takes the
        // branch above and sends nothing further, so it cannot loop.
        QEvent languageChange(QEvent::LanguageChange);
        QCoreApplication::sendEvent(this, &languageChange);
    }
}

void ArchiveComparePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Key events go to the focused widget, so the page takes the focus when shown to make F5 work
    // at once.
    setFocus(Qt::OtherFocusReason);
}

void ArchiveComparePage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        event->accept();
        // Does nothing until both archives are extracted, because compareArchiveRoots returns
        // early without them.
        compareArchiveRoots();
        return;
    }
    QWidget::keyPressEvent(event);
}

qint64 ArchiveComparePage::generation() const {
    // -1 marks a page that is closing; otherwise this is the runner's current generation.
    return closing_ ? -1 : qint64(runner_->currentGeneration());
}

QString ArchiveComparePage::leftTempFolder() const {
    return leftArchive_ ? leftArchive_->folder() : QString();
}

QString ArchiveComparePage::rightTempFolder() const {
    return rightArchive_ ? rightArchive_->folder() : QString();
}

void ArchiveComparePage::startTicker() {
    ticker_->stop();
    // The progress panels receive this moment as their start time through showState, so callers
    // start the ticker before they call showState.
    started_ = QDateTime::currentDateTime();
    ticker_->start();
}

void ArchiveComparePage::stopTicker() {
    ticker_->stop();
    started_.reset();
}

// Starts over from the archive files, on opening and on retry. Everything from the previous run is
// dropped before the left extraction begins, and the right one is started from the left one's
// callback, so the two never overlap within a run.
void ArchiveComparePage::startArchiveComparison() {
    if (closing_)
        return;
    // Each start gets its own number, which the callbacks carry along. If start 2 begins while
    // extraction 1 is running, the result of 1 finds 1 != 2 and is dropped.
    const quint64 start = ++extraction_;
    // A comparison of the old folders still running drops its results.
    runner_->nextGeneration();
    startTicker();
    phase_ = ExtractionPhase::extracting;
    extractionError_.reset();
    left_.clear();
    right_.clear();
    // Without a shown run and with empty lists, showState falls back to the scanning panel once
    // the extraction is done.
    shownRun_.reset();
    comparing_ = false;
    progress_ = 0.0;
    message_ = localizationsOrEnglish(this).extractingLeftArchive();
    // The old folders go with their owners.
    leftArchive_.reset();
    rightArchive_.reset();
    showState();
    extractArchiveAsync(tab_.leftArchivePath, this, [this, start](ExtractionResult result) {
        if (closing_ || start != extraction_)
            return; // the result's folder goes with it
        if (!result.ok()) {
            failExtraction(result.textForm());
            return;
        }
        leftArchive_ = std::move(result.archive);
        // Progress counts archives, not bytes: 0.0 at the start, 0.5 once the left one is
        // extracted, and no value at the end.
        progress_ = 0.5;
        message_ = localizationsOrEnglish(this).extractingRightArchive();
        showState();
        extractRight(start);
    });
}

// Second half of the extraction, under the same start number as the first. On success it ends the
// extracting phase and goes straight on to the comparison, which needs both archives set.
void ArchiveComparePage::extractRight(quint64 start) {
    extractArchiveAsync(tab_.rightArchivePath, this, [this, start](ExtractionResult result) {
        if (closing_ || start != extraction_)
            return;
        if (!result.ok()) {
            failExtraction(result.textForm());
            return;
        }
        rightArchive_ = std::move(result.archive);
        // Clears the start time of the extraction; compareArchiveRoots sets a new one, so the
        // scanning time counts from zero.
        stopTicker();
        phase_ = ExtractionPhase::done;
        progress_.reset();
        message_.reset();
        showState();
        compareArchiveRoots();
    });
}

void ArchiveComparePage::failExtraction(const QString& text) {
    stopTicker();
    phase_ = ExtractionPhase::error;
    extractionError_ = text;
    progress_.reset();
    message_.reset();
    showState();
}

// Compares the extracted folders again without a new extraction; also used for refresh and F5. The
// lists and shownRun_ are left alone, so a tree already on screen stays there until the new run's
// root level arrives.
void ArchiveComparePage::compareArchiveRoots() {
    if (closing_ || !leftArchive_ || !rightArchive_)
        return;
    // Taking a new generation makes results of earlier runs stale: the slots below test isCurrent
    // and ignore them.
    const quint64 generation = runner_->nextGeneration();
    ++runsStarted_;
    startTicker();
    FolderTreeRequest request;
    request.leftRoot = leftArchive_->folder();
    request.rightRoot = rightArchive_->folder();
    runner_->start(generation, request);
    showState();
}

void ArchiveComparePage::onLevel(const FolderLevelResult& level) {
    if (closing_ || !runner_->isCurrent(level.generation))
        return;
    // An empty path means the root level. It decides whether the run is shown at all, and it ends
    // the timed scanning phase.
    if (level.at.isEmpty()) {
        stopTicker();
        if (!level.leftError.isEmpty() || !level.rightError.isEmpty()) {
            // When both sides failed, the left side's error is the one reported.
            comparisonDetail_ = !level.leftError.isEmpty() ? level.leftError : level.rightError;
            comparisonError_ =
                localizationsOrEnglish(this).errorLoadingDirectories(comparisonDetail_);
            comparing_ = false;
            showState();
            // shownRun_ isn't set to this run, so any deeper levels or roll-ups it still delivers
            // are ignored.
            return;
        }
        applyLevelResult(left_, right_, level);
        // From here on the deeper levels and roll-ups of this generation are accepted; comparing_
        // keeps the thin progress line visible until onRunFinished.
        shownRun_ = level.generation;
        allExpanded_ = true;
        comparing_ = true;
        comparisonError_.reset();
        recount();
        showState();
        return;
    }
    // A deeper level counts only if the root level of the same run is already in the lists.
    // Counting and rebuilding are skipped when applyLevelResult returns false.
    if (shownRun_ == level.generation && applyLevelResult(left_, right_, level)) {
        recount();
        showState();
    }
}

void ArchiveComparePage::onRollUp(const FolderRollUp& rollUp) {
    // Being current is not enough: between the start of a new run and its root level the lists
    // still hold the old run's entries, and shownRun_ tells the two apart.
    if (closing_ || !runner_->isCurrent(rollUp.generation) || shownRun_ != rollUp.generation)
        return;
    if (applyRollUp(left_, right_, rollUp)) {
        recount();
        showState();
    }
}

void ArchiveComparePage::onRunFinished(quint64 generation) {
    if (closing_ || !runner_->isCurrent(generation))
        return;
    comparing_ = false;
    showState();
}

// Brings the tree and then the archives up to date after a copy. The copied rows say which sides
// received files; only those archives are packed again.
void ArchiveComparePage::repackAfterCopy(std::vector<CopiedRow> rows) {
    bool right = false;
    bool left = false;
    for (const CopiedRow& row : rows)
        (row.toRight ? right : left) = true;
    // Entries replaced by a run while the files were copied are not patched;
    // the folders are compared again instead.
    const bool current = std::all_of(rows.begin(), rows.end(), [this](const CopiedRow& copied) {
        return tree_->holdsEntriesOf(copied.row);
    });
    if (current) {
        applyCopiedRows(rows);
        recount();
    } else {
        compareArchiveRoots();
    }
    // Set before repackNext, which clears it when its turn ends; with neither side flagged that
    // happens within the call.
    repacking_ = true;
    showState();
    repackNext(right, left);
}

// Works as a chain, each call packing one archive and its callback starting the next. With both
// flags set the calls are (true, true) for the right archive, (false, true) for the left one and
// (false, false), which ends the turn.
void ArchiveComparePage::repackNext(bool right, bool left) {
    // The right archive first, then the left one; a failure ends the turn.
    const ExtractedArchivePtr archive = right ? rightArchive_ : left ? leftArchive_ : nullptr;
    // A requested side whose archive has been released meanwhile, as a new extraction does, is
    // skipped and the chain goes on with the other.
    if ((right && !rightArchive_) || (!right && left && !leftArchive_)) {
        repackNext(false, right ? left : false);
        return;
    }
    if (!archive) {
        repacking_ = false;
        showState();
        return;
    }
    repackArchiveAsync(archive, this, [this, right, left](RepackResult result) {
        if (closing_)
            return;
        if (!result.ok()) {
            showSnackBar(this, result.textForm(), kRepackSnackMs, SnackBarTone::error);
            // Ends the whole turn: if the right archive fails, a left one still waiting is not
            // packed.
            repacking_ = false;
            showState();
            return;
        }
        repackNext(false, right ? left : false);
    });
}

// A row whose pair can't be opened gives a notice with the name that exists on one side only;
// otherwise both paths go to the handler, if one is set.
void ArchiveComparePage::openPairInTab(const DirTreeRow& row) {
    const PairToOpen pair = pairToOpen(row);
    if (!pair.canOpen()) {
        showSnackBar(this, localizationsOrEnglish(this).onlyExistsOnOneSide(pair.oneSidedName),
                     kOneSideNoticeMs);
        return;
    }
    if (openPaths_)
        openPaths_(pair.leftPath, pair.rightPath);
}

void ArchiveComparePage::setStatusFilter(const DiffStatusSet& filter) {
    filter_ = filter;
    showState();
}

// Acts on the page's flag, not on the state of the rows. A new root level sets the flag to true,
// so the first press after a comparison collapses.
void ArchiveComparePage::toggleAllExpanded() {
    if (!allExpanded_) {
        expandAllRows(left_, right_);
        recount();
        allExpanded_ = true;
    } else {
        collapseAllRows(left_);
        collapseAllRows(right_);
        allExpanded_ = false;
    }
    showState();
}

// The row is a copy, but its left and right point to the entries, so the flag set here reaches
// them. A row that exists on one side only has a null pointer on the other.
void ArchiveComparePage::toggleRowExpanded(DirTreeRow row) {
    if (row.isExpanded()) {
        if (row.left)
            row.left->expanded = false;
        if (row.right)
            row.right->expanded = false;
    } else {
        // The folders are local and extracted: listed and compared right here.
        expandRowSync(row);
        // Opening a folder can bring in entries that weren't listed before, so the counts are
        // taken again; collapsing leaves them as they are.
        recount();
    }
    showState();
}

void ArchiveComparePage::recount() {
    counts_ = countArchiveStatuses(left_, right_);
}

// Looks through the nested stacks: while the result is shown, the answer is its inner page, not
// the result widget itself.
QWidget* ArchiveComparePage::shownBody() const {
    if (body_->currentWidget() == result_)
        return resultBody_->currentWidget();
    return body_->currentWidget();
}

// The one place that turns the fields into what is visible. It sets everything anew on each call,
// so callers change the fields first and call it last. The result's widgets are updated in every
// phase, even while another page covers them.
void ArchiveComparePage::showState() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    switch (phase_) {
    case ExtractionPhase::idle:
        body_->setCurrentWidget(idle_);
        break;
    case ExtractionPhase::extracting:
        extractionPanel_->setMessage(message_.value_or(texts.extractingArchives()));
        extractionPanel_->setProgress(progress_);
        extractionPanel_->setStartTime(started_);
        extractionPanel_->refresh();
        body_->setCurrentWidget(extractionPanel_);
        break;
    case ExtractionPhase::error: {
        errorText_->setText(texts.failedToExtractArchive(extractionError_.value_or(QString())));
        QPalette palette = errorText_->palette();
        palette.setColor(QPalette::WindowText, paletteOf(this).textSecondary);
        errorText_->setPalette(palette);
        body_->setCurrentWidget(errorPanel_);
        break;
    }
    case ExtractionPhase::done:
        body_->setCurrentWidget(result_);
        break;
    }
    comparingLine_->setVisible(comparing_);
    summary_->setVisible(!left_.empty() || !right_.empty());
    // The values go by position, right-only before left-only, so swapping two would show wrong
    // numbers without a compile error.
    summary_->setCounts({counts_.rightOnly, counts_.leftOnly, counts_.changed, counts_.same});
    // An error takes precedence over a tree from an earlier run; the next successful root level
    // clears it.
    if (comparisonError_) {
        static_cast<CentredText*>(comparisonErrorPanel_)->setText(*comparisonError_);
        resultBody_->setCurrentWidget(comparisonErrorPanel_);
    } else if (!left_.empty() || shownRun_) {
        resultBody_->setCurrentWidget(treeBox_);
    } else {
        scanningPanel_->setStartTime(started_);
        scanningPanel_->refresh();
        resultBody_->setCurrentWidget(scanningPanel_);
    }
    repackLine_->setVisible(repacking_);
    filterBar_->setStatusFilter(filter_);
    filterBar_->setAllExpanded(allExpanded_);
    filterBar_->setCopyProgressPath(copyProgress_);
    // Roots, filter and order are set first, so that the rebuild below works with the current
    // values.
    tree_->setRoots(leftTempFolder(), rightTempFolder());
    tree_->setStatusFilter(filter_);
    tree_->setSort(sortColumn_, sortDirection_);
    tree_->rebuild();
    Q_EMIT stateChanged();
}

} // namespace kestrany
