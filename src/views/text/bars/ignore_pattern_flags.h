#pragma once

// The two display switches of the text page that the ignore-patterns dialog
// edits beside the patterns. The page alone holds them: they are neither
// preferences nor part of a profile.

#include <optional>

namespace kestrany {

struct IgnorePatternFlags {
    // "Wrap long lines": kept and shown by the dialog and lights the patterns
    // chip; the side-by-side view draws one row per line whatever it holds.
    bool firstSwitch = false;
    // The text view draws each space as "·" and each tab as "➜".
    bool showWhitespace = false;

    // Fields not given keep their value.
    IgnorePatternFlags copyWith(std::optional<bool> newFirstSwitch,
                                std::optional<bool> newShowWhitespace = std::nullopt) const {
        return {newFirstSwitch.value_or(firstSwitch), newShowWhitespace.value_or(showWhitespace)};
    }
    bool any() const { return firstSwitch || showWhitespace; }

    friend bool operator==(const IgnorePatternFlags&, const IgnorePatternFlags&) = default;
};

} // namespace kestrany
