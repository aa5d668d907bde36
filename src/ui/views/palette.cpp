/*
 * Holds the dark and the light colour set and picks between them for a widget. Each set is built
 * on first use and then shared by reference, as the palettes cannot be copied. The choice rests on
 * how light the widget's window colour is, so no theme setting is passed around: whatever changes
 * the Qt palette also switches the set that paletteOf returns.
 */
#include "ui/views/palette.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace kestrany {

namespace {

// #RRGGBB or #AARRGGBB, as the colour tables are written.
QColor hex(quint32 argb, bool withAlpha = false) {
    // Without withAlpha the top byte is forced to FF, so 0x16171E becomes the opaque 0xFF16171E;
    // with it the value is used as written and a missing top byte would mean fully transparent.
    return QColor::fromRgba(withAlpha ? argb : (0xFF000000u | argb));
}

QColor translucent(quint32 argb) {
    return hex(argb, true);
}

} // namespace

const AppPalette& AppPalette::dark() {
    // Never destroyed: views may still paint while static objects go away.
    static const AppPalette* const palette = [] {
        auto* p = new AppPalette;
        p->background = hex(0x16171E);
        p->surface = hex(0x1D1E27);
        p->surfaceRaised = hex(0x22232D);
        p->border = hex(0x2E2F3C);
        p->text = hex(0xE8E9F0);
        p->textSecondary = hex(0x8D8F9E);
        p->textMuted = hex(0x484A5A);
        p->gutterText = hex(0x484A5A);
        p->backgroundDeep = hex(0x13141A);
        p->accent = hex(0xF85000);
        p->info = hex(0x22D3EE);
        // The dark theme's row backgrounds are see-through and blend with what is painted below:
        // the leading 2A is 42 of 255, about 16 %. The light theme uses opaque colours for the
        // same fields.
        p->addedBackground = translucent(0x2A22C55E);
        p->addedStrong = hex(0x16A34A);
        p->addedText = hex(0x4ADE80);
        p->removedBackground = translucent(0x2AEF4444);
        p->removedStrong = hex(0xDC2626);
        p->removedText = hex(0xF87171);
        p->modifiedBackground = translucent(0x2AF59E0B);
        p->modifiedStrong = hex(0xD97706);
        p->modifiedText = hex(0xFBBF24);
        p->movedBackground = translucent(0x1A64748B);
        p->movedStrong = hex(0x64748B);
        p->movedText = hex(0x94A3B8);
        p->scrollbarThumb = hex(0x6B6C7E);
        p->leftBackground = translucent(0x332D1B69);
        p->leftStrong = hex(0xA78BFA);
        p->leftText = hex(0xC4B5FD);
        p->rightBackground = translucent(0x33064E3B);
        p->rightStrong = hex(0x34D399);
        p->rightText = hex(0x6EE7B7);
        return p;
    }();
    return *palette;
}

const AppPalette& AppPalette::light() {
    // Never destroyed: views may still paint while static objects go away.
    static const AppPalette* const palette = [] {
        auto* p = new AppPalette;
        p->background = hex(0xEDEEF1);
        p->surface = hex(0xFFFFFF);
        p->surfaceRaised = hex(0xF8F8FA);
        p->border = hex(0xD1D1D8);
        p->text = hex(0x2C2D3A);
        p->textSecondary = hex(0x6C6E7E);
        p->textMuted = hex(0xA0A3B1);
        p->gutterText = hex(0xA0A3B1);
        p->backgroundDeep = hex(0xE4E5E9);
        p->accent = hex(0xF85000);
        p->info = hex(0x22D3EE);
        p->addedBackground = hex(0xDCFCE7);
        p->addedStrong = hex(0x15803D);
        p->addedText = hex(0x15803D);
        p->removedBackground = hex(0xFEE2E2);
        p->removedStrong = hex(0xB91C1C);
        p->removedText = hex(0xB91C1C);
        p->modifiedBackground = hex(0xFEF3C7);
        p->modifiedStrong = hex(0xB45309);
        p->modifiedText = hex(0xB45309);
        p->movedBackground = hex(0xE2E8F0);
        p->movedStrong = hex(0x475569);
        p->movedText = hex(0x334155);
        p->scrollbarThumb = hex(0x888899);
        p->leftBackground = hex(0xEDE9FE);
        p->leftStrong = hex(0x7C3AED);
        p->leftText = hex(0x5B21B6);
        p->rightBackground = hex(0xD1FAE5);
        p->rightStrong = hex(0x059669);
        p->rightText = hex(0x065F46);
        return p;
    }();
    return *palette;
}

const AppPalette& AppPalette::of(Brightness brightness) {
    return brightness == Brightness::dark ? dark() : light();
}

const AppPalette& paletteOf(const QWidget* widget) {
    const QColor window = widget ? widget->palette().color(QPalette::Window)
                                 : QApplication::palette().color(QPalette::Window);
    // Lightness is the mean of the largest and smallest channel: the dark background 16171E gives
    // about 0.10 and the light EDEEF1 about 0.94, so both lie far from the limit.
    return window.lightnessF() < 0.5 ? AppPalette::dark() : AppPalette::light();
}

void setTextColour(QWidget* widget, const QColor& colour) {
    // Works on a copy, so the widget's other colours are kept. The role is set for all colour
    // groups, which means a disabled widget shows the same colour; widget must not be null.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace kestrany
