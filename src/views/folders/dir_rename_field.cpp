#include "views/folders/dir_rename_field.h"

#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace kestrany {

namespace {

constexpr int kTextPixels = 12;
constexpr qreal kCornerRadius = 3;
// The inner spacing, plus the room the widest outline takes.
constexpr int kPaddingX = 4 + 2;
constexpr int kPaddingY = 2 + 2;

} // namespace

DirRenameField::DirRenameField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("renameField"));
    setFont(appFont(kTextPixels));
    setFixedHeight(kHeight);
    setFrame(false);
    applyColours();
}

void DirRenameField::applyColours() {
    // The field's own sheet replaces the application's text-field look (its
    // whole-pixel borders and focus padding); ground and outline are painted.
    const AppPalette& palette = paletteOf(parentWidget());
    const QString sheet =
        QStringLiteral("QLineEdit, QLineEdit:focus { color: %1; background: transparent;"
                       " border: none; padding: 0 %2px; margin: 0; }")
            .arg(palette.text.name())
            .arg(kPaddingX);
    // Setting a sheet changes the palette again: only a new sheet is set.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
    setTextMargins(0, kPaddingY - 2, 0, kPaddingY - 2);
}

void DirRenameField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColours();
    QLineEdit::changeEvent(event);
}

void DirRenameField::paintEvent(QPaintEvent* event) {
    const AppPalette& palette = paletteOf(this);
    const qreal width = borderWidth();
    // Half the stroke lies outside the path: inset by half its width, so the
    // outline covers exactly width pixels from the field's edge.
    const QRectF outline = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ground;
        ground.addRoundedRect(outline, kCornerRadius, kCornerRadius);
        painter.fillPath(ground, palette.surface);
    }
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.accent, width));
    painter.drawRoundedRect(outline, kCornerRadius, kCornerRadius);
}

} // namespace kestrany
