/*
 * Maps each vertex to the first one at an equal position by entering vertices in order into a
 * scratch hash table that keeps one representative per position. Hashes are computed beforehand
 * and looked up by vertex number, so the same search serves a subset of the vertices.
 */
#include "mesh/vertex_classes.h"

#include <cstring>
#include <numeric>

uint32_t position_hash(const float* position) {
  uint64_t h = 0;
  for (int i = 0; i < 3; ++i) {
    const float v = position[i] + 0.0f;  // -0.0 becomes +0.0, so that equal values hash alike
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void find_first_equal_among(const FileVertices& vertices, const uint32_t* order, size_t count,
                            const uint32_t* hashes, std::vector<uint32_t>& slots, uint32_t* first) {
  // Nine vertices need at least 18 slots and get 32; at most half full, the table gives every
  // probe an empty slot to end at.
  size_t size = 16;
  while (size < 2 * count) size *= 2;
  // Open addressing over vertex + 1 (0: empty); the low hash bits pick the slot.
  slots.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = order[i];
    const float* p = vertices.positions + 3 * size_t{v};
    size_t s = hashes[v] & mask;
    first[v] = v;
    while (const uint32_t stored = slots[s]) {
      if (equal_positions(vertices.positions + 3 * size_t{stored - 1}, p)) {
        first[v] = stored - 1;
        break;
      }
      s = (s + 1) & mask;
    }
    // Only a vertex without an earlier equal enters the table, at the empty slot where its probe
    // stopped, so later duplicates find the first one.
    if (first[v] == v) slots[s] = v + 1;
  }
}

void find_first_equal(const FileVertices& vertices, std::vector<uint32_t>& first) {
  const size_t count = vertices.count;
  first.resize(count);
  std::vector<uint32_t> hashes(count);
  std::vector<uint32_t> order(count);
  for (size_t v = 0; v < count; ++v) hashes[v] = position_hash(vertices.positions + 3 * v);
  std::iota(order.begin(), order.end(), 0u);
  std::vector<uint32_t> slots;
  find_first_equal_among(vertices, order.data(), count, hashes.data(), slots, first.data());
}
