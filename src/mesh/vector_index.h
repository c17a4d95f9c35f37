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

/// The hash of (x, y, z) from which every probe for it begins (its low bits): equal values, 0.0
/// and -0.0 among them, hash alike.
uint32_t hash_vector(float x, float y, float z);

/// Empties the index and gives it `slot_count` slots (a power of two). May throw std::bad_alloc.
void reset_vector_index(VectorIndex& index, size_t slot_count);

/// The index in `entries` of the entry equal to (x, y, z), or -1 when there is none; then `slot`
/// is where it belongs.
int64_t find_vector(const VectorIndex& index, const std::vector<Vector>& entries, float x, float y,
                    float z, size_t& slot);

/// `find_vector` with the probe going on from `slot` (going in), a slot where an earlier probe
/// for the same value stopped without finding it while the index had as many slots as it has
/// now. Since then entries have only filled empty slots, so every slot that probe passed still
/// holds another value, and the result is that of `find_vector`.
int64_t find_vector_from(const VectorIndex& index, const std::vector<Vector>& entries, float x,
                         float y, float z, size_t& slot);

/// An index and its entries as lookups on other threads see them while one thread adds to
/// them: the arrays' places and the index's size, taken once, so that the lookups read nothing
/// that the adding thread writes but the slots and entries themselves. Valid while the index
/// does not grow and the entries do not move.
struct VectorIndexView {
  const uint32_t* slots;
  size_t slot_count;
  const Vector* entries;
};

VectorIndexView view_of(const VectorIndex& index, const std::vector<Vector>& entries);

/// `find_vector` through a view.
int64_t find_vector(const VectorIndexView& view, float x, float y, float z, size_t& slot);

/// Asks the processor to fetch the slot where a probe for (x, y, z) begins, ahead of the probe.
void prefetch_vector(const VectorIndex& index, float x, float y, float z);
void prefetch_vector(const VectorIndexView& view, float x, float y, float z);

/// Asks the processor to fetch the entry that the first slot of a probe for (x, y, z) names, if
/// any: a second step after `prefetch_vector`, once that slot has come in.
void prefetch_vector_entry(const VectorIndexView& view, float x, float y, float z);

/// Asks the processor to fetch `slot`, ahead of a probe that goes on from it.
inline void prefetch_slot(const VectorIndex& index, size_t slot) {
  __builtin_prefetch(&index.slots[slot]);
}

/// Gives the index `slot_count` slots (a power of two, more than twice the entries) holding every
/// entry of `entries`. May throw std::bad_alloc, leaving the index as it was.
void rebuild_vector_index(VectorIndex& index, const std::vector<Vector>& entries,
                          size_t slot_count);

/// Records the last entry of `entries`, just appended, at the `slot` that `find_vector` gave, and
/// grows the index when it becomes more than half full. May throw std::bad_alloc. Lookups may
/// run beside it on other threads as long as it does not grow the index and the entries do not
/// move (`expect_vector_entries` and room reserved in `entries` ahead): they see the entry
/// either not yet or in full.
void insert_last_vector(VectorIndex& index, const std::vector<Vector>& entries, size_t slot);

/// Grows the index (as `rebuild_vector_index`) to the size at which it holds `count` entries at
/// most half full, unless it has that size already, so that adding entries up to `count` never
/// rebuilds it. May throw std::bad_alloc, leaving the index as it was.
void expect_vector_entries(VectorIndex& index, const std::vector<Vector>& entries, size_t count);

/// Records entry `entry` of `entries`, in place already and lacking from the index, while other
/// threads may record other entries that it lacks: each takes the first slot of its probe that
/// is still empty when it gets there. Which slot an entry takes then depends on the threads, but
/// every later probe finds what `find_vector` would find. The index must have room for them all
/// (at most half full once they are in): it never grows here. No lookup may run meanwhile.
void insert_absent_vector(VectorIndex& index, const Vector* entries, uint32_t entry);
