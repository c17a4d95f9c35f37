#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "smooth/normal_search.h"

/// The grouping of a search's own normals by direction. A group's candidates lie within the
/// reach plus the group's spread (its members' largest angle from their mean direction) of the
/// mean, and those within the sure reach minus the spread pass against every member, so the
/// band of candidates whose cosines must be formed grows with the spread: the owns are cut into
/// groups of `NormalSearch::kSearchLanes` by halving the set along the axis of its largest
/// extent, again and again, which leaves patches of about equal width in every direction.

/// An own normal's unit direction beside its index into the search's owns.
struct OwnDirection {
  float x;
  float y;
  float z;
  uint32_t own;
};

/// The directions of `search.order`, in its order, into `directions`.
void gather_own_directions(const NormalSearch& search, std::vector<OwnDirection>& directions);

/// Room reused by a series of halvings, so that it allocates once per size reached.
struct HalvingScratch {
  std::vector<uint64_t> keys;
  std::vector<uint64_t> middle;
  std::vector<uint16_t> buckets;
  std::vector<uint32_t> counts;
  std::vector<OwnDirection> arranged;
};

/// Halves `run` (more than kSearchLanes directions) along the axis of its largest extent: the
/// first `kSearchLanes × ⌊groups / 2⌋` directions by that coordinate (then by own index) come
/// first, the others after, so that every group of the first part is full and a group of fewer
/// is the last of the second. Returns the size of the first part.
uint32_t halve_own_run(std::span<OwnDirection> run, HalvingScratch& scratch);

/// Arranges `run` into groups of kSearchLanes directions, halving it until every part is one
/// group. The arrangement is a function of the run's contents and order alone, so parts of a
/// run halved first may be grouped on several threads at once.
void group_own_run(std::span<OwnDirection> run);

/// `search.order` in the arrangement of `directions` (gathered from it and grouped).
void store_own_groups(NormalSearch& search, std::span<const OwnDirection> directions);

/// Whether the grouping changes anything: there is more than one group, and the grid bounds the
/// groups' candidates (without it every group tests every position).
bool own_grouping_applies(const NormalSearch& search);

/// The owns of `search` (prepared: `order` holds one own of each distinct normal) grouped by
/// direction on this thread. normal_search_tasks.h shares the grouping among threads; the
/// groups are the same either way.
void group_owns_by_direction(NormalSearch& search);
