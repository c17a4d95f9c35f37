#include "hierarchy/axis_lists.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "hierarchy/axis_order.h"
#include "hierarchy/hierarchy.h"
#include "mesh/mesh.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"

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

/// One piece of the shared ordering's work.
struct OrderItem {
  enum Kind : uint8_t {
    kPrepare,  // `beside`'s preparation
    kKeys,     // the keys of list `axis` for triangles [first, first + size)
    kRun,      // the run [first, first + size) of list `axis`, to be ordered on its own
    kExtents,  // the extents of positions [first, first + size) of list `axis`
  };
  Kind kind;
  int axis;
  size_t first;
  size_t size;
  unsigned lopsided_cuts;  // for a run: the lopsided cuts in a row that made it
};

/// The work of the shared ordering, taken by every thread from one queue until none is left and
/// none can come. The keys of each list are computed in pieces; once all are there, the list is
/// one run. A large run is cut by one partition step into the runs before and after the pivot,
/// which sorting the whole would sort on their own in the same way, so they are ordered on their
/// own; a run is otherwise ordered by `sort_axis_range`. The three lists go at the same time, the
/// larger runs first. Once every entry of a list is in place, its keys are released and, unless
/// `later_extents`, its extents are computed in pieces. The arrangement is that of one thread,
/// whatever thread takes which run when.
class SharedOrdering {
 public:
  SharedOrdering(const Mesh& mesh, Hierarchy& hierarchy, unsigned threads, BesideWork* beside,
                 bool later_extents, LowestFailure& ordering, LowestFailure& side)
      : mesh_(mesh),
        hierarchy_(hierarchy),
        beside_(beside),
        later_extents_(later_extents),
        ordering_(ordering),
        side_(side) {
    const size_t n = mesh.triangles.size();
    const Group& root = hierarchy.groups[hierarchy.root];
    first_ = root.begin;
    size_ = root.end - root.begin;
    least_cut_ = least_cut_ordering_run(threads, size_);
    pieces_ = std::max<size_t>(1, kOrderingPiecesPerThread * threads);
    if (beside != nullptr) front_.push_back({OrderItem::kPrepare, 0, 0, 0, 0});
    for (int a = 0; a < 3; ++a) {
      keys_[a].resize(n);  // the caller turns a failure into the message
      unplaced_[a] = size_;
      keys_missing_[a] = 0;
      for (size_t i = 0; i < pieces_; ++i) {
        const size_t begin = n * i / pieces_;
        const size_t end = n * (i + 1) / pieces_;
        if (begin == end) continue;
        front_.push_back({OrderItem::kKeys, a, begin, end - begin, 0});
        ++keys_missing_[a];
      }
      if (keys_missing_[a] == 0 && list_keyed(a)) {
        list_placed(a);
        queue_extents(a);
      }
    }
  }

  /// Takes and does work until none is left and none can come. A thread waits for work only
  /// while keys or runs are in work, which may queue more; `beside`'s preparation queues none.
  void serve() {
    AxisSortScratch scratch;
    std::vector<OrderItem> made;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      OrderItem item;
      if (!take(item)) {
        if (producing_ == 0) return;
        more_.wait(lock);
        continue;
      }
      const bool produces = item.kind == OrderItem::kKeys || item.kind == OrderItem::kRun;
      if (produces) ++producing_;
      lock.unlock();
      // Room for ranks kept from a larger run goes as soon as it is more than twice what the
      // next run may use (the runs come largest first), and when the runs are done for this
      // thread, so that idle threads hold none beside the extents.
      if (item.kind != OrderItem::kRun || scratch.size > 2 * item.size) {
        release_sort_scratch(scratch);
      }
      made.clear();
      size_t placed = 0;
      do_item(item, scratch, made, placed);
      lock.lock();
      // A failure to queue is the ordering's failure; the counts stay right for the waiting.
      bool list_done = false;
      ordering_.run(1, [&] { list_done = settle(item, made, placed); });
      if (list_done) {
        // The list is in order: its keys go and its extents are made outside the lock.
        lock.unlock();
        list_placed(item.axis);
        lock.lock();
        ordering_.run(1, [&] { queue_extents(item.axis); });
      }
      if (produces) {
        --producing_;
        more_.notify_all();
      }
    }
  }

 private:
  /// The next item: the preparation and the keys first, then the largest run, then extents.
  bool take(OrderItem& item) {
    if (!front_.empty()) {
      item = front_.front();
      front_.pop_front();
      return true;
    }
    if (!runs_.empty()) {
      std::pop_heap(runs_.begin(), runs_.end(), smaller_run);
      item = runs_.back();
      runs_.pop_back();
      return true;
    }
    if (!back_.empty()) {
      item = back_.front();
      back_.pop_front();
      return true;
    }
    return false;
  }

  static bool smaller_run(const OrderItem& a, const OrderItem& b) { return a.size < b.size; }

  std::span<uint32_t> run_of(const OrderItem& item) {
    return std::span<uint32_t>(hierarchy_.axis_lists[item.axis].data() + item.first, item.size);
  }

  /// Does `item` without the lock: the runs it makes go to `made`, the entries it puts in their
  /// final places are counted in `placed`.
  void do_item(const OrderItem& item, AxisSortScratch& scratch, std::vector<OrderItem>& made,
               size_t& placed) {
    if (item.kind == OrderItem::kPrepare) {
      side_.run(0, [&] { beside_->prepare(); });
      return;
    }
    if (ordering_.failed()) return;  // the failure is raised at the end; the rest is moot
    ordering_.run(1, [&] {
      const int a = item.axis;
      switch (item.kind) {
        case OrderItem::kKeys:
          for (size_t t = item.first; t < item.first + item.size; ++t) {
            keys_[a][t] = centroid_key(mesh_, static_cast<uint32_t>(t), a);
          }
          break;
        case OrderItem::kRun:
          if (item.size >= least_cut_ && item.lopsided_cuts < kMostLopsidedOrderingCuts) {
            cut_run(item, made, placed);
          } else {
            sort_axis_range(run_of(item), keys_[a].data(), scratch);
            placed += item.size;
          }
          break;
        case OrderItem::kExtents:
          fill_extents(mesh_, hierarchy_, a, item.first, item.first + item.size);
          break;
        case OrderItem::kPrepare:
          break;
      }
    });
  }

  /// One partition step of `run`: the runs before and after the pivot's place go to `made`.
  void cut_run(const OrderItem& run, std::vector<OrderItem>& made, size_t& placed) {
    const size_t middle = partition_axis_range(run_of(run), keys_[run.axis].data());
    const size_t low = middle;
    const size_t high = run.size - middle - 1;
    const bool lopsided = std::min(low, high) < run.size / 16;
    const unsigned cuts = lopsided ? run.lopsided_cuts + 1 : 0;
    placed += 1;
    for (const auto& [first, size] :
         {std::pair{run.first, low}, std::pair{run.first + middle + 1, high}}) {
      if (size >= 2) {
        made.push_back({OrderItem::kRun, run.axis, first, size, cuts});
      } else {
        placed += size;
      }
    }
  }

  /// Under the lock: the bookkeeping after `item`, which made `made` and placed `placed`.
  /// Returns whether every entry of the item's list is now in place.
  bool settle(const OrderItem& item, const std::vector<OrderItem>& made, size_t placed) {
    if (item.kind == OrderItem::kPrepare || ordering_.failed()) return false;
    const int a = item.axis;
    if (item.kind == OrderItem::kKeys) {
      if (--keys_missing_[a] == 0) return list_keyed(a);
      return false;
    }
    if (item.kind != OrderItem::kRun) return false;
    for (const OrderItem& run : made) {
      runs_.push_back(run);
      std::push_heap(runs_.begin(), runs_.end(), smaller_run);
    }
    unplaced_[a] -= placed;
    return unplaced_[a] == 0;
  }

  /// Under the lock: every key of list `a` is there; queues the list as one run. Returns whether
  /// the list is in order already (fewer than two entries).
  bool list_keyed(int a) {
    if (size_ < 2) {
      unplaced_[a] = 0;
      return true;
    }
    runs_.push_back({OrderItem::kRun, a, first_, size_, 0});
    std::push_heap(runs_.begin(), runs_.end(), smaller_run);
    return false;
  }

  /// List `a` is in order and only this thread works on it: its keys go, its extents are made
  /// (unless later).
  void list_placed(int a) {
    // Swapped with an empty vector: assigning {} would clear the keys but keep their storage.
    std::vector<float>().swap(keys_[a]);
    if (later_extents_) return;
    const size_t n = hierarchy_.axis_lists[a].size();
    ordering_.run(1, [&] {
      hierarchy_.extents.lo[a].resize(n);
      hierarchy_.extents.hi[a].resize(n);
    });
  }

  /// Under the lock: queues the computation of list `a`'s extents in pieces.
  void queue_extents(int a) {
    if (later_extents_ || ordering_.failed()) return;
    const size_t n = hierarchy_.axis_lists[a].size();
    for (size_t i = 0; i < pieces_; ++i) {
      const size_t begin = n * i / pieces_;
      const size_t end = n * (i + 1) / pieces_;
      if (begin != end) back_.push_back({OrderItem::kExtents, a, begin, end - begin, 0});
    }
  }

  const Mesh& mesh_;
  Hierarchy& hierarchy_;
  BesideWork* const beside_;
  const bool later_extents_;
  LowestFailure& ordering_;
  LowestFailure& side_;
  size_t first_ = 0;
  size_t size_ = 0;
  size_t least_cut_ = 0;
  size_t pieces_ = 1;
  std::vector<float> keys_[3];

  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<OrderItem> front_;
  std::vector<OrderItem> runs_;  // a heap, the largest on top
  std::deque<OrderItem> back_;
  size_t keys_missing_[3] = {};
  size_t unplaced_[3] = {};
  size_t producing_ = 0;  // items in work that may queue more
};

/// The lists ordered and their extents filled on every thread of the executor (SharedOrdering),
/// with `beside`'s preparation among the first work. With `beside`, its pieces and its finish
/// come once the lists are in order, and the extents after them.
void order_shared(const Mesh& mesh, Hierarchy& hierarchy, Executor& executor, BesideWork* beside,
                  std::exception_ptr* beside_failure) {
  LowestFailure ordering;
  LowestFailure side;
  std::unique_ptr<SharedOrdering> shared;
  const bool later_extents = beside != nullptr;
  try {
    shared = std::make_unique<SharedOrdering>(mesh, hierarchy, executor.threads(), beside,
                                              later_extents, ordering, side);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTree);
  }
  executor.run(executor.threads(), [&](size_t) { shared->serve(); });
  shared.reset();
  if (beside != nullptr) {
    size_t piece_tasks = 0;
    if (!side.failed()) side.run(1, [&] { piece_tasks = beside->pieces(); });
    executor.run(piece_tasks,
                 [&](size_t task) { side.run(1 + task, [&] { beside->piece(task); }); });
    if (!side.failed() && beside->finish) side.run(1 + piece_tasks, [&] { beside->finish(); });
  }
  if (beside_failure != nullptr) *beside_failure = side.failure();
  if (later_extents && !ordering.failed()) {
    ordering.run(1, [&] {
      allocate_extents(hierarchy);
      const size_t n = hierarchy.axis_lists[0].size();
      const size_t pieces = std::max<size_t>(1, kOrderingPiecesPerThread * executor.threads());
      executor.run(3 * pieces, [&](size_t task) {
        const int a = static_cast<int>(task / pieces);
        const size_t i = task % pieces;
        ordering.run(
            1, [&] { fill_extents(mesh, hierarchy, a, n * i / pieces, n * (i + 1) / pieces); });
      });
    });
  }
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
      const size_t pieces = beside->pieces();
      for (size_t i = 0; i < pieces; ++i) beside->piece(i);
      if (beside->finish) beside->finish();
    } catch (...) {
      failure = std::current_exception();
    }
    if (beside_failure != nullptr) *beside_failure = failure;
  }
  sort_axis_lists(mesh, hierarchy, hierarchy.root);
  compute_axis_extents(mesh, hierarchy);
}
