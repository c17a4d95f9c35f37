#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/vector.h"

/// A lookup from a value to its index in a table of distinct vectors (vertex positions, colors):
/// open addressing over a power-of-two array of index + 1 (0 marks an empty slot), kept at most
/// half full. Equality is float equality, 0.0 equal to -0.0, and equal values always meet in the
/// same probe sequence.
struct VectorIndex {
  std::vector<uint32_t> slots;
};

/// Empties the index and gives it `slot_count` slots (a power of two). May throw std::bad_alloc.
void reset_vector_index(VectorIndex& index, size_t slot_count);

/// The index in `entries` of the entry equal to (x, y, z), or -1 when there is none; then `slot`
/// is where it belongs.
int64_t find_vector(const VectorIndex& index, const std::vector<Vector>& entries, float x, float y,
                    float z, size_t& slot);

/// Asks the processor to fetch the slot where a probe for (x, y, z) begins, ahead of the probe.
void prefetch_vector(const VectorIndex& index, float x, float y, float z);

/// Gives the index `slot_count` slots (a power of two, more than twice the entries) holding every
/// entry of `entries`. May throw std::bad_alloc, leaving the index as it was.
void rebuild_vector_index(VectorIndex& index, const std::vector<Vector>& entries,
                          size_t slot_count);

/// Records the last entry of `entries`, just appended, at the `slot` that `find_vector` gave, and
/// grows the index when it becomes half full. May throw std::bad_alloc.
void insert_last_vector(VectorIndex& index, const std::vector<Vector>& entries, size_t slot);
