/*
 * Asks the user a question in a frameless modal box and reports one of three answers. The
 * constructor lays out two labels above a row of buttons, and each button passes its own action to
 * choose(), which stores the answer, announces it and closes the box. The stored answer is not
 * cleared here, so one dialog object serves one question.
 */
#include "views/text/external_change_dialog.h"

#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"
#include "views/text/text_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr qreal kCornerRadius = 6;
constexpr int kTitleSize = 14;
constexpr int kContentSize = 12;
constexpr int kMinimumWidth = 360;

QLabel* dialogLabel(QWidget* parent, const QString& text, int size, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(appFont(size));
    label->setWordWrap(true);
    // This is a copy of the label's palette, so the new colour counts once it is set back.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

ExternalChangeDialog::ExternalChangeDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("externalChangeDialog"));
    // Leaves the corners outside the rounded box of paintEvent see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setMinimumWidth(kMinimumWidth);
    const AppLocalizations& texts = textLocalizations(parent);
    const AppPalette& palette = paletteOf(parent);

    auto* column = new QVBoxLayout(this);
    // The right and bottom margins are zero because the text and the buttons bring their own: text
    // ends 24 from the right edge, buttons 16.
    column->setContentsMargins(24, 24, 0, 0);
    column->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 24, 8);
    text->setSpacing(12);
    text->addWidget(dialogLabel(this, texts.fileModifiedExternally(), kTitleSize, palette.text));
    text->addWidget(
        dialogLabel(this, texts.fileModifiedQuestion(), kContentSize, palette.textSecondary));
    column->addLayout(text);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 16, 12);
    actions->addStretch(1);
    reload_ = new AppTextButton(
        texts.reloadAction(), [this] { choose(ExternalChangeAction::reload); }, AppColours::accent,
        QFont::Bold, this);
    keep_ = new AppTextButton(
        texts.keepMyChanges(), [this] { choose(ExternalChangeAction::keep); }, std::nullopt,
        std::nullopt, this);
    discard_ = new AppTextButton(
        texts.discardMyChanges(), [this] { choose(ExternalChangeAction::discard); }, std::nullopt,
        std::nullopt, this);
    reload_->setObjectName(QStringLiteral("reloadButton"));
    keep_->setObjectName(QStringLiteral("keepButton"));
    discard_->setObjectName(QStringLiteral("discardButton"));
    actions->addWidget(reload_);
    actions->addWidget(keep_);
    actions->addWidget(discard_);
    column->addLayout(actions);
}

AppTextButton* ExternalChangeDialog::button(ExternalChangeAction action) const {
    switch (action) {
    case ExternalChangeAction::reload:
        return reload_;
    case ExternalChangeAction::keep:
        return keep_;
    case ExternalChangeAction::discard:
        return discard_;
    }
    return nullptr;
}

// Stores the answer before emitting, so a directly connected slot can already read answer(). All
// three answers end in accept(), so the dialog's result code does not tell them apart. The guard
// drops a second click or a call made from within a slot.
void ExternalChangeDialog::choose(ExternalChangeAction action) {
    if (answer_)
        return;
    answer_ = action;
    Q_EMIT answered(action);
    accept();
}

void ExternalChangeDialog::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(parentWidget());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.surface);
    // The half-pixel inset puts the 1 px outline on whole pixels: at width 360 it runs from 0.5 to
    // 359.5 and fills columns 0 and 359.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                            kCornerRadius);
}

} // namespace kestrany
