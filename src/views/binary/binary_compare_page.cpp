/*
 * Loads two binary sides, shows them in an editable hex view and saves the edits. A load takes a
 * generation number, collects what it needs on the UI thread and reads on the pool; the watcher
 * brings the result back to finishLoad, which stores it. refresh then derives the visible widget
 * from loading_ and error_, so those fields must be set before it runs. An edit travels from the
 * hex view through onEdit into the host's buffers and comes back by way of a silent load.
 */
#include "views/binary/binary_compare_page.h"

#include "views/binary/hex_diff_view.h"
#include "views/host/page_host.h"

#include "base/file_io.h"
#include "base/write_guard.h"
#include "diff/bytes/byte_diff.h"
#include "remote/core/remote_location.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/identical_notice.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"
#include "ui/views/snack_bar.h"

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace kestrany {

namespace {

constexpr int kErrorIconSize = 32;
constexpr int kSaveFailedSnackMs = 3000;

// Control+Shift+S is the window's workspace save, not this page's.
bool isSaveKey(const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    return event->key() == Qt::Key_S && !isShiftPressed(modifiers) &&
           (isControlPressed(modifiers) || isMetaPressed(modifiers));
}

// Shared by event and keyPressEvent, so that the keys claimed from the window's shortcuts are the
// same ones the page then handles.
bool isPageKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_F5 || isSaveKey(event);
}

} // namespace

BinaryComparePage::BinaryComparePage(const ComparisonTab& tab, PageHost& host,
                                     StoreBytes storeBytes, QWidget* parent)
    : QWidget(parent), tab_(tab), host_(host), storeBytes_(std::move(storeBytes)) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    progress_ = new ProgressPanel(QString(), std::nullopt, std::nullopt, this);
    errorBox_ = new QWidget(this);
    auto* column = new QVBoxLayout(errorBox_);
    column->setAlignment(Qt::AlignCenter);
    errorIcon_ = new QLabel(QStringLiteral("error_outline"), errorBox_);
    errorIcon_->setFont(materialIconFont(kErrorIconSize));
    errorIcon_->setAlignment(Qt::AlignCenter);
    errorText_ = new QLabel(errorBox_);
    errorText_->setObjectName(QStringLiteral("binaryErrorText"));
    QFont errorFont = errorText_->font();
    errorFont.setPixelSize(12);
    errorText_->setFont(errorFont);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    column->addWidget(errorIcon_);
    column->addSpacing(12);
    column->addWidget(errorText_);
    hex_ = new HexDiffView(this);
    hex_->setEditHandler([this](Side side, const QByteArray& bytes) { onEdit(side, bytes); });
    stack_->addWidget(progress_);
    stack_->addWidget(errorBox_);
    stack_->addWidget(hex_);
    setFocusPolicy(Qt::StrongFocus);

    ticker_.setInterval(kTickerMs);
    // Each tick redraws the panel although no value has changed, because the panel was given a
    // start time and not a running clock.
    connect(&ticker_, &QTimer::timeout, this, [this] { progress_->refresh(); });

    if (!tab_.leftPath.isEmpty() && !tab_.rightPath.isEmpty()) {
        // The first frame shows the progress panel; the load starts after it.
        loading_ = true;
        QTimer::singleShot(0, this, [self = QPointer<BinaryComparePage>(this)] {
            if (self && self->stillShown())
                self->loadBinaryPair();
        });
    }
    refresh();
}

BinaryComparePage::~BinaryComparePage() = default;

// The tab is looked up by its id, because a queued or finished load can arrive after the host has
// dropped the tab.
bool BinaryComparePage::stillShown() const {
    return host_.tab(tab_.id).has_value();
}

void BinaryComparePage::setTab(const ComparisonTab& tab) {
    // Compared before tab_ is replaced, and the load comes after, because loadBinaryPair takes its
    // paths from tab_. A record that differs in other fields starts no load.
    const bool pathsChanged = tab.leftPath != tab_.leftPath || tab.rightPath != tab_.rightPath;
    tab_ = tab;
    if (pathsChanged)
        loadBinaryPair();
}

void BinaryComparePage::loadBinaryPair(bool silent) {
    if (tab_.leftPath.isEmpty() || tab_.rightPath.isEmpty())
        return;
    const quint64 generation = ++generation_;
    // A silent load leaves loading_ as it is, so a visible load that it overtakes keeps its
    // progress panel until the newer result arrives.
    if (!silent)
        loading_ = true;
    progressValue_ = 0;
    progressMessage_ = localizationsOrEnglish(this).readingFiles();
    error_.reset();
    if (!silent) {
        ticker_.stop();
        loadStart_ = QDateTime::currentDateTime();
        ticker_.start();
    }
    refresh();

    // Buffers are read here, on the UI thread; files and the identity test on
    // the pool, with copies.
    const std::optional<QByteArray> leftBuffer = host_.bytesFor(tab_.leftPath);
    const std::optional<QByteArray> rightBuffer = host_.bytesFor(tab_.rightPath);
    // The watcher is a child of the page and the page is the connection's context, so destroying
    // the page ends the delivery. The connection is made before setFuture so that a job that ends
    // quickly is not missed.
    auto* watcher = new QFutureWatcher<LoadResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, silent] {
        watcher->deleteLater();
        finishLoad(generation, silent, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(
        [leftPath = tab_.leftPath, rightPath = tab_.rightPath, leftBuffer, rightBuffer] {
            LoadResult result;
            // A read error is carried back as text in the result, so that finishLoad handles it on
            // the UI thread like any other outcome.
            try {
                result.left = leftBuffer ? leftBuffer : readFileBytesOrNull(leftPath);
                result.right = rightBuffer ? rightBuffer : readFileBytesOrNull(rightPath);
                // When a side could not be read, identical keeps its default of false and
                // finishLoad reports the failed read instead.
                if (result.left && result.right)
                    result.identical = byteListsEqual(*result.left, *result.right);
            } catch (const std::exception& error) {
                result.error = QString::fromStdString(error.what());
            }
            return result;
        }));
}

void BinaryComparePage::finishLoad(quint64 generation, bool silent, const LoadResult& result) {
    if (generation != generation_ || !stillShown())
        return; // a newer load has started, or the tab is gone
    const AppLocalizations& texts = localizationsOrEnglish(this);
    // A silent load ends the ticker of no visible load still running.
    const bool endsVisibleLoad = !silent || loading_;
    if (endsVisibleLoad)
        stopTicker();
    // Silent loads clear this too: if one overtook a visible load, the visible load's result is
    // dropped by its number and nothing else would end the panel.
    loading_ = false;
    progressValue_.reset();
    progressMessage_.reset();
    // Both failure branches leave left_, right_ and the hex view with the bytes of the last load
    // that succeeded.
    if (result.error) {
        error_ = texts.errorWithDetail(*result.error);
    } else if (!result.left || !result.right) {
        error_ = texts.failedToReadFiles();
    } else {
        left_ = *result.left;
        right_ = *result.right;
        hex_->setInputs(left_, right_);
        host_.updateTab(tab_.id, TabChange{.identical = result.identical});
        if (result.identical && !silent) {
            ++identicalNotices_;
            showIdenticalNotice(this, host_.identicalPopup(), texts.filesAreIdentical(),
                                texts.okAction());
        }
    }
    refresh();
    Q_EMIT loadFinished();
}

void BinaryComparePage::stopTicker() {
    ticker_.stop();
    loadStart_.reset();
}

void BinaryComparePage::onEdit(Side side, const QByteArray& bytes) {
    const QString& key = side == Side::left ? tab_.leftPath : tab_.rightPath;
    if (key.isEmpty())
        return;
    // The store comes before the reload, because the reload takes its bytes from the host's
    // buffers.
    if (storeBytes_)
        storeBytes_(key, bytes);
    loadBinaryPair(true);
}

void BinaryComparePage::saveBinaryEdits() {
    try {
        WriteGuard::run([this] {
            for (const QString& path : {tab_.leftPath, tab_.rightPath}) {
                // A remote side's buffer holds its fetched (and edited) content;
                // it is never written to a local file named after the location.
                if (path.isEmpty() || isRemoteLocation(path) || !host_.hasBytes(path))
                    continue;
                const std::optional<QByteArray> bytes = host_.bytesFor(path);
                if (!bytes)
                    continue;
                // The buffer is removed only after the write has returned. If the write throws,
                // the loop ends, so this side and a side still to come keep their buffers for
                // another attempt.
                writeUserBytesFile(path, *bytes);
                host_.removeBytes(path);
            }
        });
    } catch (const UserFileWriteError& error) {
        showSnackBar(this, localizationsOrEnglish(this).saveFailed(error.reason()),
                     kSaveFailedSnackMs);
    } catch (const StateError& error) {
        showSnackBar(this, localizationsOrEnglish(this).saveFailed(error.message()),
                     kSaveFailedSnackMs);
    }
}

// Picks the one visible page of the stack: a running load wins over an error, and an error wins
// over the bytes.
void BinaryComparePage::refresh() {
    const AppPalette& palette = paletteOf(this);
    const AppLocalizations& texts = localizationsOrEnglish(this);
    if (loading_) {
        progress_->setMessage(progressMessage_.value_or(texts.comparingFiles()));
        progress_->setProgress(progressValue_);
        progress_->setStartTime(loadStart_);
        stack_->setCurrentWidget(progress_);
        return;
    }
    if (error_) {
        // The colour is set on every call rather than once, so that a palette change reaches the
        // labels through changeEvent.
        for (QLabel* label : {errorIcon_, errorText_}) {
            QPalette colours = label->palette();
            colours.setColor(QPalette::WindowText, palette.removedText);
            label->setPalette(colours);
        }
        errorText_->setText(*error_);
        stack_->setCurrentWidget(errorBox_);
        return;
    }
    stack_->setCurrentWidget(hex_);
}

void BinaryComparePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        refresh();
}

bool BinaryComparePage::event(QEvent* event) {
    // The page's keys win over the window's shortcuts while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isPageKey(key) && !key->isAutoRepeat()) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which then
            // reaches keyPressEvent. A held key's repeats are not claimed, and keyPressEvent
            // ignores them as well.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void BinaryComparePage::keyPressEvent(QKeyEvent* event) {
    if (event->isAutoRepeat() || !isPageKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_F5)
        loadBinaryPair();
    else
        saveBinaryEdits();
    event->accept();
}

} // namespace kestrany
