#pragma once

#include <cstdint>
#include <vector>

#include "mesh/indexed_intake.h"

/// For each of `vertices`, the first file vertex at an equal position (float equality, 0.0
/// equal to -0.0): itself when none before it has its position. Written to `first` (resized).
/// One thread; vertex_classes_shared.h shares it out.
void find_first_equal(const FileVertices& vertices, std::vector<uint32_t>& first);

/// The hash that `find_first_equal` files a position under (equal positions alike).
uint32_t position_hash(const float* position);

/// Whether the file vertices at `a` and `b` are equal positions.
inline bool equal_positions(const float* a, const float* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

/// `find_first_equal` for the vertices `order` (ascending) alone, whose `hashes` are given, into
/// `first`: each is compared with those before it in `order` only. `slots` is scratch.
void find_first_equal_among(const FileVertices& vertices, const uint32_t* order, size_t count,
                            const uint32_t* hashes, std::vector<uint32_t>& slots, uint32_t* first);
