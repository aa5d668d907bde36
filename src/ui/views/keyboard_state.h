#pragma once

// Which modifier keys are down. Either key of a pair counts. Control means the
// Control keys and Meta the Command keys on every platform: Qt reports Command
// as its ControlModifier on macOS, which these queries undo.

#include <Qt>

namespace kestrany {

bool isShiftPressed(Qt::KeyboardModifiers modifiers);
bool isControlPressed(Qt::KeyboardModifiers modifiers);
bool isMetaPressed(Qt::KeyboardModifiers modifiers);

// The same for the keyboard's state right now.
bool isShiftPressed();
bool isControlPressed();
bool isMetaPressed();

} // namespace kestrany
