#include "hierarchy/axis_lists.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <span>
#include <vector>

#include "driver/fatal_error.h"
#include "driver/side_by_side.h"
#include "hierarchy/axis_order.h"
#include "mesh/converter.h"

float centroid_key(const Converter& conv, uint32_t triangle, int axis) {
  const Triangle& t = conv.triangles[triangle];
  const std::vector<Vector>& v = conv.vertices.entries;
  long double sum = static_cast<long double>(v[t.vertex[0]][axis]) + v[t.vertex[1]][axis];
  sum += v[t.vertex[2]][axis];
  return static_cast<float>(sum / 3.0L);
}

namespace {

/// Orders the run of group `g` in the list along `axis` by centroid keys, computed into `keys`
/// (room for one per triangle).
void sort_one_list(Converter& conv, uint32_t g, int axis, float* keys, AxisSortScratch& scratch) {
  const Group& group = conv.groups[g];
  const uint32_t count = static_cast<uint32_t>(conv.triangles.size());
  for (uint32_t t = 0; t < count; ++t) keys[t] = centroid_key(conv, t, axis);
  std::span<uint32_t> run(conv.axis_lists[axis].data() + group.begin, group.end - group.begin);
  sort_axis_range(run, keys, scratch);
}

}  // namespace

void sort_axis_lists(Converter& conv, uint32_t g) {
  std::vector<float> keys;
  try {
    keys.resize(conv.triangles.size());
    AxisSortScratch scratch;
    for (int a = 0; a < 3; ++a) sort_one_list(conv, g, a, keys.data(), scratch);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for tree.");
  }
}

namespace {

void allocate_extents(Converter& conv) {
  const size_t n = conv.triangles.size();
  try {
    for (int a = 0; a < 3; ++a) {
      conv.extents.lo[a].resize(n);
      conv.extents.hi[a].resize(n);
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for tree.");
  }
}

/// The extents of list positions [begin, end) along list `a`'s axis.
void fill_extents(Converter& conv, int a, size_t begin, size_t end) {
  const std::vector<uint32_t>& list = conv.axis_lists[a];
  float* los = conv.extents.lo[a].data();
  float* his = conv.extents.hi[a].data();
  for (size_t p = begin; p < end; ++p) {
    los[p] = triangle_min_along(conv, list[p], a);
    his[p] = triangle_max_along(conv, list[p], a);
  }
}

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

void compute_axis_extents(Converter& conv) {
  allocate_extents(conv);
  for (int a = 0; a < 3; ++a) fill_extents(conv, a, 0, conv.axis_lists[a].size());
}

void order_axis_lists(Converter& conv) { order_axis_lists(conv, conv.threads); }

namespace {

/// The lists ordered and their extents filled on this thread and a second one (started once),
/// which first runs `first` (if any) and then takes its share: x and z are ordered whole, each
/// then given its extents by the thread that ordered it; y is cut into runs that can be ordered on
/// their own (see split_into_runs), which both threads take as they come free, and its extents
/// are split between the two once its last run is in order.
void order_on_two_threads(Converter& conv, const std::function<void()>* first,
                          std::exception_ptr* first_failure) {
  const size_t n = conv.triangles.size();
  // Each list's keys are kept where its greatest extents go once every list is in order.
  float* keys[3] = {};
  auto make_room = [&] {
    allocate_extents(conv);
    for (int a = 0; a < 3; ++a) keys[a] = conv.extents.hi[a].data();
  };
  // Alone, the second thread starts on z at once, so the room is made first; beside other work,
  // it is made here while the second thread starts on that work.
  if (first == nullptr) make_room();
  const Group& root = conv.groups[conv.root];
  std::span<uint32_t> y(conv.axis_lists[1].data() + root.begin, root.end - root.begin);
  std::vector<ListRun> y_runs;
  std::atomic<bool> y_ready{false};
  bool lists_failed = false;  // set before y_ready when this thread's part failed
  std::atomic<size_t> y_next{0};
  auto publish_y_runs = [&] {
    y_ready.store(true, std::memory_order_release);
    y_ready.notify_all();
  };
  // Alone, the second thread orders z and this one x; beside other work, each of the two is
  // ordered by whichever thread comes to it first. A list ordered whole gets its extents at once
  // (its keys are no longer needed).
  std::atomic<int> next_whole{0};
  auto order_whole = [&](int a, AxisSortScratch& scratch) {
    sort_one_list(conv, conv.root, a, keys[a], scratch);
    fill_extents(conv, a, 0, n);
  };
  auto order_whole_lists = [&](int alone, AxisSortScratch& scratch) {
    if (first == nullptr) {
      order_whole(alone, scratch);
      return;
    }
    for (int i = next_whole.fetch_add(1); i < 2; i = next_whole.fetch_add(1)) {
      order_whole(i == 0 ? 0 : 2, scratch);
    }
  };
  // The y extents take the keys' room, so they wait for the last run of y. A failure on either
  // thread releases the other from that wait.
  std::atomic<size_t> y_finished{0};
  std::atomic<bool> given_up{false};
  auto order_y_runs = [&](AxisSortScratch& scratch) {
    y_ready.wait(false, std::memory_order_acquire);
    for (size_t i = y_next.fetch_add(1); i < y_runs.size(); i = y_next.fetch_add(1)) {
      sort_axis_range(y.subspan(y_runs[i].first, y_runs[i].size), keys[1], scratch);
      if (y_finished.fetch_add(1, std::memory_order_acq_rel) + 1 == y_runs.size()) {
        y_finished.notify_all();
      }
    }
  };
  // In pieces that either thread takes, so that neither waits for the other to come to its share.
  constexpr size_t kExtentPieces = 16;
  std::atomic<size_t> next_extent_piece{0};
  auto fill_y_extents = [&] {
    for (;;) {
      if (given_up.load(std::memory_order_acquire)) return;
      const size_t done = y_finished.load(std::memory_order_acquire);
      if (done == y_runs.size()) break;
      y_finished.wait(done, std::memory_order_acquire);
    }
    // The count may have been moved on by a failure rather than by the last run.
    if (given_up.load(std::memory_order_acquire)) return;
    for (size_t i = next_extent_piece.fetch_add(1); i < kExtentPieces;
         i = next_extent_piece.fetch_add(1)) {
      fill_extents(conv, 1, n * i / kExtentPieces, n * (i + 1) / kExtentPieces);
    }
  };
  auto give_up = [&] {
    given_up.store(true, std::memory_order_release);
    y_finished.fetch_add(1, std::memory_order_acq_rel);  // wakes a thread waiting on the count
    y_finished.notify_all();
  };
  // A thread's share once the keys are in place: the whole lists it takes, y runs, pieces of y's
  // extents.
  auto take_share = [&](int alone) {
    try {
      AxisSortScratch scratch;
      order_whole_lists(alone, scratch);
      order_y_runs(scratch);
      fill_y_extents();
    } catch (...) {
      give_up();
      throw;
    }
  };
  // This thread's run of `first`, after its own share: it takes whatever of that work is left.
  std::exception_ptr helping_failure;
  try {
    run_side_by_side(
        [&] {
          if (first != nullptr) {
            keeping_failure(*first, *first_failure)();
            // The room for the keys is made on the other thread.
            y_ready.wait(false, std::memory_order_acquire);
            if (lists_failed) return;
          }
          take_share(2);
        },
        [&] {
          try {
            if (first != nullptr) make_room();
            for (uint32_t t = 0; t < n; ++t) keys[1][t] = centroid_key(conv, t, 1);
            y_runs = split_into_runs(y, keys[1]);
          } catch (...) {
            y_runs.clear();
            lists_failed = true;
            publish_y_runs();
            throw;
          }
          publish_y_runs();
          take_share(0);
          if (first != nullptr) keeping_failure(*first, helping_failure)();
        });
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for tree.");
  }
  if (first_failure != nullptr && *first_failure == nullptr) *first_failure = helping_failure;
}

}  // namespace

void order_axis_lists(Converter& conv, unsigned threads) {
  if (threads < 2 || conv.triangles.size() <= 4096) {
    sort_axis_lists(conv, conv.root);
    compute_axis_extents(conv);
    return;
  }
  order_on_two_threads(conv, nullptr, nullptr);
}

void order_axis_lists_beside(Converter& conv, const std::function<void()>& first,
                             std::exception_ptr& first_failure) {
  if (conv.triangles.size() <= 4096) {
    // Too few to share out: the ordering on this thread, `first` beside it.
    std::exception_ptr helping_failure;
    run_side_by_side(keeping_failure(first, first_failure),
                     [&] {
                       sort_axis_lists(conv, conv.root);
                       compute_axis_extents(conv);
                       keeping_failure(first, helping_failure)();
                     });
    if (first_failure == nullptr) first_failure = helping_failure;
    return;
  }
  order_on_two_threads(conv, &first, &first_failure);
}
