#pragma once

// The last steps of every semantic result: equal removed and added lines are
// paired as moved lines, and a declaration block whose lines all moved gets a
// moved header pointing to where the declaration went or came from.

#include "diff/diff_types.h"

namespace kestrany {

DiffRows postProcessSemanticLines(DiffRows rows, const DiffOptions& options);
// Numbers its pairs after the largest moved-block id already in the rows, so
// that ids stay unique when the rows come from a plain line diff.
DiffRows pairMovedLinesByHash(const DiffRows& rows);
DiffRows markMovedDeclarationHeaders(const DiffRows& rows);

} // namespace kestrany
