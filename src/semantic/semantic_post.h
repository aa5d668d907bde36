#pragma once

// The last steps of every semantic result: equal removed and added lines are
// paired as moved lines, and a declaration block whose lines all moved gets a
// moved header pointing to where the declaration went or came from.

#include "diff/diff_types.h"

#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <span>

namespace kestrany {

// The hash the pairing compares a line's text by.
std::uint32_t movedLineHash(QStringView text);

// One file's lines with their hashes worked out ahead: a row whose content is
// that very line (the same string) takes its hash from here.
struct HashedLines {
    const QStringList* lines = nullptr;
    std::span<const std::uint32_t> hashes; // one per line
};

DiffRows postProcessSemanticLines(DiffRows rows, const DiffOptions& options,
                                  const HashedLines& left = {}, const HashedLines& right = {});
// Numbers its pairs after the largest moved-block id already in the rows, so
// that ids stay unique when the rows come from a plain line diff.
DiffRows pairMovedLinesByHash(const DiffRows& rows);
DiffRows markMovedDeclarationHeaders(const DiffRows& rows);

} // namespace kestrany
