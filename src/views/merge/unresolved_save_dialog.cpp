/*
 * Builds, paints and runs the modal question asked before a save with open conflicts.
 * askSaveWithUnresolvedConflicts creates the dialog, blocks in exec and turns the result into a
 * bool, while the buttons and the key handler only end the dialog through accept or reject. The
 * window has neither a system frame nor an opaque background, so paintEvent draws the panel the
 * user sees.
 */
#include "views/merge/unresolved_save_dialog.h"

#include "ui/l10n/app_localizations.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr qreal kRadius = 6;
constexpr int kMinimumWidth = 360;
constexpr int kTitleSize = 14;
constexpr int kContentSize = 12;

} // namespace

UnresolvedSaveDialog::UnresolvedSaveDialog(int unresolved, const AppLocalizations& texts,
                                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      title_(new QLabel(texts.saveWithUnresolvedConflicts(unresolved), this)),
      content_(new QLabel(texts.conflictMarkersWrittenNote(), this)) {
    // Leaves the corners outside the rounded outline of paintEvent see-through; otherwise they
    // would show as filled squares.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setMinimumWidth(kMinimumWidth);
    // The title names the dialog for the window system and for tools that drive it.
    setWindowTitle(title_->text());
    const AppPalette& palette = paletteOf(parent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_->setFont(appFont(kTitleSize));
    title_->setWordWrap(true);
    setTextColour(title_, palette.text);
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
        texts.cancelAction(), [this] { reject(); }, palette.textMuted, std::nullopt, this);
    save_ = new AppTextButton(
        texts.saveAnyway(), [this] { accept(); }, AppColours::accent, QFont::Bold, this);
    actions->addWidget(cancel_);
    actions->addWidget(save_);
    column->addLayout(actions);
    cancel_->setFocus();
}

void UnresolvedSaveDialog::keyPressEvent(QKeyEvent* event) {
    // Return presses the focused action, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The click goes through the button's own action, so Tab to the save button and then
        // Return accepts. When no such button holds the focus, Return rejects, and the file stays
        // unwritten.
        if (auto* button = qobject_cast<AppTextButton*>(focusWidget())) {
            button->click();
            return;
        }
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UnresolvedSaveDialog::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(parentWidget());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.surface);
    // Half a pixel inwards on each side puts the 1 pixel pen on pixel centres: at a width of 360
    // the outline runs from x = 0.5 to 359.5, sharp and not cut off at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

bool askSaveWithUnresolvedConflicts(QWidget* parent, int unresolved,
                                    const AppLocalizations& texts) {
    // On the heap: the parent may go away while the dialog waits, and takes the
    // dialog with it.
    QPointer<UnresolvedSaveDialog> dialog = new UnresolvedSaveDialog(unresolved, texts, parent);
    // exec runs a nested event loop. If the dialog is destroyed during it, exec returns Rejected,
    // which counts as a refusal to save.
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The guarded pointer is null when the parent has already deleted the dialog, and deleting
    // null does nothing.
    delete dialog.data();
    return accepted;
}

} // namespace kestrany
