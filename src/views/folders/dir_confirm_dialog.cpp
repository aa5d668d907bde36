/*
 * Asks the user to confirm a delete or an overwrite in a frameless modal dialog. The question
 * picks the title, message, button text and button colour once, in the constructor. The two
 * buttons then end the dialog through accept() or reject(), and askDirConfirmation turns that
 * result into a bool. The window background is translucent, so paintEvent draws the visible panel
 * itself.
 */
#include "views/folders/dir_confirm_dialog.h"

#include "ui/l10n/app_localizations.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr qreal kRadius = 6;
constexpr int kMinimumWidth = 340;
constexpr int kTitlePixels = 14;
constexpr int kMessagePixels = 12;

} // namespace

DirConfirmDialog::DirConfirmDialog(DirConfirmation question, int count,
                                   const AppLocalizations& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      title_(new QLabel(question == DirConfirmation::remove ? texts.confirmDelete()
                                                            : texts.confirmOverwrite(),
                        this)),
      message_(new QLabel(question == DirConfirmation::remove
                              ? texts.confirmPermanentDelete(count)
                              : texts.targetsWillBeOverwritten(count),
                          this)) {
    // Without this the corners outside the rounded panel would be filled with the window
    // background.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setMinimumWidth(kMinimumWidth);
    setWindowTitle(title_->text());
    const AppPalette& palette = paletteOf(parent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_->setFont(appFont(kTitlePixels));
    setTextColour(title_, palette.text);
    message_->setFont(appFont(kMessagePixels));
    message_->setWordWrap(true);
    setTextColour(message_, palette.textSecondary);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 20);
    body->setSpacing(16);
    body->addWidget(title_);
    body->addWidget(message_);
    column->addLayout(body);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 12);
    // The stretch takes the spare width and so pushes both buttons to the right edge.
    actions->addStretch(1);
    cancel_ = new AppTextButton(
        texts.cancelAction(), [this] { reject(); }, std::nullopt, std::nullopt, this);
    const bool remove = question == DirConfirmation::remove;
    confirm_ = new AppTextButton(
        remove ? texts.deleteAction() : texts.overwriteAction(), [this] { accept(); },
        remove ? palette.removedStrong : AppColours::accent, std::nullopt, this);
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    column->addLayout(actions);
    cancel_->setFocus();
}

void DirConfirmDialog::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(parentWidget());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.surface);
    // A 1 px pen is centred on its path. In a dialog 340 px wide the path runs from 0.5 to 339.5,
    // so the line covers whole pixels and none of it is cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

bool askDirConfirmation(QWidget* parent, DirConfirmation question, int count,
                        const AppLocalizations& texts) {
    // On the heap: the parent may go away while the dialog waits, and takes the
    // dialog with it.
    QPointer<DirConfirmDialog> dialog = new DirConfirmDialog(question, count, texts, parent);
    // exec() runs its own event loop. If the dialog is destroyed during it, the result is
    // Rejected, so a vanished parent counts as "no".
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The pointer is already null if the parent took the dialog with it, and deleting null does
    // nothing.
    delete dialog.data();
    return accepted;
}

} // namespace kestrany
