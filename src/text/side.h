#pragma once

// The two sides of a comparison. State kept per side is indexed by this, not
// by a bool, so that "which side" reads the same at every call.

#include <array>
#include <cstddef>

namespace kestrany {

enum class Side { left, right };

constexpr Side otherSide(Side side) {
    return side == Side::left ? Side::right : Side::left;
}
constexpr bool isLeft(Side side) {
    return side == Side::left;
}
constexpr Side sideOf(bool isLeft) {
    return isLeft ? Side::left : Side::right;
}
constexpr std::size_t sideIndex(Side side) {
    return side == Side::left ? 0 : 1;
}

// One value per side, indexed by Side.
template <typename T> struct PerSide {
    std::array<T, 2> values{};
    T& operator[](Side side) { return values[sideIndex(side)]; }
    const T& operator[](Side side) const { return values[sideIndex(side)]; }
};

} // namespace kestrany
