#pragma once

// The toolkit theme built from an AppPalette, so that Qt's own controls (text
// fields, menus, scroll bars, dialogs) match the program's painted views.
// Sizes are logical pixels throughout: fonts are set by pixel size, never by
// point size, so layouts measure the same on every screen density.

#include "ui/views/palette.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QPainter;
class QRectF;

namespace kestrany {

struct TextStyle {
    QFont font;
    QColor colour;
};

// A font of the application's family at a pixel size and weight.
QFont appFont(int pixelSize, QFont::Weight weight = QFont::Normal);

struct ColourScheme {
    Brightness brightness = Brightness::dark;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
};

struct AppTheme {
    Brightness brightness = Brightness::dark;
    ColourScheme scheme;
    QPalette palette;   // installed on the application
    QString styleSheet; // text fields, scroll bars, pop-up menus, dividers
    QColor windowBackground;
    QColor divider;
    // Header bars built by the shell.
    QColor appBarBackground;
    QColor appBarIcon;
    TextStyle appBarTitle;
    TextStyle bodyMedium; // also the application's default font
    TextStyle bodySmall;
    TextStyle labelMedium;
    TextStyle hint;     // text-field hints
    TextStyle menuItem; // pop-up menu items
};

AppTheme buildAppTheme(const AppPalette& palette, Brightness brightness);

// Installs the theme on the application: the Fusion style (which honours the
// palette everywhere), the palette, the default font and the style sheet. Pop-up
// menus get translucent window corners so that their rounded outline shows.
void applyAppTheme(QApplication& app, const AppTheme& theme);

// The focus highlight of the program's own controls: a solid 2 px line inside
// bounds with square corners, in the accent, or white when the surface under the
// control is itself the accent colour.
void paintFocusRing(QPainter& painter, const QRectF& bounds, const QColor& surfaceUnder);

} // namespace kestrany
