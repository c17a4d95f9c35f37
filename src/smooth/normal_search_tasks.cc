#include "smooth/normal_search_tasks.h"

#include <algorithm>
#include <span>
#include <vector>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "smooth/normal_search_grouping.h"

void prepare_normal_search(NormalSearch& search, const NormalSearchInputs& inputs,
                           Executor& executor) {
  if (executor.threads() < 2) {
    prepare_normal_search(search, inputs);
    return;
  }
  SearchPreparation preparation;
  if (!begin_normal_search(search, inputs, preparation)) return;
  // Each position's direction and cell key are its own, and so is each cell's sorting.
  const size_t ranges = kSmoothingRangesPerThread * executor.threads();
  executor.for_ranges(inputs.corners.size(), ranges, [&](size_t begin, size_t end) {
    form_directions(search, preparation, static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
  });
  build_cell_grid(search, preparation);
  bucket_own_normals(search, preparation);
  executor.for_ranges(preparation.own_keys, ranges, [&](size_t begin, size_t end) {
    sort_own_buckets(preparation, static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
  });
  pick_representatives(search, preparation);
  group_owns_by_direction(search, executor);
}

void group_owns_by_direction(NormalSearch& search, Executor& executor) {
  if (executor.threads() < 2) {
    group_owns_by_direction(search);
    return;
  }
  if (!own_grouping_applies(search)) return;
  std::vector<OwnDirection> directions;
  gather_own_directions(search, directions);
  // The first levels of halvings on this thread, until there are enough parts to share out;
  // each part is then grouped on its own, all at once, so that only one batch waits for its
  // slowest task. A part's grouping depends on its contents alone, so the groups are those of
  // grouping the whole on one thread.
  std::vector<std::span<OwnDirection>> parts{std::span<OwnDirection>(directions)};
  const size_t enough = kSmoothingRangesPerThread * executor.threads();
  HalvingScratch scratch;
  while (parts.size() < enough) {
    std::vector<std::span<OwnDirection>> halves;
    for (const std::span<OwnDirection> part : parts) {
      const uint32_t first = part.size() > NormalSearch::kSearchLanes
                                 ? halve_own_run(part, scratch)
                                 : static_cast<uint32_t>(part.size());
      halves.push_back(part.first(first));
      if (first < part.size()) halves.push_back(part.subspan(first));
    }
    if (halves.size() == parts.size()) break;
    parts.swap(halves);
  }
  executor.run(parts.size(), [&](size_t i) { group_own_run(parts[i]); });
  store_own_groups(search, directions);
}

void sum_own_normals(const NormalInputs& in, VertexCorners corners, VertexScratch& scratch,
                     Executor& executor) {
  if (executor.threads() < 2) {
    sum_own_normals(in, corners, scratch);
    return;
  }
  const NormalSearchInputs inputs = own_search_inputs(in, corners, scratch.pending);
  if (corners.size >= kLeastSharedSearchTriangles) {
    prepare_normal_search(scratch.search, inputs, executor);
  } else {
    prepare_normal_search(scratch.search, inputs);
  }
  scratch.own_sums.resize(scratch.pending.size());
  const uint32_t groups = normal_search_groups(scratch.search);
  if (groups < kLeastSharedNormalGroups) {
    sum_own_groups(scratch.search, 0, groups, scratch.own_sums, scratch.search_scratch);
    return;
  }
  // Many tasks a thread: a thread that loses its processor for a while holds the end up by one
  // small task, not by a quarter of its share.
  const size_t tasks = std::min<size_t>(groups, kNormalGroupTasksPerThread * executor.threads());
  executor.for_ranges(groups, tasks, [&](size_t begin, size_t end) {
    NormalSearchScratch local;
    sum_own_groups(scratch.search, static_cast<uint32_t>(begin), static_cast<uint32_t>(end),
                   scratch.own_sums, local);
  });
}
