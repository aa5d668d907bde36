/*
 * Shows one file comparison tab: a source bar per side above a viewer picked from the two paths
 * and what is known of their content. A new path from a bar, a drop or the swap button goes to the
 * tab list as a change, and the page takes it over in setTab. setTab and the signals of the app
 * state and the remote sources lead to rebuild, which keeps the viewer while its kind and key stay
 * the same and replaces it otherwise. Turning the tab into a folder comparison waits for the event
 * loop and first checks that the tab still wants this page.
 */
#include "shell/window/file_compare_page.h"

#include "views/binary/binary_compare_page.h"
#include "views/image/image_compare_page.h"
#include "views/office/excel_compare_page.h"
#include "views/office/word_compare_page.h"
#include "views/pdf/pdf_compare_page.h"
#include "views/text/text_compare_page.h"

#include "base/file_kind.h"
#include "remote/core/remote_location.h"
#include "shell/window/app_root.h"
#include "shell/window/drop_zone.h"
#include "shell/window/pending_page.h"
#include "shell/window/swap_sides_button.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "views/source/source_bar.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr int kPlaceholderIconSize = 40;

QString viewerPrefix(FileViewType type) {
    switch (type) {
    case FileViewType::empty:
        return {};
    case FileViewType::text:
        return QStringLiteral("text_");
    case FileViewType::binary:
        return QStringLiteral("bin_");
    case FileViewType::image:
        return QStringLiteral("img_");
    case FileViewType::pdf:
        return QStringLiteral("pdf_");
    case FileViewType::word:
        return QStringLiteral("word_");
    case FileViewType::excel:
        return QStringLiteral("excel_");
    }
    return {};
}

// The page each viewer kind will be; until then a panel stands in its place.
QString viewerPageName(FileViewType type) {
    switch (type) {
    case FileViewType::empty:
        return {};
    case FileViewType::text:
        return QStringLiteral("TextComparePage");
    case FileViewType::binary:
        return QStringLiteral("BinaryComparePage");
    case FileViewType::image:
        return QStringLiteral("ImageComparePage");
    case FileViewType::pdf:
        return QStringLiteral("PdfComparePage");
    case FileViewType::word:
        return QStringLiteral("WordComparePage");
    case FileViewType::excel:
        return QStringLiteral("ExcelComparePage");
    }
    return {};
}

// An empty side gives an empty name without asking baseName.
QString sideName(const QString& path) {
    return path.isEmpty() ? QString() : baseName(path);
}

QLabel* placeholderText(QWidget* parent, const QString& text, int pointSize, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    // The label's own font and palette are copied and changed in one point each, so everything
    // else stays inherited.
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Identifies what the viewer shows, so rebuild can tell whether it still fits. Text files /a and
// /b give text_/a_/b; the prefix makes the key differ when the same paths are shown by another
// kind of viewer.
QString fileViewerKey(FileViewType type, const QString& leftPath, const QString& rightPath) {
    if (type == FileViewType::empty)
        return {};
    return viewerPrefix(type) + leftPath + QLatin1Char('_') + rightPath;
}

FileComparePage::FileComparePage(AppRoot& root, const ComparisonTab& tab, QWidget* parent)
    : QWidget(parent), root_(root), tab_(tab) {
    const AppLocalizations& texts = root_.texts();
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // A source bar per side: typing, picking or recalling a path, and the
    // fetch of a remote side with its progress and failure.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    leftBar_ = new SourceBar(root_.pageHost(), barConfig(true), content);
    rightBar_ = new SourceBar(root_.pageHost(), barConfig(false), content);
    leftBar_->setObjectName(QStringLiteral("leftSourceBar"));
    rightBar_->setObjectName(QStringLiteral("rightSourceBar"));
    leftBar_->setOnPathChanged([this](const QString& path) { submitPath(true, path); });
    rightBar_->setOnPathChanged([this](const QString& path) { submitPath(false, path); });
    swap_ = new SwapSidesButton(
        [this] {
            const QString left = tab_.leftPath;
            const QString right = tab_.rightPath;
            // Both paths go in one change, so the tab never passes through a state with the same
            // file on both sides: /a and /b become /b and /a in a single step.
            root_.tabs().updateTab(tab_.id, TabChange{.leftPath = right, .rightPath = left});
        },
        texts.swapSides(), content);
    // Centred on the bars' row, which grows downwards by their progress and
    // error lines.
    auto* swapBox = new QWidget(content);
    swapBox->setFixedHeight(leftBar_->rowHeight());
    auto* swapColumn = new QVBoxLayout(swapBox);
    swapColumn->setContentsMargins(0, 0, 0, 0);
    // The button was built on the content widget because its box did not exist yet; here it moves
    // into the box.
    swap_->setParent(swapBox);
    swapColumn->addWidget(swap_, 0, Qt::AlignCenter);
    bar->addWidget(leftBar_, 1);
    bar->addWidget(swapBox, 0, Qt::AlignTop);
    bar->addWidget(rightBar_, 1);
    column_->addLayout(bar);

    dropZone_ = new PathDropZone(
        content,
        [this](const QString& path, bool isLeft) {
            // A folder dropped on one side is ignored and the tab keeps its path.
            if (isDroppedFolder(path))
                return;
            TabChange change;
            (isLeft ? change.leftPath : change.rightPath) = path;
            root_.tabs().updateTab(tab_.id, change);
        },
        [this](const QString& first, const QString& second, bool) {
            // Two paths dropped together are passed on as a comparison of their own, whichever
            // side they fell on.
            root_.tabs().openComparison(first, second);
        },
        this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dropZone_);

    // The page takes the keyboard focus when first shown; keys it does not use
    // travel on to the home screen's shortcuts.
    setFocusPolicy(Qt::StrongFocus);

    connect(&root_.appState(), &AppState::changed, this, &FileComparePage::rebuild);
    connect(&root_.remote(), &RemoteSourceController::changed, this, &FileComparePage::rebuild);
    // The signals are connected and both bars exist before this first rebuild, which creates the
    // viewer. The side checks come last and do their work from the event loop, after the
    // constructor has returned.
    rebuild();
    scheduleSideChecks();
}

void FileComparePage::setTab(const ComparisonTab& tab) {
    // Compared before tab_ is overwritten. Other changes to the tab still rebuild, but do not test
    // for folders or start fetches again.
    const bool pathsChanged = tab.leftPath != tab_.leftPath || tab.rightPath != tab_.rightPath;
    tab_ = tab;
    rebuild();
    if (pathsChanged)
        scheduleSideChecks();
}

void FileComparePage::setActivePageKey(const QObject* key) {
    if (key == activePageKey_)
        return;
    // Kept even when the viewer is not a text page, so that buildViewer can give it to a text page
    // made later.
    activePageKey_ = key;
    if (auto* text = qobject_cast<TextComparePage*>(viewer_))
        text->setActivePageKey(key);
}

// A local side is modified when the app state holds a text buffer or bytes for it. A remote side
// never counts as modified here, whatever is held for it.
bool FileComparePage::isSideModified(bool left) const {
    const QString& path = left ? tab_.leftPath : tab_.rightPath;
    if (isRemoteLocation(path))
        return false;
    return root_.appState().hasTextBuffer(path) || root_.appState().hasBytes(path);
}

SourceBarConfig FileComparePage::barConfig(bool left) const {
    return SourceBarConfig{.path = left ? tab_.leftPath : tab_.rightPath,
                           .label = left ? QStringLiteral("L") : QStringLiteral("R"),
                           .selectsDirectory = false,
                           .hasUnsavedEdits = isSideModified(left)};
}

void FileComparePage::applyTexts() {
    swap_->setToolTip(root_.texts().swapSides());
}

void FileComparePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    applyTexts();
    // The empty placeholder is two lines of text: built again. Viewers
    // relabel themselves on the same event.
    if (viewType_ == FileViewType::empty && viewer_ != nullptr) {
        column_->removeWidget(viewer_);
        viewer_->deleteLater();
        viewer_ = buildEmptyPlaceholder();
        column_->addWidget(viewer_, 1);
    }
}

void FileComparePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!focusedOnce_) {
        // Only the first showing takes the focus; coming back to the page later leaves it where it
        // is. When a focus proxy is set, setFocus passes the focus on to the viewer.
        focusedOnce_ = true;
        setFocus(Qt::OtherFocusReason);
    }
}

// Looks the tab up by id in the live list instead of trusting the copy in tab_. The answer is
// false once the tab is closed or has become another type, and delayed work must then leave it
// alone.
bool FileComparePage::stillShown() const {
    for (const ComparisonTab& tab : root_.tabs().tabs())
        if (tab.id == tab_.id)
            return tab.type == ComparisonType::file;
    return false;
}

void FileComparePage::scheduleSideChecks() {
    const QString left = tab_.leftPath;
    // The folder test reads the file system now; the conversion waits for the
    // event loop so that it never changes the tab list in the middle of its own
    // notification.
    if (!left.isEmpty() && !isRemoteLocation(left) && QFileInfo(left).isDir()) {
        QTimer::singleShot(0, this, [self = QPointer<FileComparePage>(this)] {
            if (self && self->stillShown())
                self->convertToDirectoryTab();
        });
    }
    // Queued even when both sides are local; fetchRemoteSides then skips them.
    QTimer::singleShot(0, this, [self = QPointer<FileComparePage>(this)] {
        if (self && self->stillShown())
            self->fetchRemoteSides();
    });
}

void FileComparePage::convertToDirectoryTab() {
    // Sets only the title and the type, so the folder comparison is titled after the current names
    // of both sides.
    root_.tabs().updateTab(
        tab_.id, TabChange{.title = joinedTitle(sideName(tab_.leftPath), sideName(tab_.rightPath)),
                           .type = ComparisonType::directory});
}

void FileComparePage::fetchRemoteSides() {
    // Left, then right; a side already fetching, fetched or failed is left to
    // its bar. Credential questions open over the window; nothing waits here.
    for (const QString& path : {tab_.leftPath, tab_.rightPath}) {
        if (!isRemoteLocation(path.trimmed()))
            continue;
        // Only an idle side is started. This keeps repeated checks from fetching twice and a
        // failed fetch from being retried over and over.
        if (root_.remote().statusFor(path).phase != RemoteFetchPhase::idle ||
            root_.remote().isFetching(path))
            continue;
        root_.pageHost().fetchRemote(path);
    }
}

void FileComparePage::convertRemoteFolderSide() {
    // A side the remote sources found to be a folder makes this a directory
    // tab, after the current frame, as a local folder on the left does.
    const RemoteSourceController& remote = root_.remote();
    // rebuild comes here on every change of state, so without the flag several conversions could
    // be queued before the first one ran.
    if (folderConversionPending_ ||
        !(remote.isFolderLocation(tab_.leftPath) || remote.isFolderLocation(tab_.rightPath)))
        return;
    folderConversionPending_ = true;
    QTimer::singleShot(0, this, [self = QPointer<FileComparePage>(this)] {
        if (!self)
            return;
        // Cleared before the test, so a conversion dropped this time can be asked for again by a
        // later rebuild. The folder question is repeated because the paths may have changed while
        // it waited.
        self->folderConversionPending_ = false;
        const RemoteSourceController& later = self->root_.remote();
        if (self->stillShown() && (later.isFolderLocation(self->tab_.leftPath) ||
                                   later.isFolderLocation(self->tab_.rightPath)))
            self->convertToDirectoryTab();
    });
}

void FileComparePage::submitPath(bool left, const QString& path) {
    // A bar that reports the path the tab already has causes no update.
    if (path == (left ? tab_.leftPath : tab_.rightPath))
        return;
    TabChange change;
    (left ? change.leftPath : change.rightPath) = path;
    root_.tabs().updateTab(tab_.id, change);
}

FileViewSources FileComparePage::viewSources() const {
    FileViewSources sources;
    // The functions hold the state and the remote controller themselves, not this page.
    AppState* state = &root_.appState();
    RemoteSourceController* remote = &root_.remote();
    sources.isRemote = [](const QString& side) { return isRemoteLocation(side); };
    sources.hasTextBuffer = [state](const QString& side) { return state->hasTextBuffer(side); };
    sources.hasBytes = [state](const QString& side) { return state->hasBytes(side); };
    sources.remoteContentIsText = [remote](const QString& side) -> std::optional<bool> {
        // Three answers: nothing while the kind of content is not known, true for text and false
        // for any other kind. Once a fetch has found the kind, the controller's signal leads to
        // rebuild and the viewer is chosen again.
        const std::optional<RemoteContentKind> kind = remote->statusFor(side).contentKind;
        if (!kind)
            return std::nullopt;
        return *kind == RemoteContentKind::text;
    };
    return sources;
}

void FileComparePage::rebuild() {
    convertRemoteFolderSide();
    // A bar being edited keeps what the user is typing.
    leftBar_->setConfig(barConfig(true));
    rightBar_->setConfig(barConfig(false));

    const FileViewType type = chooseFileViewType(tab_.leftPath, tab_.rightPath, viewSources());
    const QString key = fileViewerKey(type, tab_.leftPath, tab_.rightPath);
    // Same kind and same key: the viewer stays, and with it what the user is doing in it. While /a
    // and /b are edited as text the key remains text_/a_/b, so each state change ends here; a new
    // path on the right gives another key and goes on to replace the viewer.
    if (viewer_ != nullptr && type == viewType_ && key == viewerKey_) {
        if (auto* panel = qobject_cast<PendingComparisonPanel*>(viewer_))
            panel->setTab(tab_);
        else if (auto* text = qobject_cast<TextComparePage*>(viewer_))
            text->setTab(tab_);
        else if (auto* binary = qobject_cast<BinaryComparePage*>(viewer_))
            binary->setTab(tab_);
        else if (auto* image = qobject_cast<ImageComparePage*>(viewer_))
            image->setPaths(tab_.leftPath, tab_.rightPath);
        else if (auto* pdf = qobject_cast<PdfComparePage*>(viewer_))
            pdf->setTab(tab_);
        return;
    }
    viewType_ = type;
    viewerKey_ = key;
    if (viewer_ != nullptr) {
        column_->removeWidget(viewer_);
        // Deleted later rather than now, because rebuild runs from signals and the old viewer may
        // itself be further up the call stack.
        viewer_->deleteLater();
    }
    viewer_ = buildViewer(type);
    // Moves the viewer from this page, its parent when built, into the content widget that the
    // layout belongs to.
    column_->addWidget(viewer_, 1);
    // The keyboard goes on to a text, PDF, binary, Word or Excel page: its
    // Ctrl+S, F5 and F7 are the page's keys.
    const bool takesKeys = qobject_cast<TextComparePage*>(viewer_) != nullptr ||
                           qobject_cast<PdfComparePage*>(viewer_) != nullptr ||
                           qobject_cast<BinaryComparePage*>(viewer_) != nullptr ||
                           qobject_cast<WordComparePage*>(viewer_) != nullptr ||
                           qobject_cast<ExcelComparePage*>(viewer_) != nullptr;
    // Read before the proxy changes, since hasFocus follows the proxy: here it still asks the old
    // viewer, which is not deleted yet. It is false while the user types in a source bar, so a
    // rebuild does not pull the keyboard away from there.
    const bool hadFocus = hasFocus();
    // Without a proxy the page itself takes the focus again, as with the image viewer and the
    // empty placeholder.
    setFocusProxy(takesKeys ? viewer_ : nullptr);
    if (takesKeys && hadFocus)
        viewer_->setFocus(Qt::OtherFocusReason);
}

QWidget* FileComparePage::buildViewer(FileViewType type) {
    if (type == FileViewType::empty)
        return buildEmptyPlaceholder();
    if (type == FileViewType::text) {
        // Built inside the window, so that it finds the language from the start.
        auto* page = new TextComparePage(tab_, root_.pageHost(), this);
        // A new page has missed earlier calls of setActivePageKey, so it gets the stored key here.
        page->setActivePageKey(activePageKey_);
        return page;
    }
    if (type == FileViewType::pdf)
        return new PdfComparePage(tab_, root_.pageHost(), this);
    if (type == FileViewType::binary) {
        AppState* state = &root_.appState();
        // The binary page hands its bytes to the app state through this function, under the key it
        // gives. isSideModified asks the same state, which is how the source bar learns of unsaved
        // edits.
        return new BinaryComparePage(
            tab_, root_.pageHost(),
            [state](const QString& key, const QByteArray& bytes) { state->setBytes(key, bytes); },
            this);
    }
    if (type == FileViewType::image)
        return new ImageComparePage(tab_.leftPath, tab_.rightPath, this);
    if (type == FileViewType::word)
        return new WordComparePage(tab_, root_.pageHost(), this);
    if (type == FileViewType::excel) // the file page's own bars stand above it
        return new ExcelComparePage(tab_, root_.pageHost(), this, nullptr, false);
    return new PendingComparisonPanel(root_.texts(), viewerPageName(type), tab_, this);
}

QWidget* FileComparePage::buildEmptyPlaceholder() {
    // Colours and texts are read once, while building; this is why changeEvent builds the
    // placeholder anew for another language.
    const AppPalette& palette = paletteOf(this);
    const AppLocalizations& texts = root_.texts();
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setAlignment(Qt::AlignCenter);
    // The word is the icon's name in the icon font, which draws it as a symbol, so it must not be
    // translated.
    auto* icon = new QLabel(QStringLiteral("compare"), box);
    icon->setFont(materialIconFont(kPlaceholderIconSize));
    QPalette iconPalette = icon->palette();
    iconPalette.setColor(QPalette::WindowText, palette.textMuted);
    icon->setPalette(iconPalette);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addSpacing(16);
    column->addWidget(placeholderText(box, texts.selectTwoFiles(), 13, palette.textSecondary));
    column->addSpacing(8);
    column->addWidget(placeholderText(box, texts.selectFilesHint(), 11, palette.textMuted));
    return box;
}

} // namespace kestrany
