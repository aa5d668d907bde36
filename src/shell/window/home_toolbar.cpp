/*
 * Draws the toolbar's buttons and turns clicks and menu choices into actions on the tabs, the app
 * state or the settings, or into signals for the surrounding screen. Menu entries carry a short
 * value that a single dispatcher maps to an action, so translated labels play no part in the
 * choice. File pickers, the repository lookup and the process launcher come from a replaceable set
 * of services. Pickers may run an event loop of their own, so the flows check after each one that
 * the toolbar still exists.
 */
#include "shell/window/home_toolbar.h"

#include "git/git_async.h"
#include "model/comparison_type.h"
#include "shell/window/app_root.h"
#include "shell/window/brand_marks.h"
#include "shell/window/external_open.h"
#include "ui/views/app_theme.h"
#include "ui/views/hover_flag.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"
#include "views/settings/settings_screen.h"

#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

namespace kestrany {

namespace {

// Layout of the toolbar, in logical pixels.
constexpr int toolbarHeight = 44;
constexpr int boxPaddingX = 10;
constexpr int boxPaddingY = 5;
constexpr qreal boxRadius = 4;
constexpr int buttonIconPixels = 15;
constexpr int workspaceIconPixels = 14;
constexpr int iconLabelGap = 5;
constexpr int labelPixels = 12;
constexpr int arrowPixels = 16;
constexpr int squareIconPixels = 17;
constexpr int menuGapBelowButton = 4;
constexpr int dividerHeight = 20;
constexpr int dividerMargin = 8;
constexpr int snackBarMs = 4000;
constexpr std::chrono::milliseconds hoverFade(100);

// Scales the alpha the colour already has instead of replacing it: a colour at 0.8 with a factor
// of 0.5 ends at 0.4.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

QFont labelFont() {
    return appFont(labelPixels, QFont::Medium);
}

// The colour is painted into the pixmap, so an icon does not follow a theme change; the menus have
// to be filled again for that.
QIcon menuIcon(const QString& name, const QColor& colour) {
    QPixmap pixmap(buttonIconPixels, buttonIconPixels);
    // A new pixmap has undefined content, so it must be cleared before the glyph is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMaterialIcon(painter, QRectF(0, 0, buttonIconPixels, buttonIconPixels), name, colour,
                      buttonIconPixels);
    return QIcon(pixmap);
}

void fillMenu(QMenu& menu, const QList<ToolbarMenuEntry>& entries, const AppPalette& palette) {
    // Clearing deletes the actions the menu owns, so pointers to earlier entries must not be kept
    // across a refill.
    menu.clear();
    for (const ToolbarMenuEntry& entry : entries) {
        QAction* action = menu.addAction(menuIcon(entry.icon, palette.textSecondary), entry.label);
        // The value travels with the action and comes back as a string in chooseMenuValue.
        action->setData(entry.value);
    }
}

// A one-pixel line that looks up its colour on each paint, so a repaint is enough after a theme
// change.
class Divider final : public QWidget {
  public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, dividerHeight); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).border);
    }
};

} // namespace

// Each entry is an icon name, a label and a value. The value must match a branch of
// chooseMenuValue, otherwise choosing the entry does nothing.
QList<ToolbarMenuEntry> comparisonKindMenuEntries(const AppLocalizations& texts) {
    return {{u"call_merge"_qs, texts.threeWayMerge(), u"merge"_qs},
            {u"source"_qs, texts.gitComparison(), u"git"_qs}};
}

QList<ToolbarMenuEntry> workspaceMenuEntries(const AppLocalizations& texts) {
    return {{u"save_outlined"_qs, texts.saveWorkspaceEllipsis(), u"save"_qs},
            {u"folder_open_outlined"_qs, texts.openWorkspaceEllipsis(), u"open"_qs}};
}

QList<ToolbarMenuEntry> helpMenuEntries(const AppLocalizations& texts) {
    return {{u"school_outlined"_qs, texts.tutorialLabel(), u"tutorial"_qs},
            {u"keyboard_outlined"_qs, texts.keyboardShortcuts(), u"shortcuts"_qs},
            {u"open_in_new"_qs, texts.documentationLink(), u"docs"_qs}};
}

QString documentationUrl() {
    return u"https://kestrany.app/docs"_qs;
}

// The real dialogs, git lookup and launcher. A cancelled file or folder dialog gives an empty list
// or string, which the callers take as a refusal.
ToolbarServices ToolbarServices::system() {
    ToolbarServices services;
    services.pickFiles = [](QWidget* parent) { return QFileDialog::getOpenFileNames(parent); };
    services.pickFile = [](QWidget* parent) { return QFileDialog::getOpenFileName(parent); };
    services.pickFolder = [](QWidget* parent, const QString& title) {
        return QFileDialog::getExistingDirectory(parent, title);
    };
    services.gitTopLevel = [](QObject* context, const QString& folder,
                              std::function<void(std::optional<QString>)> done) {
        gitTopLevelAsync(context, folder, std::move(done));
    };
    services.launcher = &systemProcessLauncher();
    return services;
}

// ---------------------------------------------------------------------------

ToolbarButton::ToolbarButton(const QString& icon, int iconPixels, bool dropDown, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), iconPixels_(iconPixels), dropDown_(dropDown),
      hover_(new HoverFlag(this, hoverFade)) {
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, so typing and shortcuts go on in the same
    // place.
    setFocusPolicy(Qt::NoFocus);
}

bool ToolbarButton::isHovered() const {
    return hover_->value();
}

// Adds up the same parts that paintEvent lays out, so the two must be changed together. A 15 px
// icon and a 30 px label need 20 + 15 + 5 + 30 = 70 px, and 86 with the arrow. The height counts
// the arrow's 16 px even on buttons without one, which keeps all the buttons equally tall.
// Rounding up avoids cutting off a fraction of a pixel.
QSize ToolbarButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    qreal width = boxPaddingX * 2 + iconPixels_ + iconLabelGap + metrics.horizontalAdvance(text());
    if (dropDown_)
        width += arrowPixels;
    const qreal height = boxPaddingY * 2 + std::max<qreal>(arrowPixels, metrics.height());
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

qreal ToolbarButton::hoverProgress() const {
    return hover_->progress();
}

void ToolbarButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    const qreal hover = hoverProgress();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen of 1 px is centred on its path; the half-pixel inset puts the border on whole pixels
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, boxRadius, boxRadius);
    // Hover progress drives the fill, the border and the foreground together, so they fade in
    // step.
    painter.fillPath(path, hoverFadeIn(palette.surfaceRaised, hover));
    painter.setPen(QPen(hoverBlend(palette.border, withAlpha(palette.accent, 0.5), hover), 1));
    painter.drawPath(path);

    const QColor foreground = hoverBlend(palette.textSecondary, palette.accent, hover);
    // x moves from left to right through the parts. With a 15 px icon the label starts at 10 + 15
    // + 5 = 30; a 30 px label then puts the arrow at 60, and its end at 76 leaves the right
    // padding of 10.
    qreal x = boxPaddingX;
    const qreal middle = height() / 2.0;
    paintMaterialIcon(painter, QRectF(x, middle - iconPixels_ / 2.0, iconPixels_, iconPixels_),
                      icon_, foreground, iconPixels_);
    x += iconPixels_ + iconLabelGap;
    const QFont font = labelFont();
    const qreal labelWidth = QFontMetricsF(font).horizontalAdvance(text());
    painter.setFont(font);
    painter.setPen(foreground);
    // The extra pixel leaves room for rounding, so the last letter is not clipped at the
    // rectangle's edge.
    painter.drawText(QRectF(x, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    x += labelWidth;
    if (dropDown_)
        paintMaterialIcon(painter, QRectF(x, middle - arrowPixels / 2.0, arrowPixels, arrowPixels),
                          u"arrow_drop_down"_qs, foreground, arrowPixels);
}

ToolbarIconButton::ToolbarIconButton(const QString& icon, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), hover_(new HoverFlag(this, hoverFade)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

bool ToolbarIconButton::isHovered() const {
    return hover_->value();
}

qreal ToolbarIconButton::hoverProgress() const {
    return hover_->progress();
}

void ToolbarIconButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    const qreal hover = hoverProgress();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), boxRadius, boxRadius);
    painter.fillPath(path, hoverFadeIn(palette.surfaceRaised, hover));
    // Centres the 17 px icon whatever size the button has; a width of 32 puts its left edge at
    // 7.5.
    const QRectF iconBox((width() - squareIconPixels) / 2.0, (height() - squareIconPixels) / 2.0,
                         squareIconPixels, squareIconPixels);
    paintMaterialIcon(painter, iconBox, icon_,
                      hoverBlend(palette.textSecondary, palette.text, hover), squareIconPixels);
}

// ---------------------------------------------------------------------------

HomeToolbar::HomeToolbar(AppRoot& root, QWidget* parent)
    : QWidget(parent), root_(root), services_(ToolbarServices::system()) {
    setObjectName(u"homeToolbar"_qs);
    setFixedHeight(toolbarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(0);
    row->addWidget(new LogoBadge(this), 0, Qt::AlignVCenter);
    row->addSpacing(9);
    row->addWidget(new Wordmark(11, 2, QFont::ExtraBold, this), 0, Qt::AlignVCenter);
    row->addStretch(1);

    files_ = new ToolbarButton(u"insert_drive_file_outlined"_qs, buttonIconPixels, false, this);
    files_->setObjectName(u"filesButton"_qs);
    folders_ = new ToolbarButton(u"folder_outlined"_qs, buttonIconPixels, false, this);
    folders_->setObjectName(u"foldersButton"_qs);
    kinds_ = new ToolbarButton(u"call_merge"_qs, buttonIconPixels, true, this);
    kinds_->setObjectName(u"comparisonKindButton"_qs);
    workspace_ = new ToolbarButton(u"workspaces_outline"_qs, workspaceIconPixels, true, this);
    workspace_->setObjectName(u"workspaceButton"_qs);
    help_ = new ToolbarIconButton(u"help_outline"_qs, this);
    help_->setObjectName(u"helpButton"_qs);
    settings_ = new ToolbarIconButton(u"settings_outlined"_qs, this);
    settings_->setObjectName(u"settingsButton"_qs);

    row->addWidget(files_, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(folders_, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(kinds_, 0, Qt::AlignVCenter);
    row->addSpacing(dividerMargin);
    row->addWidget(new Divider(this), 0, Qt::AlignVCenter);
    row->addSpacing(dividerMargin);
    row->addWidget(workspace_, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(help_, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(settings_, 0, Qt::AlignVCenter);

    kindMenu_ = new QMenu(this);
    workspaceMenu_ = new QMenu(this);
    helpMenu_ = new QMenu(this);
    // The three menus share one handler, so an entry's value must be unique across all of them,
    // not just within its own menu.
    for (QMenu* menu : {kindMenu_, workspaceMenu_, helpMenu_}) {
        // Entries 48 px high; colours and the frame come from the app theme.
        menu->setStyleSheet(u"QMenu::item { min-height: 36px; padding: 6px 16px 6px 8px; }"_qs);
        connect(menu, &QMenu::triggered, this,
                [this](QAction* action) { chooseMenuValue(action->data().toString()); });
    }

    connect(files_, &QAbstractButton::clicked, this, &HomeToolbar::compareFilesFromPicker);
    connect(folders_, &QAbstractButton::clicked, this, &HomeToolbar::compareFoldersFromPicker);
    connect(kinds_, &QAbstractButton::clicked, this, [this] { popUp(kindMenu_, kinds_); });
    connect(workspace_, &QAbstractButton::clicked, this,
            [this] { popUp(workspaceMenu_, workspace_); });
    connect(help_, &QAbstractButton::clicked, this, [this] { popUp(helpMenu_, help_); });
    connect(settings_, &QAbstractButton::clicked, this, &HomeToolbar::settingsRequested);
    // The settings page covers the whole window until its back button.
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        // The settings screen is created as a direct child of the root, so the search stops at
        // that level. A hidden one has been closed and is waiting for deletion, so it is not
        // brought back; a visible one is only raised.
        auto* open = root_.findChild<SettingsScreen*>(QString(), Qt::FindDirectChildrenOnly);
        if (open && open->isVisible()) {
            open->raise();
            return;
        }
        SettingsScreenServices services = SettingsScreenServices::system();
        // The picker is copied when the screen opens, while the launcher below is looked up at
        // each use.
        services.pickFile = services_.pickFile;
        services.openAddress = [this](const QString& address) {
            openExternal(address,
                         services_.launcher ? *services_.launcher : systemProcessLauncher());
        };
        auto* screen = new SettingsScreen(root_.settings(), &root_.remote(), &root_.appState(),
                                          std::move(services), &root_);
        // The request comes from the screen itself, which therefore cannot be deleted on the spot.
        // Hiding it first removes it from view at once and lets a new click open a fresh screen
        // before the deletion has happened.
        connect(screen, &SettingsScreen::closeRequested, screen, [screen] {
            screen->hide();
            screen->deleteLater();
        });
        screen->show();
        screen->raise();
    });

    connect(&root_, &AppRoot::themeApplied, this, &HomeToolbar::applyTexts); // menu icon colours
    applyTexts();
}

// Sets every text and fills the menus anew. It runs at construction, on a language change and
// after a theme change, so it must stay repeatable.
void HomeToolbar::applyTexts() {
    const AppLocalizations& texts = root_.texts();
    files_->setText(texts.filesLabel());
    files_->setToolTip(texts.compareTwoFiles());
    folders_->setText(texts.foldersLabel());
    folders_->setToolTip(texts.compareTwoFolders());
    // The catalogue has one message for the further comparison kinds; it serves
    // as both the label and the tooltip.
    kinds_->setText(texts.moreComparisonTypes());
    kinds_->setToolTip(texts.moreComparisonTypes());
    workspace_->setText(texts.workspaceLabel());
    workspace_->setToolTip(texts.saveOrOpenWorkspace());
    help_->setToolTip(u"Help"_qs); // the same in every language
    settings_->setToolTip(texts.openSettings());
    const AppPalette& palette = paletteOf(this);
    fillMenu(*kindMenu_, comparisonKindMenuEntries(texts), palette);
    fillMenu(*workspaceMenu_, workspaceMenuEntries(texts), palette);
    fillMenu(*helpMenu_, helpMenuEntries(texts), palette);
    // The width hint depends on the label, so the layout has to be told to ask for it again;
    // otherwise a longer translation would be squeezed into the old width.
    for (QWidget* button : std::initializer_list<QWidget*>{files_, folders_, kinds_, workspace_})
        button->updateGeometry();
    update();
}

void HomeToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
}

void HomeToolbar::popUp(QMenu* menu, QWidget* button) {
    // The menu's corner lies at the button's left edge, 4 px below it: a button 28 px high gives y
    // = 32. popup returns at once, and the choice arrives later through the triggered signal.
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + menuGapBelowButton)));
}

void HomeToolbar::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.surface);
    // The bottom pixel row is painted over the background as the border towards the tab strip.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border);
}

// Takes both sides from one dialog when two files are marked there. With one file a second dialog
// asks for the right side; with three or more, the first two are compared and the rest ignored.
void HomeToolbar::compareFilesFromPicker() {
    const QPointer<HomeToolbar> self(this);
    const QStringList chosen = services_.pickFiles(this);
    // The pointer is tested first, because the dialog's event loop may have seen the toolbar
    // destroyed; no member may be touched after that.
    if (!self || chosen.isEmpty() || chosen.first().isEmpty())
        return;
    const QString left = chosen.first();
    QString right;
    if (chosen.size() >= 2) {
        right = chosen.at(1);
    } else {
        right = services_.pickFile(this);
        // Cancelling the second dialog drops the whole comparison, including the file already
        // chosen.
        if (!self || right.isEmpty())
            return;
    }
    root_.tabs().openComparison(left, right);
}

// Asks for the left folder, then the right. Cancelling either opens nothing, and the toolbar's
// existence is checked after each dialog.
void HomeToolbar::compareFoldersFromPicker() {
    const QPointer<HomeToolbar> self(this);
    const QString left = services_.pickFolder(this, QString());
    if (!self || left.isEmpty())
        return;
    const QString right = services_.pickFolder(this, QString());
    if (!self || right.isEmpty())
        return;
    root_.tabs().openComparison(left, right);
}

// Opens the three-way tab with all its paths empty and only a title set.
void HomeToolbar::openEmptyMerge() {
    root_.appState().openThreeWayTab(QString(), QString(), QString(), QString(),
                                     root_.texts().threeWayMerge());
}

void HomeToolbar::openGitRepository() {
    const QPointer<HomeToolbar> self(this);
    const QString folder = services_.pickFolder(this, root_.texts().selectRepositoryFolder());
    if (!self || folder.isEmpty())
        return;
    // Each pick takes a new number, and the answer is compared with the latest. If pick 1 is still
    // being looked up when pick 2 starts, the answer to 1 finds the counter at 2 and is dropped,
    // whichever comes back first.
    const quint64 lookup = ++gitLookup_;
    services_.gitTopLevel(this, folder, [this, lookup](std::optional<QString> top) {
        if (lookup != gitLookup_)
            return; // a newer pick replaced this one
        if (!top) {
            showSnackBar(this, root_.texts().noGitRepository(), snackBarMs);
            return;
        }
        // The tab opens on the path the lookup returned, which need not be the folder that was
        // picked.
        root_.tabs().addGitTab(*top);
    });
}

// Puts the clipboard text on the left side of a new file tab and leaves the right side empty. The
// key is the same each time, so a further call replaces the text stored by the one before.
void HomeToolbar::compareClipboard() {
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    const QString key = QString::fromLatin1(kClipboardSideKey);
    AppState& state = root_.appState();
    // Stored before the tab is opened, so a page built for the new tab can already find its text.
    // Splitting keeps empty parts: "a\nb\n" becomes three lines, the last one empty, and an empty
    // clipboard becomes a single empty line.
    state.setTextBuffer(key, text.split(u'\n'));
    state.newTab(ComparisonType::file, u"<clipboard>"_qs, key, QString());
}

// The counterpart of the menu entry lists: it acts on the value alone and ignores an unknown or
// empty one. Saving, opening and the shortcuts card are only signalled, since the surrounding
// screen runs those dialogs.
void HomeToolbar::chooseMenuValue(const QString& value) {
    if (value == u"merge")
        openEmptyMerge();
    else if (value == u"git")
        openGitRepository();
    else if (value == u"save")
        Q_EMIT workspaceSaveRequested();
    else if (value == u"open")
        Q_EMIT workspaceOpenRequested();
    else if (value == u"tutorial")
        root_.settings().startTutorial();
    else if (value == u"shortcuts")
        Q_EMIT shortcutsRequested();
    else if (value == u"docs")
        openExternal(documentationUrl(),
                     services_.launcher ? *services_.launcher : systemProcessLauncher());
}

} // namespace kestrany
