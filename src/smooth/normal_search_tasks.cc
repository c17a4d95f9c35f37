#include "smooth/normal_search_tasks.h"

#include <algorithm>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"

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
