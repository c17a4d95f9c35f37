#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/vector.h"

/// Where the threads that take in the parts of a stretch of triangles meet the values (corner
/// positions, colors) that the tables lacked. Each part offers its own distinct values, each
/// with its reference (the part's number, then the value's number within the part), and for each
/// distinct value the table keeps the smallest reference offered with it: the value's first
/// occurrence in the stretch, when the parts and the numbers within them follow its order.
/// Equality is float equality, 0.0 equal to -0.0. Open addressing over a power of two of slots,
/// each 0 (empty) or a reference + 1; a slot's value never changes once the slot is taken.
struct FirstOccurrences {
  std::vector<uint64_t> slots;
  /// The number given to the value held at each slot, once its first occurrence is known.
  std::vector<uint32_t> numbers;
  /// Each part's values, by part number: set by the part itself before it offers any.
  std::vector<const Vector*> parts;
  /// Values that the parts have asked room for since the reset (`claim_occurrence_room`).
  size_t claimed = 0;
};

/// The reference of value `number` of part `part`: references order as (part, number).
inline uint64_t occurrence_reference(uint32_t part, uint32_t number) {
  return (uint64_t{part} << 32) | number;
}

/// Empties the table, keeping its slots unless it needs more than it has for `values` values
/// (then four slots a value, a power of two), and gives it `parts` parts. May throw
/// std::bad_alloc, leaving the slots and numbers as they were.
void reset_first_occurrences(FirstOccurrences& table, size_t values, size_t parts);

/// Asks room for `values` more values, any number of threads at once: false (and nothing is
/// claimed) when the table would then be more than half full.
bool claim_occurrence_room(FirstOccurrences& table, size_t values);

/// Offers value `number` of part `part` (`table.parts[part][number]`): any number of threads may
/// offer at once, each value of a part once, within the room claimed. Returns the slot that holds
/// the value.
uint32_t offer_occurrence(FirstOccurrences& table, uint32_t part, uint32_t number);

/// The smallest reference offered so far with the value held at `slot`: once every offer is in,
/// its first occurrence.
inline uint64_t first_occurrence(const FirstOccurrences& table, uint32_t slot) {
  return __atomic_load_n(&table.slots[slot], __ATOMIC_ACQUIRE) - 1;
}

/// The slot that holds `value`, or -1 when it was not offered; no offer may run meanwhile.
int64_t find_occurrence(const FirstOccurrences& table, const Vector& value);
