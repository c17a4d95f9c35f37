/*
 * Finds a vector's index in a table of distinct vectors by linear probing from the low bits of its
 * hash. A search that misses leaves in `slot` the empty place where it stopped; the caller appends
 * the entry and passes that slot to `insert_last_vector`, which publishes it and doubles the index
 * once it is over half full. Searches load slots with acquire and insertions store them with
 * release, so a filled slot implies a readable entry.
 */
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
  // A product's low bits depend only on its factors' low bits, and small whole floats end in
  // zeros: 1.0f is 0x3F800000, with 23 of them. Without folding the high bits down, such values
  // would crowd into few slots.
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

uint32_t hash_vector(float x, float y, float z) { return vector_hash(x, y, z); }

void reset_vector_index(VectorIndex& index, size_t slot_count) {
  index.slots.assign(slot_count, 0);
}

namespace {

/// The probe of `find_vector_from` over the slots [slots, slots + mask + 1) and `entries`.
int64_t probe(const uint32_t* slots, size_t mask, const Vector* entries, float x, float y, float z,
              size_t& slot) {
  // The loop ends only at a match or an empty slot, so the index must keep at least one empty; the
  // half-full limit sees to that.
  size_t s = slot;
  // A slot is read as the one thread that adds entries writes it (`insert_last_vector`), so
  // that a lookup may run beside it: a slot seen filled has its entry in place.
  while (uint32_t stored = __atomic_load_n(&slots[s], __ATOMIC_ACQUIRE)) {
    const Vector& v = entries[stored - 1];
    if (v.x == x && v.y == y && v.z == z) return stored - 1;
    s = (s + 1) & mask;
  }
  slot = s;
  return -1;
}

}  // namespace

int64_t find_vector(const VectorIndex& index, const std::vector<Vector>& entries, float x, float y,
                    float z, size_t& slot) {
  slot = vector_hash(x, y, z) & (index.slots.size() - 1);
  return find_vector_from(index, entries, x, y, z, slot);
}

int64_t find_vector_from(const VectorIndex& index, const std::vector<Vector>& entries, float x,
                         float y, float z, size_t& slot) {
  return probe(index.slots.data(), index.slots.size() - 1, entries.data(), x, y, z, slot);
}

VectorIndexView view_of(const VectorIndex& index, const std::vector<Vector>& entries) {
  return VectorIndexView{index.slots.data(), index.slots.size(), entries.data()};
}

int64_t find_vector(const VectorIndexView& view, float x, float y, float z, size_t& slot) {
  const size_t mask = view.slot_count - 1;
  slot = vector_hash(x, y, z) & mask;
  return probe(view.slots, mask, view.entries, x, y, z, slot);
}

void prefetch_vector(const VectorIndex& index, float x, float y, float z) {
  __builtin_prefetch(&index.slots[vector_hash(x, y, z) & (index.slots.size() - 1)]);
}

void prefetch_vector(const VectorIndexView& view, float x, float y, float z) {
  __builtin_prefetch(&view.slots[vector_hash(x, y, z) & (view.slot_count - 1)]);
}

void prefetch_vector_entry(const VectorIndexView& view, float x, float y, float z) {
  const uint32_t stored =
      __atomic_load_n(&view.slots[vector_hash(x, y, z) & (view.slot_count - 1)], __ATOMIC_ACQUIRE);
  if (stored != 0) __builtin_prefetch(&view.entries[stored - 1]);
}

void rebuild_vector_index(VectorIndex& index, const std::vector<Vector>& entries,
                          size_t slot_count) {
  // Filled aside and swapped in at the end, so a failed allocation leaves the old slots in place.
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
  __atomic_store_n(&index.slots[slot], static_cast<uint32_t>(entries.size()), __ATOMIC_RELEASE);
  // With 16 slots the eighth entry fits and the ninth doubles them to 32; slots found before that
  // no longer apply.
  if (2 * entries.size() <= index.slots.size()) return;
  rebuild_vector_index(index, entries, index.slots.size() * 2);
}

void expect_vector_entries(VectorIndex& index, const std::vector<Vector>& entries, size_t count) {
  // Doubling starts from the present size, which must not be zero: with 16 slots, a count of 8
  // changes nothing and 9 gives 32.
  size_t slots = index.slots.size();
  while (2 * count > slots) slots *= 2;
  if (slots > index.slots.size()) rebuild_vector_index(index, entries, slots);
}

void insert_absent_vector(VectorIndex& index, const Vector* entries, uint32_t entry) {
  const Vector& v = entries[entry];
  const size_t mask = index.slots.size() - 1;
  uint32_t* slots = index.slots.data();
  for (size_t s = vector_hash(v.x, v.y, v.z) & mask;; s = (s + 1) & mask) {
    // Set anew for each slot, because a failed exchange overwrites it with the value found.
    // Failure means another thread has just filled the slot, and the probe moves on.
    uint32_t empty = 0;
    if (__atomic_load_n(&slots[s], __ATOMIC_RELAXED) == 0 &&
        __atomic_compare_exchange_n(&slots[s], &empty, entry + 1, false, __ATOMIC_RELEASE,
                                    __ATOMIC_RELAXED)) {
      return;
    }
  }
}
