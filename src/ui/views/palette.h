#pragma once

// The two colour sets every view paints with. Views never use ad-hoc colours
// beyond the few constants below; they take the palette of the theme in effect
// with paletteOf and look it up again on every paint, so a change of theme
// recolours them on the next frame.

#include <QColor>

class QWidget;

namespace kestrany {

enum class Brightness { light, dark };

// Colours outside the palette, the same in both themes.
namespace AppColours {
inline const QColor accent{0xF8, 0x50, 0x00};
inline const QColor info{0x22, 0xD3, 0xEE};
inline const QColor searchHit{0xF5, 0x9E, 0x0B};
inline const QColor selectionCopy{0x25, 0x63, 0xEB};
} // namespace AppColours

struct AppPalette {
    QColor background;     // window background; fill of text fields
    QColor surface;        // panels, dialogs, menus, cards
    QColor surfaceRaised;  // raised and hovered surfaces
    QColor border;         // borders, dividers, outlines of fields
    QColor text;           // primary text
    QColor textSecondary;  // secondary text and icons
    QColor textMuted;      // muted text, hints, placeholders
    QColor gutterText;     // offsets and gutter numbers
    QColor backgroundDeep; // header bars, gutters, scrollbar track
    QColor accent;
    QColor info; // text caret and informational marks
    QColor addedBackground;
    QColor addedStrong;
    QColor addedText;
    QColor removedBackground;
    QColor removedStrong; // also destructive actions
    QColor removedText;   // also error texts
    QColor modifiedBackground;
    QColor modifiedStrong;
    QColor modifiedText;
    QColor movedBackground;
    QColor movedStrong;
    QColor movedText;
    QColor scrollbarThumb;
    QColor leftBackground; // three-way merge: lines taken from the left
    QColor leftStrong;
    QColor leftText;
    QColor rightBackground; // three-way merge: lines taken from the right
    QColor rightStrong;
    QColor rightText;

    // The only two instances.
    static const AppPalette& dark();
    static const AppPalette& light();
    static const AppPalette& of(Brightness brightness);

    AppPalette(const AppPalette&) = delete;
    AppPalette& operator=(const AppPalette&) = delete;

  private:
    AppPalette() = default;
};

// The palette of the theme in effect at widget: dark when the widget's window
// colour (which the app theme sets to the palette's background) is dark.
// A null widget gives the palette of the application.
const AppPalette& paletteOf(const QWidget* widget);

// Sets the colour a label or another text widget draws its text in.
void setTextColour(QWidget* widget, const QColor& colour);

} // namespace kestrany
