/*
 * Runs the install or removal of the Quick Actions in the background and shows how it ended. A
 * click goes through run, which marks the state busy and hands the work to the thread pool; a
 * future watcher brings the result back to the UI thread. The widgets are drawn from state_ by
 * refresh, so each change of that state is followed by a call to it. The state is touched on the
 * UI thread alone and needs no lock.
 */
#include "views/settings/quick_actions_section.h"

#include "quick_actions/quick_actions.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/palette.h"
#include "views/settings/settings_screen.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace kestrany {

namespace {

// Plain text, so a failure text holding angle brackets is shown literally; wrapping lets a long
// one grow downwards.
QLabel* textLabel(const QString& text, double points, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    return label;
}

} // namespace

QuickActionsSection::Services QuickActionsSection::Services::system() {
    Services services;
    // The environment and the program's path are read when the work runs, not when the services
    // are made.
    services.install = [] {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        return installQuickActions(
            quickActionsHome(environment),
            exePathFileValue(environment, QCoreApplication::applicationFilePath()));
    };
    services.remove = [] {
        // The namespace is spelled out because the bare name would find the section's own member
        // function of that name.
        return kestrany::removeQuickActions(
            quickActionsHome(QProcessEnvironment::systemEnvironment()));
    };
    return services;
}

QuickActionsSection::QuickActionsSection(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    // The parent is asked for texts and colours where there is one; a section made without a
    // parent asks itself.
    const AppLocalizations& texts = localizationsOrEnglish(parent ? parent : this);
    const AppPalette& palette = paletteOf(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* description = textLabel(texts.contextMenuDescription(), 12, this);
    description->setStyleSheet(QStringLiteral("color: %1").arg(palette.textSecondary.name()));
    column->addWidget(description);
    column->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Both buttons are made without an action; refresh, called at the end, gives them theirs.
    register_ = new SettingsChipButton(QStringLiteral("add_circle_outline"),
                                       texts.registerContextMenu(), {}, false, this);
    register_->setObjectName(QStringLiteral("registerContextMenuButton"));
    remove_ = new SettingsChipButton(QStringLiteral("remove_circle_outline"),
                                     texts.removeContextMenu(), {}, true, this);
    remove_->setObjectName(QStringLiteral("removeContextMenuButton"));
    buttons->addWidget(register_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    messageBox_ = new QWidget(this);
    // The style sheet set in refresh selects the box by this name, so the two must change
    // together.
    messageBox_->setObjectName(QStringLiteral("quickActionsMessage"));
    auto* boxLayout = new QVBoxLayout(messageBox_);
    boxLayout->setContentsMargins(10, 7, 10, 7);
    message_ = textLabel(QString(), 11, messageBox_);
    boxLayout->addWidget(message_);
    column->addSpacing(12);
    column->addWidget(messageBox_);
    refresh();
}

void QuickActionsSection::registerQuickActions() {
    // The success text is looked up at the click and carried along, to be shown if the work
    // returns no failure.
    run(services_.install, localizationsOrEnglish(this).contextMenuRegistered());
}

void QuickActionsSection::removeQuickActions() {
    run(services_.remove, localizationsOrEnglish(this).contextMenuRemoved());
}

// Starts one piece of work at a time. A call while another runs, or with an empty function,
// returns before anything in the state changes.
void QuickActionsSection::run(const std::function<std::optional<QString>()>& work,
                              const QString& success) {
    if (state_.busy || !work)
        return;
    state_.busy = true;
    // Clears the last outcome, so the box is hidden while the new work runs.
    state_.message.reset();
    refresh();
    // The watcher goes with the section: a section no longer shown hears nothing.
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    // Connected before the future is set, so the end of very quick work is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, success] {
        // Does not wait, since the signal says that the result is there.
        const std::optional<QString> failure = watcher->result();
        // Deferred because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        state_.busy = false;
        state_.error = failure.has_value();
        // No failure text means success: an empty optional gives the success message, anything
        // else is shown as the error.
        state_.message = failure.value_or(success);
        refresh();
    });
    // The pool gets its own copy of the function, so the work does not depend on services_ and
    // runs to its end even when the section is destroyed first.
    watcher->setFuture(QtConcurrent::run(work));
}

void QuickActionsSection::refresh() {
    // The busy flag swaps the icon for the ring, while the empty action below disables the button.
    register_->setBusy(state_.busy);
    remove_->setBusy(state_.busy);
    register_->setAction(state_.busy ? std::function<void()>()
                                     : [this] { registerQuickActions(); });
    remove_->setAction(state_.busy ? std::function<void()>() : [this] { removeQuickActions(); });
    messageBox_->setVisible(state_.message.has_value());
    if (!state_.message)
        return;
    const AppPalette& palette = paletteOf(this);
    // The colours for removed and added lines double as those of failure and success.
    const QColor fill = state_.error ? palette.removedBackground : palette.addedBackground;
    const QColor edge = state_.error ? palette.removedStrong : palette.addedStrong;
    const QColor ink = state_.error ? palette.removedText : palette.addedText;
    // Selecting by object name keeps the border and fill on the box itself; a bare rule would
    // reach the label inside too.
    messageBox_->setStyleSheet(
        QStringLiteral("QWidget#quickActionsMessage { background: %1; border: 1px solid %2; "
                       "border-radius: 4px; }")
            .arg(fill.name(), edge.name()));
    // The transparent background lets the fill of the box show behind the text.
    message_->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(ink.name()));
    message_->setText(*state_.message);
}

} // namespace kestrany
