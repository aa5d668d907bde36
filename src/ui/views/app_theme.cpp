/*
 * Turns an AppPalette into the look of the widgets: a QPalette, a style sheet and a set of text
 * styles, gathered in an AppTheme. buildAppTheme computes these values, and applyAppTheme pushes
 * them into the QApplication along with the Fusion style and an event filter that prepares menus.
 * The text styles start from the current application font, which applyAppTheme in turn replaces.
 * paintFocusRing works apart from the theme and draws straight onto a painter.
 */
#include "ui/views/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleFactory>

namespace kestrany {

namespace {

QString css(const QColor& colour) {
    // QSS takes rgba() with the alpha as 0..255.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// Writes the sheet with @ names in place of palette colours and fills them in at the end. The
// outline and padding of a text field add up the same with and without focus: 1 + 8 = 2 + 7 px
// vertically and 1 + 10 = 2 + 9 px horizontally.
QString buildStyleSheet(const AppPalette& p) {
    QString sheet = QStringLiteral(
        // Text fields: filled, 1 px outline, accent outline when focused. Style
        // sheets take whole pixels only, so the focused outline is 2 px and the
        // padding shrinks by 1 px to keep the text where it was.
        "QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox {"
        " background-color: @background; color: @text; border: 1px solid @border; border-radius: "
        "4px;"
        " padding: 8px 10px; selection-background-color: #F85000; selection-color: #000000; }"
        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus {"
        " border: 2px solid #F85000; padding: 7px 9px; }"
        // Scroll bars: always shown, 6 px thick.
        "QScrollBar:vertical { background: @deep; width: 6px; margin: 0; border: none; }"
        "QScrollBar:horizontal { background: @deep; height: 6px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: @thumb; min-height: 24px; border-radius: 3px; }"
        "QScrollBar::handle:horizontal { background: @thumb; min-width: 24px; border-radius: 3px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; "
        "background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
        // Pop-up menus.
        "QMenu { background-color: @surface; border: 1px solid @border; border-radius: 6px; "
        "padding: 4px 0;"
        " color: @text; font-size: 12px; }"
        "QMenu::item { color: @text; background: transparent; padding: 6px 16px; font-size: 12px; }"
        "QMenu::item:selected { background-color: @raised; }"
        "QMenu::item:disabled { color: @muted; }"
        "QMenu::separator { height: 1px; background: @border; margin: 4px 0; }"
        // Dividers.
        "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: @border; }");
    const std::pair<const char*, QColor> colours[] = {
        {"@background", p.background},
        {"@surface", p.surface},
        {"@raised", p.surfaceRaised},
        {"@border", p.border},
        {"@text", p.text},
        {"@muted", p.textMuted},
        {"@deep", p.backgroundDeep},
        {"@thumb", p.scrollbarThumb},
    };
    // Plain text replacement, so no name may be the start of another: a new "@textSoft" would be
    // broken by the pass for "@text". As the names stand, the order of the table does not matter.
    for (const auto& [name, colour] : colours)
        sheet.replace(QLatin1String(name), css(colour));
    return sheet;
}

QPalette buildPalette(const AppPalette& p) {
    QPalette pal;
    const QColor black(0, 0, 0);
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Only the three text roles differ between the groups; the other roles get the same colour
        // in each.
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? p.textMuted : p.text;
        pal.setColor(group, QPalette::Window, p.background);
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::Base, p.background);
        pal.setColor(group, QPalette::AlternateBase, p.surfaceRaised);
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::Button, p.surface);
        pal.setColor(group, QPalette::ButtonText, text);
        pal.setColor(group, QPalette::PlaceholderText, p.textMuted);
        pal.setColor(group, QPalette::Highlight, p.accent);
        pal.setColor(group, QPalette::HighlightedText, black);
        pal.setColor(group, QPalette::BrightText, black);
    }
    return pal;
}

// Gives every pop-up menu a translucent window before it is first shown, so the
// corners outside its rounded outline are not painted.
class MenuPolisher : public QObject {
  public:
    using QObject::QObject;
    // Installed on the application, this sees the events of its widgets, so the cheap type test
    // comes first. It returns false throughout so that the menu still gets its own Polish event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            // The attribute also serves as the mark of a menu already handled: one that has it is
            // left alone, its window flags included.
            if (auto* menu = qobject_cast<QMenu*>(watched);
                menu && !menu->testAttribute(Qt::WA_TranslucentBackground)) {
                menu->setAttribute(Qt::WA_TranslucentBackground);
                menu->setWindowFlag(Qt::FramelessWindowHint);
            }
        }
        return false;
    }
};

} // namespace

// The family and other traits come from the application font in force at the call; only size and
// weight are set here. The size is in pixels, the unit the style sheet uses too.
QFont appFont(int pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

AppTheme buildAppTheme(const AppPalette& palette, Brightness brightness) {
    const QColor black(0, 0, 0);
    AppTheme theme;
    theme.brightness = brightness;
    // The values go in by position, so they must follow the order ColourScheme expects; two
    // swapped colours would still compile.
    theme.scheme = ColourScheme{brightness,  AppColours::accent,  black, AppColours::accent,
                                black,       palette.removedText, black, palette.surface,
                                palette.text};
    theme.palette = buildPalette(palette);
    theme.styleSheet = buildStyleSheet(palette);
    theme.windowBackground = palette.background;
    theme.divider = palette.border;
    theme.appBarBackground = palette.surface;
    theme.appBarIcon = palette.textSecondary;
    QFont title = appFont(13, QFont::DemiBold);
    // Set after appFont, on this copy alone, so the other text styles keep their normal spacing.
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    theme.appBarTitle = {title, palette.text};
    theme.bodyMedium = {appFont(13), palette.text};
    theme.bodySmall = {appFont(11), palette.textSecondary};
    theme.labelMedium = {appFont(12), palette.text};
    theme.hint = {appFont(12), palette.textMuted};
    theme.menuItem = {appFont(12), palette.text};
    return theme;
}

void applyAppTheme(QApplication& app, const AppTheme& theme) {
    // Replaces the style only when the current one reports another name. QApplication takes
    // ownership of the style it is given.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The static initializer runs on the first call only, so applying another theme later adds no
    // second filter. The filter is a child of app, which deletes it.
    static const bool polisherInstalled = [&app] {
        app.installEventFilter(new MenuPolisher(&app));
        return true;
    }();
    (void)polisherInstalled;
    // Palette, font and style sheet are application-wide, so open windows take on the new theme as
    // well.
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.bodyMedium.font);
    app.setStyleSheet(theme.styleSheet);
}

void paintFocusRing(QPainter& painter, const QRectF& bounds, const QColor& surfaceUnder) {
    // An accent ring would vanish on an accent surface, so white is used there. rgb() leaves out
    // the alpha, so a translucent accent counts as accent too.
    const QColor colour = surfaceUnder.rgb() == AppColours::accent.rgb() ? QColor(0xFF, 0xFF, 0xFF)
                                                                         : AppColours::accent;
    // The caller's pen, brush and render hints come back with the restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(colour, 2);
    // The default bevel join would cut the corners off; a miter join keeps them square.
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Bounds from 0 to 20 give a rectangle from 1 to 19, and the pen's 1 px on either side reaches
    // exactly 0 and 20.
    painter.drawRect(bounds.adjusted(1, 1, -1, -1)); // the 2 px line stays inside bounds
    painter.restore();
}

} // namespace kestrany
