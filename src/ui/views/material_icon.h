#pragma once

// Material Design icons by name, drawn as ligature glyphs of the "Material Icons"
// font: the text "bug_report" in that font shapes to the one bug-report glyph.

#include <QFont>
#include <QString>

class QColor;
class QPainter;
class QRectF;

namespace kestrany {

// The icon font at a pixel size; registers the font file with the application
// when the system does not already provide the family.
QFont materialIconFont(int pixelSize);

void paintMaterialIcon(QPainter& painter, const QRectF& box, const QString& name,
                       const QColor& colour, int pixelSize);

} // namespace kestrany
