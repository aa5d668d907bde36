#pragma once

// Capture names of the grammars' highlight queries ("keyword", "function.method",
// "constant.builtin", ...) and the colour tables' class names they stand for.

#include <QString>
#include <QStringView>

#include <optional>

namespace kestrany::syntax {

// The class name for a capture name. A dotted name without its own entry falls
// back to its parent ("function.method.call" → "function.method" → "function");
// a name with no entry at any level gives none (its node inherits its colour).
std::optional<QString> classForCapture(QStringView capture);

// Captures that only mark a node for the query itself or for other tools
// (private "_name" captures, spell-checking marks): they make no node at all.
bool isMarkerCapture(QStringView capture);

} // namespace kestrany::syntax
