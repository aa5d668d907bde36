/*
 * Tests single modifier keys, either in a given set of flags or in the keyboard's current state;
 * the versions without arguments query the state and pass it on.
 */
#include "ui/views/keyboard_state.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace kestrany {

namespace {

// Qt swaps Control and Command on macOS unless told not to.
bool controlAndMetaSwapped() {
#ifdef Q_OS_MACOS
    return !QCoreApplication::testAttribute(Qt::AA_MacDontSwapCtrlAndMeta);
#else
    return false;
#endif
}

} // namespace

bool isShiftPressed(Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(Qt::ShiftModifier);
}

bool isControlPressed(Qt::KeyboardModifiers modifiers) {
    // With the swap in effect a physical Control key arrives as MetaModifier, so the flag tested
    // changes places with the one in isMetaPressed.
    return modifiers.testFlag(controlAndMetaSwapped() ? Qt::MetaModifier : Qt::ControlModifier);
}

bool isMetaPressed(Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(controlAndMetaSwapped() ? Qt::ControlModifier : Qt::MetaModifier);
}

bool isShiftPressed() {
    // Asks for the keys held now, not those of the last event processed.
    return isShiftPressed(QGuiApplication::queryKeyboardModifiers());
}
bool isControlPressed() {
    return isControlPressed(QGuiApplication::queryKeyboardModifiers());
}
bool isMetaPressed() {
    return isMetaPressed(QGuiApplication::queryKeyboardModifiers());
}

} // namespace kestrany
