#include "ui/views/material_icon.h"

#include <QColor>
#include <QFontDatabase>
#include <QPainter>
#include <QRectF>

namespace kestrany {

namespace {

const QString iconFamily = QStringLiteral("Material Icons");

void ensureIconFontLoaded() {
    static const bool loaded = [] {
        if (QFontDatabase::families().contains(iconFamily))
            return true;
        // Where Debian's fonts-material-design-icons-iconfont installs it.
        return QFontDatabase::addApplicationFont(
                   QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/"
                                  "MaterialIcons-Regular.ttf")) >= 0;
    }();
    (void)loaded;
}

} // namespace

QFont materialIconFont(int pixelSize) {
    ensureIconFontLoaded();
    QFont font(iconFamily);
    font.setPixelSize(pixelSize);
    // No glyphs borrowed from other fonts: a missing icon must not spell its name.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

void paintMaterialIcon(QPainter& painter, const QRectF& box, const QString& name,
                       const QColor& colour, int pixelSize) {
    painter.save();
    painter.setFont(materialIconFont(pixelSize));
    painter.setPen(colour);
    // The icon font has the filled style only: an outlined icon's name draws
    // its filled glyph rather than nothing.
    static const QString outlined = QStringLiteral("_outlined");
    painter.drawText(box, Qt::AlignCenter,
                     name.endsWith(outlined) ? name.chopped(outlined.size()) : name);
    painter.restore();
}

} // namespace kestrany
