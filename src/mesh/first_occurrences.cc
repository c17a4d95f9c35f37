#include "mesh/first_occurrences.h"

#include <algorithm>

#include "mesh/vector_index.h"

void reset_first_occurrences(FirstOccurrences& table, size_t values, size_t parts) {
  size_t slot_count = std::max<size_t>(table.slots.size(), 1024);
  while (slot_count < 2 * values) slot_count *= 2;
  if (slot_count > table.slots.size()) {
    // At four slots a value, a stretch with somewhat more new values than this one still fits.
    slot_count *= 2;
    // Both made before either is kept, so that a failure leaves the table as it was.
    std::vector<uint64_t> slots(slot_count, 0);
    std::vector<uint32_t> numbers(slot_count, 0);
    table.slots.swap(slots);
    table.numbers.swap(numbers);
  } else {
    std::fill(table.slots.begin(), table.slots.end(), 0);
  }
  table.parts.assign(parts, nullptr);
  table.claimed = 0;
}

bool claim_occurrence_room(FirstOccurrences& table, size_t values) {
  const size_t half = table.slots.size() / 2;
  size_t claimed = __atomic_load_n(&table.claimed, __ATOMIC_RELAXED);
  do {
    if (claimed + values > half) return false;
  } while (!__atomic_compare_exchange_n(&table.claimed, &claimed, claimed + values, true,
                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED));
  return true;
}

uint32_t offer_occurrence(FirstOccurrences& table, uint32_t part, uint32_t number) {
  const Vector& v = table.parts[part][number];
  const uint64_t mine = occurrence_reference(part, number) + 1;
  uint64_t* slots = table.slots.data();
  const size_t mask = table.slots.size() - 1;
  for (size_t s = hash_vector(v.x, v.y, v.z) & mask;; s = (s + 1) & mask) {
    uint64_t held = __atomic_load_n(&slots[s], __ATOMIC_ACQUIRE);
    // An empty slot is taken; when another thread took it first, its value is compared.
    if (held == 0 && __atomic_compare_exchange_n(&slots[s], &held, mine, false, __ATOMIC_ACQ_REL,
                                                 __ATOMIC_ACQUIRE)) {
      return static_cast<uint32_t>(s);
    }
    const uint64_t other = held - 1;
    const Vector& w = table.parts[other >> 32][other & 0xFFFFFFFFu];
    if (w.x != v.x || w.y != v.y || w.z != v.z) continue;
    // The slot holds this value for good; only a smaller reference replaces the one it holds.
    while (mine < held && !__atomic_compare_exchange_n(&slots[s], &held, mine, true,
                                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
    return static_cast<uint32_t>(s);
  }
}

int64_t find_occurrence(const FirstOccurrences& table, const Vector& v) {
  if (table.slots.empty()) return -1;
  const size_t mask = table.slots.size() - 1;
  for (size_t s = hash_vector(v.x, v.y, v.z) & mask;; s = (s + 1) & mask) {
    const uint64_t held = __atomic_load_n(&table.slots[s], __ATOMIC_ACQUIRE);
    if (held == 0) return -1;
    const uint64_t other = held - 1;
    const Vector& w = table.parts[other >> 32][other & 0xFFFFFFFFu];
    if (w.x == v.x && w.y == v.y && w.z == v.z) return static_cast<int64_t>(s);
  }
}
