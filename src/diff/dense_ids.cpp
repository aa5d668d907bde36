#include "diff/dense_ids.h"

#include <algorithm>
#include <unordered_map>

namespace kestrany::detail {

namespace {

// Ids from one intern table stay below the number of lines interned; a little
// slack keeps slices of such arrays (and hand-written test ids) on the cheap path.
constexpr std::size_t kDenseSlack = 1024;

} // namespace

DenseIds::DenseIds(std::span<const uint32_t> a, std::span<const uint32_t> b) : a_(a), b_(b) {
    uint32_t maxId = 0;
    for (const uint32_t id : a)
        maxId = std::max(maxId, id);
    for (const uint32_t id : b)
        maxId = std::max(maxId, id);
    const std::size_t total = a.size() + b.size();
    if (static_cast<std::size_t>(maxId) < 2 * total + kDenseSlack) {
        bound_ = static_cast<std::size_t>(maxId) + 1;
        return;
    }
    std::unordered_map<uint32_t, uint32_t> renumber;
    renumber.reserve(total);
    auto map = [&renumber](std::span<const uint32_t> in, std::vector<uint32_t>& out) {
        out.reserve(in.size());
        for (const uint32_t id : in) {
            const auto [it, inserted] =
                renumber.try_emplace(id, static_cast<uint32_t>(renumber.size()));
            out.push_back(it->second);
        }
    };
    map(a, ownA_);
    map(b, ownB_);
    a_ = ownA_;
    b_ = ownB_;
    bound_ = renumber.size();
}

} // namespace kestrany::detail
