#include "hierarchy/axis_lists_shared.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "base/failure.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/axis_order.h"
#include "hierarchy/axis_run_queue.h"
#include "hierarchy/hierarchy.h"
#include "mesh/mesh.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"

// How the ordering is shared among threads. The keys of the three lists are computed in pieces;
// then each list is one run in a queue of runs. A large run is cut by one partition step into the
// runs before and after the pivot, which sorting the whole would sort on their own in the same
// way, so they go back to the queue to be ordered on their own; a run is otherwise ordered by
// `sort_axis_range`. The three lists go at the same time, the larger runs first, so the
// arrangement is that of one thread whatever thread takes which run when. Last, the extents are
// computed in pieces.

namespace {

/// What the threads that order the runs share.
struct RunOrdering {
  Hierarchy& hierarchy;
  const std::vector<float> (&keys)[3];
  AxisRunQueue queue;
  /// Runs of fewer entries are ordered whole.
  size_t least_cut = 0;
};

/// Cuts `run` by one partition step: the runs of two entries or more before and after the
/// pivot's resting place go to `made`; returns how many did.
size_t cut_run(const AxisRun& run, std::span<uint32_t> entries, const float* keys,
               std::array<AxisRun, 2>& made) {
  const size_t middle = partition_axis_range(entries, keys);
  const size_t low = middle;
  const size_t high = run.size - middle - 1;
  const bool lopsided = std::min(low, high) < run.size / 16;
  const unsigned cuts = lopsided ? run.lopsided_cuts + 1 : 0;
  size_t count = 0;
  if (low >= 2) made[count++] = {run.axis, run.first, low, cuts};
  if (high >= 2) made[count++] = {run.axis, run.first + middle + 1, high, cuts};
  return count;
}

/// Takes runs from the queue and orders each, the large ones by cutting them, until none is left.
/// A failure stops the queue, so that no other thread waits for the runs this one would make.
void order_runs(RunOrdering& ordering) {
  AxisSortScratch scratch;
  AxisRun run;
  while (ordering.queue.take(run)) {
    try {
      // Room for ranks kept from a larger run goes as soon as it is more than twice what this
      // run may use (the runs come largest first).
      if (scratch.size > 2 * run.size) release_sort_scratch(scratch);
      std::span<uint32_t> entries(ordering.hierarchy.axis_lists[run.axis].data() + run.first,
                                  run.size);
      const float* keys = ordering.keys[run.axis].data();
      std::array<AxisRun, 2> made;
      size_t count = 0;
      if (run.size >= ordering.least_cut && run.lopsided_cuts < kMostLopsidedOrderingCuts) {
        count = cut_run(run, entries, keys, made);
      } else {
        sort_axis_range(entries, keys, scratch);
      }
      ordering.queue.give_back(std::span<const AxisRun>(made.data(), count));
    } catch (...) {
      ordering.queue.stop();
      throw;
    }
  }
}

/// The centroid keys of the three lists, one per triangle each, computed in pieces.
void compute_keys_shared(const Mesh& mesh, std::vector<float> (&keys)[3], Executor& executor) {
  const size_t n = mesh.triangles.size();
  for (std::vector<float>& list_keys : keys) list_keys.resize(n);
  const size_t pieces = kOrderingPiecesPerThread * executor.threads();
  executor.run(3 * pieces, [&](size_t task) {
    const int a = static_cast<int>(task / pieces);
    const size_t i = task % pieces;
    compute_centroid_keys(mesh, a, n * i / pieces, n * (i + 1) / pieces, keys[a].data());
  });
}

/// `sort_axis_lists` for the root on the executor's threads; the keys go once the lists are in
/// order.
void sort_lists_shared(const Mesh& mesh, Hierarchy& hierarchy, Executor& executor) {
  std::vector<float> keys[3];
  compute_keys_shared(mesh, keys, executor);
  const Group& root = hierarchy.groups[hierarchy.root];
  const size_t size = root.end - root.begin;
  RunOrdering ordering{hierarchy, keys, {}, least_cut_ordering_run(executor.threads(), size)};
  if (size >= 2) {
    for (int a = 0; a < 3; ++a) ordering.queue.add({a, root.begin, size, 0});
  }
  executor.run(executor.threads(), [&](size_t) { order_runs(ordering); });
}

/// `compute_axis_extents` on the executor's threads, in pieces.
void compute_extents_shared(const Mesh& mesh, Hierarchy& hierarchy, Executor& executor) {
  allocate_axis_extents(hierarchy);
  const size_t n = hierarchy.axis_lists[0].size();
  const size_t pieces = kOrderingPiecesPerThread * executor.threads();
  executor.run(3 * pieces, [&](size_t task) {
    const int a = static_cast<int>(task / pieces);
    const size_t i = task % pieces;
    fill_axis_extents(mesh, hierarchy, a, n * i / pieces, n * (i + 1) / pieces);
  });
}

/// The stages of `work` after its preparation, which ran as `preparation`: waits for it, then
/// runs the pieces on the executor's threads, then the finish. Returns the failure of the first
/// stage that failed (of the pieces, the lowest-numbered failed one's: the executor's rule),
/// after which no later stage runs.
std::exception_ptr complete_staged_work(StagedWork& work, BackgroundTask& preparation,
                                        Executor& executor) {
  try {
    preparation.wait();
    const size_t count = work.count_pieces();
    executor.run(count, [&](size_t i) { work.piece(i); });
    if (work.finish) work.finish();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

/// Raises `failure`, an exhaustion of memory as the tree's.
[[noreturn]] void raise_ordering_failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTree);
  }
}

/// Starts the preparation of `work`, if given, as `preparation`: beside what this thread does
/// next on several threads, when it is waited for on one.
void start_preparation(StagedWork* work, Executor& executor,
                       std::optional<BackgroundTask>& preparation) {
  if (work == nullptr) return;
  try {
    preparation.emplace(executor, [work] { work->prepare(); });
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTree);
  }
}

}  // namespace

void order_axis_lists(const Mesh& mesh, Hierarchy& hierarchy, Executor& executor,
                      StagedWork* side_work, std::exception_ptr* side_failure) {
  std::optional<BackgroundTask> preparation;
  start_preparation(side_work, executor, preparation);
  auto complete_side_work = [&] {
    if (side_work == nullptr) return;
    std::exception_ptr failure = complete_staged_work(*side_work, *preparation, executor);
    if (side_failure != nullptr) *side_failure = failure;
  };
  if (executor.threads() < 2) {
    complete_side_work();
    sort_axis_lists(mesh, hierarchy, hierarchy.root);
    compute_axis_extents(mesh, hierarchy);
    return;
  }
  // The side work ends whatever becomes of the ordering, so that its failure is known.
  std::exception_ptr ordering_failure;
  try {
    sort_lists_shared(mesh, hierarchy, executor);
  } catch (...) {
    ordering_failure = std::current_exception();
  }
  complete_side_work();
  if (!ordering_failure) {
    try {
      compute_extents_shared(mesh, hierarchy, executor);
    } catch (...) {
      ordering_failure = std::current_exception();
    }
  }
  if (ordering_failure) raise_ordering_failure(ordering_failure);
}
