#pragma once

// Engine-internal: line ids as small dense integers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrany::detail {

// Ids as small dense integers, so that counting can use plain vectors. Inputs
// from internLines are dense already and are used as they are; anything else
// (ids from a caller of the public algorithms) is renumbered once.
class DenseIds {
  public:
    DenseIds(std::span<const uint32_t> a, std::span<const uint32_t> b);
    DenseIds(const DenseIds&) = delete; // the spans may point into the own vectors
    DenseIds& operator=(const DenseIds&) = delete;
    std::span<const uint32_t> a() const { return a_; }
    std::span<const uint32_t> b() const { return b_; }
    // Every id is below this.
    std::size_t bound() const { return bound_; }

  private:
    std::vector<uint32_t> ownA_;
    std::vector<uint32_t> ownB_;
    std::span<const uint32_t> a_;
    std::span<const uint32_t> b_;
    std::size_t bound_ = 0;
};

} // namespace kestrany::detail
