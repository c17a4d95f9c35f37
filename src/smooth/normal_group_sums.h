#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mesh/vector.h"
#include "smooth/normal_search.h"

/// Scratch of `sum_normal_group`, one per thread, reused between calls so that it allocates once
/// per size reached.
struct NormalSearchScratch {
  /// One bit per list position: the candidates of the group in hand, and those of them that
  /// pass against every member.
  std::vector<uint64_t> marked;
  std::vector<uint64_t> sure;
};

/// For each own normal k of group `group`: `sums[k]` = the sum, 32-bit after every addition, in
/// list order, of `normals[j]` over the j where angle_test_passes(test, own, j) holds (`sums`
/// is indexed like the `owns` the search was prepared for; an own that is not its own
/// representative is left alone: its sum is its representative's). Writes only the entries of
/// that group's members, so groups may be summed on several threads at once.
void sum_normal_group(const NormalSearch& search, uint32_t group, std::span<Vector> sums,
                      NormalSearchScratch& scratch);
