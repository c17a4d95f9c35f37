#include "hierarchy/axis_order_steps.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace axis_order {

/// Orders `order` as the literal steps would when its keys take exactly two values, and returns
/// true; returns false, changing nothing, when they take more (one value: not called).
bool order_two_valued(std::span<uint32_t> order, const float* keys) {
  const size_t n = order.size();
  const float first = keys[order[0]];
  size_t p = 1;
  while (p < n && keys[order[p]] == first) ++p;
  if (p == n) return false;
  const float other = keys[order[p]];
  for (; p < n; ++p) {
    const float key = keys[order[p]];
    if (key != first && key != other) return false;
  }
  const float low = std::min(first, other);
  size_t front = 0;
  size_t back = n - 1;
  while (front < back) {
    if (!(keys[order[front]] > low)) {
      ++front;  // a low pivot stays where it is
      continue;
    }
    size_t last_low = back;
    while (last_low > front && keys[order[last_low]] > low) --last_low;
    if (last_low == front) break;  // the rest holds the high key only
    std::swap(order[front], order[last_low]);
    back = last_low - 1;
    ++front;
  }
  return true;
}

}  // namespace axis_order
