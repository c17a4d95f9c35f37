#include "mesh/vector_index.h"

#include <cstring>

namespace {

uint32_t float_bits(float v) {
  v += 0.0f;  // -0.0 becomes +0.0, so that equal values hash alike
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

uint32_t vector_hash(float x, float y, float z) {
  uint64_t h = float_bits(x) * 0x9E3779B97F4A7C15ull;
  h ^= float_bits(y) * 0xC2B2AE3D27D4EB4Full;
  h ^= float_bits(z) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

void reset_vector_index(VectorIndex& index, size_t slot_count) {
  index.slots.assign(slot_count, 0);
}

int64_t find_vector(const VectorIndex& index, const std::vector<Vector>& entries, float x, float y,
                    float z, size_t& slot) {
  const size_t mask = index.slots.size() - 1;
  size_t s = vector_hash(x, y, z) & mask;
  while (uint32_t stored = index.slots[s]) {
    const Vector& v = entries[stored - 1];
    if (v.x == x && v.y == y && v.z == z) return stored - 1;
    s = (s + 1) & mask;
  }
  slot = s;
  return -1;
}

void prefetch_vector(const VectorIndex& index, float x, float y, float z) {
  __builtin_prefetch(&index.slots[vector_hash(x, y, z) & (index.slots.size() - 1)]);
}

void rebuild_vector_index(VectorIndex& index, const std::vector<Vector>& entries,
                          size_t slot_count) {
  std::vector<uint32_t> slots(slot_count, 0);
  const size_t mask = slots.size() - 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Vector& v = entries[i];
    size_t s = vector_hash(v.x, v.y, v.z) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = static_cast<uint32_t>(i + 1);
  }
  index.slots.swap(slots);
}

void insert_last_vector(VectorIndex& index, const std::vector<Vector>& entries, size_t slot) {
  index.slots[slot] = static_cast<uint32_t>(entries.size());
  if (2 * entries.size() <= index.slots.size()) return;
  rebuild_vector_index(index, entries, index.slots.size() * 2);
}
