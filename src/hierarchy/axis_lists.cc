#include "hierarchy/axis_lists.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "base/failure.h"
#include "hierarchy/axis_order.h"
#include "hierarchy/hierarchy.h"
#include "mesh/mesh.h"
#include "parallel/executor.h"

float centroid_key(const Mesh& mesh, uint32_t triangle, int axis) {
  const Triangle& t = mesh.triangles[triangle];
  const std::vector<Vector>& v = mesh.vertices.entries;
  long double sum = static_cast<long double>(v[t.vertex[0]][axis]) + v[t.vertex[1]][axis];
  sum += v[t.vertex[2]][axis];
  return static_cast<float>(sum / 3.0L);
}

namespace {

/// Orders the run of group `g` in the list along `axis` by centroid keys, computed into `keys`
/// (room for one per triangle).
void sort_one_list(const Mesh& mesh, Hierarchy& hierarchy, uint32_t g, int axis, float* keys,
                   AxisSortScratch& scratch) {
  const Group& group = hierarchy.groups[g];
  const uint32_t count = static_cast<uint32_t>(mesh.triangles.size());
  for (uint32_t t = 0; t < count; ++t) keys[t] = centroid_key(mesh, t, axis);
  std::span<uint32_t> run(hierarchy.axis_lists[axis].data() + group.begin, group.end - group.begin);
  sort_axis_range(run, keys, scratch);
}

}  // namespace

void sort_axis_lists(const Mesh& mesh, Hierarchy& hierarchy, uint32_t g) {
  std::vector<float> keys;
  try {
    keys.resize(mesh.triangles.size());
    AxisSortScratch scratch;
    for (int a = 0; a < 3; ++a) sort_one_list(mesh, hierarchy, g, a, keys.data(), scratch);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTree);
  }
}

namespace {

void allocate_extents(Hierarchy& hierarchy) {
  const size_t n = hierarchy.axis_lists[0].size();
  try {
    for (int a = 0; a < 3; ++a) {
      hierarchy.extents.lo[a].resize(n);
      hierarchy.extents.hi[a].resize(n);
    }
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTree);
  }
}

/// The extents of list positions [begin, end) along list `a`'s axis.
void fill_extents(const Mesh& mesh, Hierarchy& hierarchy, int a, size_t begin, size_t end) {
  const std::vector<uint32_t>& list = hierarchy.axis_lists[a];
  float* los = hierarchy.extents.lo[a].data();
  float* his = hierarchy.extents.hi[a].data();
  for (size_t p = begin; p < end; ++p) {
    los[p] = triangle_min_along(mesh, list[p], a);
    his[p] = triangle_max_along(mesh, list[p], a);
  }
}

/// Pieces of the y extents, filled once y is in order.
constexpr size_t kExtentPieces = 16;

/// A run [first, first + size) of a list, to be ordered on its own.
struct ListRun {
  size_t first;
  size_t size;
};

/// Splits `order` into runs that can be ordered one by one with the arrangement of ordering the
/// whole: the first partition steps of the whole, on the largest run each time, until every run
/// is small next to the list, or a few steps are spent, or the first two steps were lopsided (each
/// walked nearly the whole list to split off a few entries, and the next ones likely would too).
/// Returns the runs, largest first; entries between them are in their final places.
std::vector<ListRun> split_into_runs(std::span<uint32_t> order, const float* keys) {
  std::vector<ListRun> runs;
  const size_t n = order.size();
  size_t sorted = 1;
  while (sorted < n && !(keys[order[sorted]] < keys[order[sorted - 1]])) ++sorted;
  if (sorted >= n) return runs;  // stays as it is
  runs.push_back({0, n});
  int lopsided_from_start = 0;
  for (int step = 0; step < 12 && !runs.empty() && lopsided_from_start < 2; ++step) {
    auto largest = std::max_element(runs.begin(), runs.end(),
                                    [](const ListRun& a, const ListRun& b) {
                                      return a.size < b.size;
                                    });
    if (largest->size < std::max<size_t>(n / 16, 2)) break;
    const ListRun run = *largest;
    const size_t middle = partition_axis_range(order.subspan(run.first, run.size), keys);
    const size_t smaller_side = std::min(middle, run.size - middle - 1);
    if (step == lopsided_from_start && smaller_side < run.size / 16) ++lopsided_from_start;
    runs.erase(largest);
    if (middle >= 2) runs.push_back({run.first, middle});
    if (run.size - middle - 1 >= 2) runs.push_back({run.first + middle + 1, run.size - middle - 1});
  }
  std::sort(runs.begin(), runs.end(),
            [](const ListRun& a, const ListRun& b) { return a.size > b.size; });
  return runs;
}

}  // namespace

void compute_axis_extents(const Mesh& mesh, Hierarchy& hierarchy) {
  allocate_extents(hierarchy);
  for (int a = 0; a < 3; ++a) fill_extents(mesh, hierarchy, a, 0, hierarchy.axis_lists[a].size());
}

namespace {

/// Keeps the failure of the lowest-numbered of several tasks, which may end at the same time.
class LowestFailure {
 public:
  /// Runs `task`, keeping its exception under the number `index`.
  template <typename Task>
  void run(size_t index, Task&& task) {
    try {
      task();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_ || index < index_) {
        failure_ = std::current_exception();
        index_ = index;
      }
    }
  }
  bool failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_ != nullptr;
  }
  std::exception_ptr failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 private:
  std::mutex mutex_;
  std::exception_ptr failure_;
  size_t index_ = 0;
};

/// The lists ordered and their extents filled on the executor's threads, with `beside` shared
/// in, in three batches. First: x and z ordered whole, each then given its extents by the task
/// that ordered it; y's keys computed and y cut into runs that can be ordered on their own (see
/// split_into_runs); `beside`'s preparation. Then: y's runs, largest first, and `beside`'s
/// pieces. Last: y's extents in pieces. Each list's keys live only until the list is in order.
void order_shared(const Mesh& mesh, Hierarchy& hierarchy, Executor& executor, BesideWork* beside,
                  std::exception_ptr* beside_failure) {
  const size_t n = mesh.triangles.size();
  LowestFailure ordering;
  LowestFailure side;
  // A list's extents are made when it is in order.
  auto make_extents = [&](int a) {
    hierarchy.extents.lo[a].resize(n);
    hierarchy.extents.hi[a].resize(n);
  };
  std::vector<float> y_keys;
  const Group& root = hierarchy.groups[hierarchy.root];
  std::span<uint32_t> y(hierarchy.axis_lists[1].data() + root.begin, root.end - root.begin);
  std::vector<ListRun> y_runs;

  // The preparation of `beside` first: it usually takes longest.
  const size_t first_list = beside != nullptr ? 1 : 0;
  if (!ordering.failed()) {
    executor.run(first_list + 3, [&](size_t task) {
      if (task < first_list) {
        side.run(0, [&] { beside->prepare(); });
        return;
      }
      const size_t list = task - first_list;
      ordering.run(1 + list, [&] {
        if (list < 2) {
          const int a = list == 0 ? 0 : 2;
          {
            // The keys and the sort's room go before the extents come, so that the two never
            // take memory at once.
            AxisSortScratch scratch;
            std::vector<float> keys(n);
            sort_one_list(mesh, hierarchy, hierarchy.root, a, keys.data(), scratch);
          }
          make_extents(a);
          fill_extents(mesh, hierarchy, a, 0, n);
        } else {
          y_keys.resize(n);
          for (uint32_t t = 0; t < n; ++t) y_keys[t] = centroid_key(mesh, t, 1);
          y_runs = split_into_runs(y, y_keys.data());
        }
      });
    });
  }
  const size_t y_run_tasks = ordering.failed() ? 0 : y_runs.size();
  const size_t piece_tasks = beside != nullptr && !side.failed() ? beside->pieces() : 0;
  executor.run(y_run_tasks + piece_tasks, [&](size_t task) {
    if (task < y_run_tasks) {
      ordering.run(4 + task, [&] {
        AxisSortScratch scratch;
        sort_axis_range(y.subspan(y_runs[task].first, y_runs[task].size), y_keys.data(),
                        scratch);
      });
    } else {
      side.run(1 + task - y_run_tasks, [&] { beside->piece(task - y_run_tasks); });
    }
  });
  y_keys = {};
  if (!ordering.failed()) ordering.run(4 + y_run_tasks, [&] { make_extents(1); });
  if (!ordering.failed()) {
    executor.for_ranges(n, kExtentPieces, [&](size_t begin, size_t end) {
      fill_extents(mesh, hierarchy, 1, begin, end);
    });
  }
  if (beside_failure != nullptr) *beside_failure = side.failure();
  if (std::exception_ptr failure = ordering.failure()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      fail_run(message::kNoMemoryForTree);
    }
  }
}

}  // namespace

void order_axis_lists(const Mesh& mesh, Hierarchy& hierarchy, Executor* executor,
                      BesideWork* beside, std::exception_ptr* beside_failure) {
  if (executor != nullptr && executor->threads() > 1) {
    order_shared(mesh, hierarchy, *executor, beside, beside_failure);
    return;
  }
  if (beside != nullptr) {
    std::exception_ptr failure;
    try {
      beside->prepare();
      for (size_t i = 0; i < beside->pieces(); ++i) beside->piece(i);
    } catch (...) {
      failure = std::current_exception();
    }
    if (beside_failure != nullptr) *beside_failure = failure;
  }
  sort_axis_lists(mesh, hierarchy, hierarchy.root);
  compute_axis_extents(mesh, hierarchy);
}
