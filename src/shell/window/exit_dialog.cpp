/*
 * Asks what to do with unsaved edits when the window or one tab closes, and acts on the answer.
 * Each dialog button ends in choose(), whose result the two blocking helpers return as true, false
 * or nothing. The exit path gives that question to runExitFlow and then works through the outcome:
 * log an error, end the process, return the answer. The tab path gives closeTabWithPrompt two
 * hooks, one that asks and one that writes a side, and turns a failed write into a snack bar.
 */
#include "shell/window/exit_dialog.h"

#include "model/comparison_tabs.h"
#include "model/unsaved_changes.h"

#include <algorithm>

#include "base/file_io.h"
#include "base/logger.h"
#include "model/app_state.h"
#include "ui/l10n/app_localizations.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrany {

namespace {
constexpr int kSaveFailedSnackBarMs = 4000;
}

namespace {

constexpr qreal kDialogRadius = 6;
constexpr int kDialogMinimumWidth = 320;
constexpr int kTitleSize = 14;
constexpr int kContentSize = 12;
constexpr int kContentLineHeightPercent = 150;

// The message as rich text, so that its two lines get the line height.
QString contentHtml(const QString& message) {
    // The message is escaped before its line breaks become <br>; the other way round the tags
    // would be escaped too and show as text. The percentage is filled in before the message is
    // joined on, so a percent sign in the message is never taken for a placeholder. With 150 the
    // style reads line-height:150%.
    return QStringLiteral("<div style=\"line-height:%1%;\">").arg(kContentLineHeightPercent) +
           message.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")) +
           QStringLiteral("</div>");
}

} // namespace

UnsavedChangesDialog::UnsavedChangesDialog(UnsavedQuestion question, int count, bool canSave,
                                           const AppLocalizations& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      message_(question == UnsavedQuestion::exit ? texts.unsavedFilesAcrossTabs(count)
                                                 : texts.unsavedChangesQuestion()) {
    const bool oneTab = question == UnsavedQuestion::closeTab;
    // Leaves the corners outside the rounded rectangle of paintEvent see-through; the window has
    // no frame of its own.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setMinimumWidth(kDialogMinimumWidth);
    const AppPalette& palette = paletteOf(parent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    title_ = new QLabel(texts.unsavedChangesTitle(), this);
    title_->setFont(appFont(kTitleSize));
    title_->setWordWrap(true);
    setTextColour(title_, palette.text);
    content_ = new QLabel(contentHtml(message_), this);
    content_->setTextFormat(Qt::RichText);
    content_->setFont(appFont(kContentSize));
    content_->setWordWrap(true);
    setTextColour(content_, palette.textSecondary);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 20);
    body->setSpacing(16);
    body->addWidget(title_);
    body->addWidget(content_);
    column->addLayout(body);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 12);
    actions->addStretch(1);
    cancel_ = new AppTextButton(
        texts.cancelAction(), [this] { choose(std::nullopt); }, palette.textMuted, std::nullopt,
        this);
    discard_ = new AppTextButton(
        oneTab ? texts.discardAction() : texts.discardAll(), [this] { choose(false); },
        palette.removedText, std::nullopt, this);
    actions->addWidget(cancel_);
    actions->addWidget(discard_);
    if (canSave) {
        save_ = new AppTextButton(
            oneTab ? texts.saveAction() : texts.saveAll(), [this] { choose(true); },
            AppColours::accent, QFont::Bold, this);
        actions->addWidget(save_);
    }
    column->addLayout(actions);
}

// The choice is stored before accept() or reject(), since either one ends exec() and the helpers
// read choice() right after it. Both save (true) and discard (false) accept the dialog, so the
// dialog's result code alone does not tell them apart. Escape rejects without coming here and
// leaves the choice empty, which reads as cancel.
void UnsavedChangesDialog::choose(std::optional<bool> choice) {
    choice_ = choice;
    if (choice)
        accept();
    else
        reject();
}

void UnsavedChangesDialog::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(parentWidget());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.surface);
    // Half a pixel in on each side puts the one-pixel border on pixel centres and keeps it inside
    // the widget: at a width of 320 it runs from 0.5 to 319.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kDialogRadius,
                            kDialogRadius);
}

std::optional<bool> unsavedChangesDialog(QWidget* parent, int count, bool canSave,
                                         const AppLocalizations& texts) {
    UnsavedChangesDialog dialog(count, canSave, texts, parent);
    dialog.exec();
    return dialog.choice();
}

std::optional<bool> closeTabDialog(QWidget* parent, bool canSave, const AppLocalizations& texts) {
    // The count is 0 because the question for one tab does not use it.
    UnsavedChangesDialog dialog(UnsavedQuestion::closeTab, 0, canSave, texts, parent);
    dialog.exec();
    return dialog.choice();
}

ExitAnswer handleExitRequest(QWidget* home, AppState& state, const QList<ExitTab>& tabs,
                             const AppLocalizations& texts, EndProcess endProcess,
                             UnsavedChangesChooser choose) {
    // The default chooser holds texts by reference, so it must not be kept beyond this call.
    if (!choose)
        choose = [home, &texts](const UnsavedPaths& unsaved) {
            return unsavedChangesDialog(home, unsaved.count(), unsaved.canSave(), texts);
        };
    // A null home counts as hidden.
    const bool homeShown = home && home->isVisible();
    const ExitOutcome outcome = runExitFlow(state, tabs, homeShown, choose);
    if (outcome.error)
        appLogger().warning(QStringLiteral("Saving the unsaved files before exit failed"),
                            outcome.error);
    // Tests whether there is a code, not its value: 0 is a code as well and must end the process.
    // QCoreApplication::exit only asks the event loop to stop, so the answer below still reaches
    // the caller.
    if (outcome.processExitCode) {
        if (endProcess)
            endProcess(*outcome.processExitCode);
        else
            QCoreApplication::exit(*outcome.processExitCode);
    }
    return outcome.answer;
}

bool closeTabAskingFirst(ComparisonTabs& tabs, AppState& state, int index,
                         const AppLocalizations& texts, QWidget* parent,
                         std::function<std::optional<bool>()> ask) {
    UnsavedChangesHooks hooks;
    hooks.ask =
        ask ? std::move(ask) : [&tabs, &state, index, &texts, parent]() -> std::optional<bool> {
        // Read when the question is asked, not when the hooks are set up. One local side is enough
        // to offer saving; with a local and a non-local side, save is offered and the hook below
        // writes only the local one.
        const QStringList sides = unsavedSidesOf(tabs.tabs().at(index), state);
        const bool canSave = std::any_of(sides.begin(), sides.end(), isLocalFilePath);
        return closeTabDialog(parent, canSave, texts);
    };
    hooks.save = [&state](const QString& key) {
        if (isLocalFilePath(key))
            saveTextBuffer(state, key);
    };
    // Only a failed file write is handled here; other exceptions pass on to the caller.
    try {
        return closeTabWithPrompt(tabs, state, index, hooks);
    } catch (const UserFileWriteError& error) {
        // The tab stays open with its edits; the user sees why.
        showSnackBar(parent, texts.saveFailed(QString::fromStdString(error.what())),
                     kSaveFailedSnackBarMs);
        return false;
    }
}

} // namespace kestrany
