#pragma once

#include "text/syntax/highlight.h"

#include <QStringList>

#include <cstdint>
#include <optional>

namespace kestrany::testing {

inline std::uint32_t darkColourOf(const char16_t* className) {
    return highlightColour(QString::fromUtf16(className), true).value();
}

// The colour of the first piece on any line whose text is exactly token; the
// outer optional is empty when no piece has that text.
inline std::optional<std::optional<std::uint32_t>> colourOfToken(const HighlightedLines& lines,
                                                                 const QString& token) {
    for (const auto& line : lines) {
        for (const ColouredPiece& piece : line) {
            if (piece.text == token)
                return piece.colour;
        }
    }
    return std::nullopt;
}

// What colourOfToken gives for a token that is there without a colour.
inline const std::optional<std::optional<std::uint32_t>> uncoloured{std::in_place, std::nullopt};

// Each line's pieces joined: must give back the line.
inline QStringList joinedLines(const HighlightedLines& lines) {
    QStringList result;
    for (const auto& line : lines) {
        QString text;
        for (const ColouredPiece& piece : line)
            text += piece.text;
        result.append(text);
    }
    return result;
}

} // namespace kestrany::testing
