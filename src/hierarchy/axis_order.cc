#include "hierarchy/axis_order.h"

#include <utility>
#include <vector>

void sort_axis_range(std::span<uint32_t> order, const float* keys) {
  if (order.size() < 2) return;
  std::vector<std::pair<size_t, size_t>> runs{{0, order.size() - 1}};
  while (!runs.empty()) {
    auto [f, l] = runs.back();
    runs.pop_back();
    if (f == l) continue;
    size_t lo = f, hi = l;
    float p = keys[order[f]];
    for (;;) {
      while (!(keys[order[hi]] < p) && hi != lo) --hi;
      if (hi == lo) break;
      std::swap(order[lo], order[hi]);
      while (!(keys[order[lo]] > p) && lo != hi) ++lo;
      if (lo == hi) break;
      std::swap(order[lo], order[hi]);
    }
    if (lo != f) runs.push_back({f, lo - 1});
    if (lo != l) runs.push_back({lo + 1, l});
  }
}
