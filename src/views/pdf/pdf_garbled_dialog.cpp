/*
 * Builds and paints a frameless modal warning that lists file names under an explanation. The
 * constructor composes the texts once, keeps them for the accessors and lays them out in labels
 * above a single button that accepts the dialog. As the window has neither a frame nor an opaque
 * background, paintEvent supplies the visible panel behind the child widgets.
 */
#include "views/pdf/pdf_garbled_dialog.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr qreal kCornerRadius = 6;
constexpr int kTitleSize = 14;
constexpr int kBodySize = 12;
constexpr int kIconSize = 20;
constexpr int kMinimumWidth = 420;
const QColor kWarningAmber{0xB4, 0x53, 0x09};

// The colour goes into the label's own palette, so it does not follow the parent's text colour.
// Word wrap lets long texts grow downwards instead of widening the dialog.
QLabel* dialogLabel(QWidget* parent, const QString& text, int size, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(appFont(size));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

// With no separator both searches give -1, so the cut lands at 0 and the whole path is returned.
// For "a/b\c.pdf" the later separator, at 3, wins and leaves "c.pdf"; a path ending in a separator
// gives an empty name.
QString pdfFileName(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

PdfGarbledTextDialog::PdfGarbledTextDialog(const QStringList& fileNames, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("pdfGarbledTextDialog"));
    // Leaves the pixels outside the rounded corners see-through; without it they would show as a
    // filled rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setMinimumWidth(kMinimumWidth);
    const AppLocalizations& texts = localizationsOrEnglish(parent);
    const AppPalette& palette = paletteOf(parent);
    title_ = texts.pdfMayNotCompare();
    // A blank line separates the explanation from the names, which take one line each.
    body_ = texts.nonStandardEncodingWarning() + QStringLiteral("\n\n") + fileNames.join(u'\n');

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* icon = new QLabel(QStringLiteral("warning_amber"), this);
    icon->setFont(materialIconFont(kIconSize));
    QPalette iconPalette = icon->palette();
    iconPalette.setColor(QPalette::WindowText, kWarningAmber);
    icon->setPalette(iconPalette);
    titleRow->addWidget(icon);
    titleRow->addWidget(dialogLabel(this, title_, kTitleSize, palette.text), 1);
    column->addLayout(titleRow);
    column->addWidget(dialogLabel(this, body_, kBodySize, palette.textSecondary));

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    ok_ = new PrimaryButton(
        texts.okAction(), [this] { accept(); }, this);
    actions->addWidget(ok_);
    column->addLayout(actions);
}

void PdfGarbledTextDialog::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(parentWidget());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.surface);
    // The half-pixel inset centres the 1 px pen on the outermost pixels; on the plain rectangle
    // half of the border would fall outside the widget and be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                            kCornerRadius);
}

} // namespace kestrany
