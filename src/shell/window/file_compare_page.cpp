#include "shell/window/file_compare_page.h"

#include "views/binary/binary_compare_page.h"
#include "views/image/image_compare_page.h"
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

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
    }
    return {};
}

QString sideName(const QString& path) {
    return path.isEmpty() ? QString() : baseName(path);
}

QLabel* placeholderText(QWidget* parent, const QString& text, int pointSize, const QColor& colour) {
    auto* label = new QLabel(text, parent);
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

    // A plain path field per side stands in for the source bar of remote
    // sources, which does not exist yet (no browse button, fetch progress or
    // fetch error yet).
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    leftField_ = new QLineEdit(content);
    rightField_ = new QLineEdit(content);
    for (QLineEdit* field : {leftField_, rightField_})
        field->setClearButtonEnabled(false);
    leftField_->setObjectName(QStringLiteral("leftPathField"));
    rightField_->setObjectName(QStringLiteral("rightPathField"));
    swap_ = new SwapSidesButton(
        [this] {
            const QString left = tab_.leftPath;
            const QString right = tab_.rightPath;
            root_.tabs().updateTab(tab_.id, TabChange{.leftPath = right, .rightPath = left});
        },
        texts.swapSides(), content);
    bar->addWidget(leftField_, 1);
    bar->addWidget(swap_, 0);
    bar->addWidget(rightField_, 1);
    column_->addLayout(bar);
    connect(leftField_, &QLineEdit::editingFinished, this, [this] { submitPath(true); });
    connect(rightField_, &QLineEdit::editingFinished, this, [this] { submitPath(false); });

    dropZone_ = new PathDropZone(
        content,
        [this](const QString& path, bool isLeft) {
            if (isDroppedFolder(path))
                return;
            TabChange change;
            (isLeft ? change.leftPath : change.rightPath) = path;
            root_.tabs().updateTab(tab_.id, change);
        },
        [this](const QString& first, const QString& second, bool) {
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
    rebuild();
    scheduleSideChecks();
}

void FileComparePage::setTab(const ComparisonTab& tab) {
    const bool pathsChanged = tab.leftPath != tab_.leftPath || tab.rightPath != tab_.rightPath;
    tab_ = tab;
    rebuild();
    if (pathsChanged)
        scheduleSideChecks();
}

void FileComparePage::setActivePageKey(const QObject* key) {
    if (key == activePageKey_)
        return;
    activePageKey_ = key;
    if (auto* text = qobject_cast<TextComparePage*>(viewer_))
        text->setActivePageKey(key);
}

bool FileComparePage::isSideModified(bool left) const {
    const QString& path = left ? tab_.leftPath : tab_.rightPath;
    if (isRemoteLocation(path))
        return false;
    return root_.appState().hasTextBuffer(path) || root_.appState().hasBytes(path);
}

void FileComparePage::applyTexts() {
    const AppLocalizations& texts = root_.texts();
    for (QLineEdit* field : {leftField_, rightField_})
        field->setPlaceholderText(texts.filePathOrUrlHint());
    swap_->setToolTip(texts.swapSides());
    leftField_->setToolTip(isSideModified(true) ? texts.unsavedChangesTitle() : QString());
    rightField_->setToolTip(isSideModified(false) ? texts.unsavedChangesTitle() : QString());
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
        focusedOnce_ = true;
        setFocus(Qt::OtherFocusReason);
    }
}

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
    QTimer::singleShot(0, this, [self = QPointer<FileComparePage>(this)] {
        if (self && self->stillShown())
            self->startRemoteFetches();
    });
}

void FileComparePage::convertToDirectoryTab() {
    root_.tabs().updateTab(
        tab_.id, TabChange{.title = joinedTitle(sideName(tab_.leftPath), sideName(tab_.rightPath)),
                           .type = ComparisonType::directory});
}

void FileComparePage::startRemoteFetches() {
    for (const QString& path : {tab_.leftPath, tab_.rightPath}) {
        const QString location = path.trimmed();
        if (!isRemoteLocation(location))
            continue;
        if (root_.remote().statusFor(path).phase != RemoteFetchPhase::idle)
            continue;
        // Seam for remote sources: here the page will start the controller's
        // fetch of the location, with the credential prompt opened over this
        // page, and not wait for it. Until the fetch exists a remote side stays
        // idle and the viewer shows the empty placeholder. The same build will
        // also turn the tab into a directory tab when the controller reports a
        // side as a remote folder.
    }
}

void FileComparePage::submitPath(bool left) {
    QLineEdit* field = left ? leftField_ : rightField_;
    const QString text = field->text();
    if (text == (left ? tab_.leftPath : tab_.rightPath))
        return;
    TabChange change;
    (left ? change.leftPath : change.rightPath) = text;
    root_.tabs().updateTab(tab_.id, change);
}

FileViewSources FileComparePage::viewSources() const {
    FileViewSources sources;
    AppState* state = &root_.appState();
    RemoteSourceController* remote = &root_.remote();
    sources.isRemote = [](const QString& side) { return isRemoteLocation(side); };
    sources.hasTextBuffer = [state](const QString& side) { return state->hasTextBuffer(side); };
    sources.hasBytes = [state](const QString& side) { return state->hasBytes(side); };
    sources.remoteContentIsText = [remote](const QString& side) -> std::optional<bool> {
        const std::optional<RemoteContentKind> kind = remote->statusFor(side).contentKind;
        if (!kind)
            return std::nullopt;
        return *kind == RemoteContentKind::text;
    };
    return sources;
}

void FileComparePage::rebuild() {
    // A field being edited keeps what the user is typing.
    if (!leftField_->hasFocus() || leftField_->text() == tab_.leftPath)
        leftField_->setText(tab_.leftPath);
    if (!rightField_->hasFocus() || rightField_->text() == tab_.rightPath)
        rightField_->setText(tab_.rightPath);
    applyTexts(); // the tooltips follow the unsaved state

    const FileViewType type = chooseFileViewType(tab_.leftPath, tab_.rightPath, viewSources());
    const QString key = fileViewerKey(type, tab_.leftPath, tab_.rightPath);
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
        viewer_->deleteLater();
    }
    viewer_ = buildViewer(type);
    column_->addWidget(viewer_, 1);
    // The keyboard goes on to a text, PDF or binary page: its Ctrl+S, F5 and F7
    // are the page's keys.
    const bool takesKeys = qobject_cast<TextComparePage*>(viewer_) != nullptr ||
                           qobject_cast<PdfComparePage*>(viewer_) != nullptr ||
                           qobject_cast<BinaryComparePage*>(viewer_) != nullptr;
    const bool hadFocus = hasFocus();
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
        page->setActivePageKey(activePageKey_);
        return page;
    }
    if (type == FileViewType::pdf)
        return new PdfComparePage(tab_, root_.pageHost(), this);
    if (type == FileViewType::binary) {
        AppState* state = &root_.appState();
        return new BinaryComparePage(
            tab_, root_.pageHost(),
            [state](const QString& key, const QByteArray& bytes) { state->setBytes(key, bytes); },
            this);
    }
    if (type == FileViewType::image)
        return new ImageComparePage(tab_.leftPath, tab_.rightPath, this);
    return new PendingComparisonPanel(root_.texts(), viewerPageName(type), tab_, this);
}

QWidget* FileComparePage::buildEmptyPlaceholder() {
    const AppPalette& palette = paletteOf(this);
    const AppLocalizations& texts = root_.texts();
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setAlignment(Qt::AlignCenter);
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
