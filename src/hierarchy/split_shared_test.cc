// The optimizer on several threads against the optimizer on one: the same tree, group for group,
// the same progress lines, group count and cost, and a writer's walk beside it that sees what it
// would see beside one thread.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "conversion_parts.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/group.h"
#include "hierarchy/group_cost.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/ready_position.h"
#include "hierarchy/split.h"
#include "hierarchy/split_subtrees.h"
#include "mesh/triangle_intake.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "writer/piece_walk.h"
#include "writer/scene_source.h"

namespace {

using Triangle9 = std::array<float, 9>;

/// Takes `triangles` (white) into `conv`, with `console` for its progress lines, and makes the
/// root: its three lists ordered, their extents, its box; ready for `optimize_group`.
void prepare_root(Conversion& conv, const std::vector<Triangle9>& triangles, bool box_bounds,
                  std::FILE* console) {
  begin_conversion(conv, make_settings({.box_bounds = box_bounds}));
  conv.console = console;
  for (const Triangle9& t : triangles) {
    const float values[12] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], 1, 1, 1};
    add_triangle(conv.mesh, values);
  }
  Hierarchy& h = conv.hierarchy;
  start_hierarchy(h, static_cast<uint32_t>(conv.mesh.triangles.size()));
  sort_axis_lists(conv.mesh, h, h.root);
  compute_axis_extents(conv.mesh, h);
  update_group(conv.mesh, h, h.root);
}

/// One optimized hierarchy: the triangles taken in, ordered, bounded and split with `threads`
/// threads, back halves of at least `least_subtree` triangles handed over (1 thread: the
/// optimizer of one thread). With `walk`, a writer's walk follows the optimizer on a thread of
/// its own and its pieces are kept.
struct Optimized {
  Optimized(const std::vector<Triangle9>& triangles, bool box_bounds, unsigned threads,
            uint32_t least_subtree, bool walk) {
    prepare_root(conv, triangles, box_bounds, open_memstream(&text, &size));
    Hierarchy& h = conv.hierarchy;
    conv.cost_before = group_cost(conv.settings, h, h.root);
    Executor executor(threads);
    ReadyPosition ready;
    std::thread reader;
    if (walk) {
      reader = std::thread([&] {
        const SceneSource source = conv;
        PieceWalk w(source, h.root, 1, &ready);
        while (!w.done()) {
          const uint32_t seen = ready.load();
          const size_t before = pieces.size();
          w.next(pieces, 64);
          if (pieces.size() == before && !w.done()) ready.wait_beyond(seen);
        }
      });
    }
    optimize_group({conv.mesh, conv.settings, conv.console, walk ? &ready : nullptr}, h, h.root,
                   executor, SubtreeSharing{least_subtree});
    conv.cost_after = group_cost(conv.settings, h, h.root);
    if (walk) {
      ready.publish_all();
      reader.join();
    }
    std::fclose(conv.console);
    progress.assign(text, size);
    std::free(text);
  }

  Conversion conv;
  std::string progress;
  std::vector<Piece> pieces;
  char* text = nullptr;
  size_t size = 0;
};

/// Every field of every group, in depth-first sibling order, with the group numbers left out
/// (they may differ) but checked to put each child after its parent.
std::string tree_fields(const Hierarchy& h) {
  std::string out;
  std::vector<uint32_t> pending{h.root};
  auto bits = [](float v) { return std::to_string(std::bit_cast<uint32_t>(v)); };
  while (!pending.empty()) {
    const uint32_t g = pending.back();
    pending.pop_back();
    const Group& group = h.groups[g];
    out += std::to_string(group.begin) + ' ' + std::to_string(group.end) + ' ' +
           std::to_string(group.is_leaf) + ' ';
    for (int a = 0; a < 3; ++a)
      out += bits(group.min_corner[a]) + ' ' + bits(group.max_corner[a]) + ' ';
    out += bits(group.area) + ' ' + std::to_string(group.triangle_count) + ' ' +
           std::to_string(group.child_count) + ' ' + std::to_string(group.widen_count) + '\n';
    std::vector<uint32_t> children;
    for (uint32_t c = group.first_child; c != kNoGroup; c = h.groups[c].next_sibling) {
      EXPECT_GT(c, g) << "a child numbered before its parent";
      EXPECT_EQ(h.groups[c].parent, g);
      children.push_back(c);
    }
    for (size_t i = children.size(); i-- > 0;) pending.push_back(children[i]);
  }
  return out;
}

/// The pieces, with the runs of objects that follow each other in one leaf joined (a walk cuts
/// them where its windows end and where it has to wait).
std::string piece_text(const std::vector<Piece>& pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    uint32_t end = p.end;
    while (p.kind == Piece::kObjects && i + 1 < pieces.size() &&
           pieces[i + 1].kind == Piece::kObjects && pieces[i + 1].begin == end) {
      end = pieces[++i].end;
    }
    out += std::to_string(p.kind) + ' ' + std::to_string(p.level) + ' ' + std::to_string(p.begin) +
           ' ' + std::to_string(end) + '\n';
  }
  return out;
}

/// The unit right triangles T(0), T(2), ..., T(2n - 2).
std::vector<Triangle9> row(int n) {
  std::vector<Triangle9> out;
  for (int i = 0; i < n; ++i) {
    const float x = 2.0f * static_cast<float>(i);
    out.push_back({x, 0, 0, x + 1, 0, 0, x, 1, 0});
  }
  return out;
}

/// Triangles of many sizes at random places, in clusters of different density, so that both
/// kinds of split happen at every depth; `zeros`: some corners at 0.0 and -0.0.
std::vector<Triangle9> cloud(int n, uint32_t seed, bool zeros) {
  uint32_t state = seed;
  auto next = [&state](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return static_cast<float>((state >> 8) % range);
  };
  std::vector<Triangle9> out;
  for (int i = 0; i < n; ++i) {
    const float cluster = 100.0f * next(7);
    float x = cluster + next(4000) / 40.0f;
    float y = next(1000) / 10.0f * (1.0f + next(3));
    float z = next(500) / 25.0f;
    const float s = 0.05f + next(100) / (10.0f + next(90));
    if (zeros && next(8) == 0) x = next(2) == 0 ? 0.0f : -0.0f;
    if (zeros && next(8) == 0) z = next(2) == 0 ? 0.0f : -0.0f;
    out.push_back({x, y, z, x + s, y, z + s / 2, x, y + s, z});
  }
  return out;
}

/// Entries in a page of memory of 4-byte values.
size_t page_entries() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 4; }

/// Whether the whole page of `values` around entry p (by address) lies within the array and
/// reads as zeros: given back to the system.
template <typename T>
bool in_zero_page(const std::vector<T>& values, size_t p) {
  const size_t page = page_entries() * 4;
  const uintptr_t data = reinterpret_cast<uintptr_t>(values.data());
  const uintptr_t first = (data + p * 4) / page * page;
  if (first < data || first + page > data + values.size() * 4) return false;
  const size_t q = (first - data) / 4;
  for (size_t k = q; k < q + page_entries(); ++k) {
    if (values[k] != T{}) return false;
  }
  return true;
}

/// True when the list that the shared optimizer left holds what `one` holds at every position
/// but those of whole pages that it gave back (zeros): the y and z lists, whose positions its
/// subtrees give back once they have passed them.
bool same_where_kept(const std::vector<uint32_t>& shared, const std::vector<uint32_t>& one) {
  if (shared.size() != one.size()) return false;
  for (size_t p = 0; p < shared.size(); ++p) {
    if (shared[p] != one[p] && !in_zero_page(shared, p)) return false;
  }
  return true;
}

struct SharedCase {
  const char* name;
  std::function<std::vector<Triangle9>()> make;
  bool box_bounds;
  uint32_t least_subtree;
};

class SharedOptimizer : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedOptimizer, BuildsWhatOneThreadBuilds) {
  const SharedCase& tc = GetParam();
  const std::vector<Triangle9> triangles = tc.make();
  const Optimized one(triangles, tc.box_bounds, 1, tc.least_subtree, false);
  const std::string fields = tree_fields(one.conv.hierarchy);
  ASSERT_GT(one.conv.hierarchy.bounding_shape_count, 1u) << "nothing was split";
  for (unsigned threads : {2u, 3u, 4u, 8u}) {
    for (bool walk : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (walk ? ", walked" : ""));
      const Optimized many(triangles, tc.box_bounds, threads, tc.least_subtree, walk);
      // Compared whole, without printing: the texts run to thousands of lines.
      EXPECT_TRUE(tree_fields(many.conv.hierarchy) == fields);
      EXPECT_TRUE(many.progress == one.progress);
      EXPECT_EQ(many.conv.hierarchy.bounding_shape_count, one.conv.hierarchy.bounding_shape_count);
      EXPECT_EQ(std::bit_cast<uint32_t>(many.conv.cost_after),
                std::bit_cast<uint32_t>(one.conv.cost_after));
      // The writer reads the x list: it is kept whole.
      EXPECT_TRUE(many.conv.hierarchy.axis_lists[0] == one.conv.hierarchy.axis_lists[0]);
      for (int a = 1; a < 3; ++a) {
        EXPECT_TRUE(
            same_where_kept(many.conv.hierarchy.axis_lists[a], one.conv.hierarchy.axis_lists[a]))
            << "axis " << a;
      }
      if (walk) {
        // The walk beside the optimizer meets the pieces that a walk after it meets.
        std::vector<Piece> after;
        const SceneSource source = one.conv;
        PieceWalk w(source, one.conv.hierarchy.root, 1);
        while (!w.done()) w.next(after, 64);
        EXPECT_TRUE(piece_text(many.pieces) == piece_text(after));
      }
    }
  }
}

// The rows of unit triangles split as their halves are known: deepened, widened once and twice,
// then deepened again, with every back half from 2 or 4 triangles on handed over.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SharedOptimizer,
    ::testing::Values(
        SharedCase{"Row16", [] { return row(16); }, false, 2},
        SharedCase{"Row64", [] { return row(64); }, false, 2},
        SharedCase{"Row64Quarters", [] { return row(64); }, false, 16},
        SharedCase{"Row1000", [] { return row(1000); }, false, 4},
        SharedCase{"Row1000Boxes", [] { return row(1000); }, true, 4},
        SharedCase{"Cloud", [] { return cloud(30000, 7, false); }, false, 200},
        SharedCase{"CloudBoxes", [] { return cloud(30000, 99, false); }, true, 50},
        SharedCase{"CloudSmallSubtrees", [] { return cloud(5000, 3, false); }, false, 8},
        // Shared from the root, with no back half of 15,000 or more to hand over: the one
        // subtree records every step.
        SharedCase{"CloudNothingHandedOver", [] { return cloud(30000, 13, false); }, false, 15000},
        // The row's root just large enough to be shared, back halves of 500 or more handed over.
        SharedCase{"Row1000Halves", [] { return row(1000); }, false, 500},
        // Zeros of both signs: split on one thread, whose order decides the signs.
        SharedCase{"CloudWithSignedZeros", [] { return cloud(20000, 5, true); }, false, 100}),
    [](const ::testing::TestParamInfo<SharedCase>& param) { return param.param.name; });

/// Every group of the store in number order with its run and links, after `triangles` are split
/// by `split_greedily` (0 threads) or by `optimize_group` on `threads` threads with back halves
/// of 8 triangles or more handed over: the numbering as well as the tree.
std::string numbered_groups(const std::vector<Triangle9>& triangles, unsigned threads) {
  Conversion conv;
  std::FILE* console = std::tmpfile();
  prepare_root(conv, triangles, false, console);
  Hierarchy& h = conv.hierarchy;
  if (threads == 0) {
    split_greedily({conv.mesh, conv.settings, console}, h, h.root);
  } else {
    Executor executor(threads);
    optimize_group({conv.mesh, conv.settings, console}, h, h.root, executor, SubtreeSharing{8});
  }
  std::fclose(console);
  std::string out = std::to_string(h.groups.size()) + " groups\n";
  for (uint32_t g = 0; g < h.groups.size(); ++g) {
    const Group& group = h.groups[g];
    for (uint32_t value : {group.begin, group.end, group.parent, group.first_child,
                           group.next_sibling, group.child_count}) {
      out += std::to_string(value) + ' ';
    }
    out += '\n';
  }
  return out;
}

// With one thread, or on a mesh with a -0.0 coordinate, the optimizer is the sequential core
// itself: the same groups under the same numbers. Shared, each subtree takes its numbers from the
// store in batches, so the numbers differ, which shows that the comparison sees the difference.
TEST(OptimizeGroup, OneThreadOrSignedZerosSplitAsTheSequentialCore) {
  struct Case {
    const char* name;
    std::vector<Triangle9> triangles;
    unsigned threads;
    bool sequential;
  };
  const Case cases[] = {{"one thread", cloud(5000, 3, false), 1, true},
                        {"signed zeros on four threads", cloud(5000, 5, true), 4, true},
                        {"four threads", cloud(5000, 3, false), 4, false}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string alone = numbered_groups(tc.triangles, 0);
    EXPECT_EQ(numbered_groups(tc.triangles, tc.threads) == alone, tc.sequential);
  }
}

// The optimizer shares its subtrees from two threads and a group of twice the least subtree; the
// writer beside it keeps one thread of the plan's.
TEST(OptimizeGroup, SubtreesAreSharedFromTwoThreadsAndTwiceTheLeastSubtree) {
  struct Case {
    unsigned threads;
    uint64_t triangles;
    uint32_t least_subtree;
    bool shared;
  };
  for (const Case& tc :
       {Case{2, 32768, 16384, true}, Case{2, 32767, 16384, false}, Case{1, 1u << 24, 16384, false},
        Case{0, 1u << 24, 16384, false}, Case{8, 4, 2, true}, Case{8, 3, 2, false},
        Case{8, 1000, 0, false}, Case{2, 2 * uint64_t{UINT32_MAX}, UINT32_MAX, true}}) {
    SCOPED_TRACE(std::to_string(tc.threads) + " threads, " + std::to_string(tc.triangles) +
                 " triangles, subtrees from " + std::to_string(tc.least_subtree));
    EXPECT_EQ(share_optimizer_subtrees(tc.threads, tc.triangles, tc.least_subtree), tc.shared);
  }
  EXPECT_TRUE(share_optimizer_subtrees(2, 2 * kLeastSharedSubtreeTriangles));
  EXPECT_FALSE(share_optimizer_subtrees(2, 2 * kLeastSharedSubtreeTriangles - 1));
  // 40,000 triangles are written beside the optimizer unless something is drawn.
  EXPECT_FALSE(plan_threads(2, 40000, false).share_optimizer);
  EXPECT_TRUE(plan_threads(3, 40000, false).share_optimizer);
  EXPECT_TRUE(plan_threads(2, 40000, true).share_optimizer);
  EXPECT_FALSE(plan_threads(8, 2 * kLeastSharedSubtreeTriangles - 1, true).share_optimizer);
}

// Each subtree gives back the y and z lists and the extents at the positions it has passed,
// up to the subtrees it handed over, whose threads give back theirs: once the optimizer is done,
// only pages at the borders of the subtrees' runs are left; the x list stays whole.
TEST(SharedOptimizer, SubtreesGiveBackThePositionsTheyHavePassed) {
  const std::vector<Triangle9> triangles = cloud(50000, 21, false);
  const Optimized one(triangles, false, 1, 4096, false);
  for (const auto& [threads, walk] : {std::pair{3u, false}, std::pair{8u, true}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads" + (walk ? ", walked" : ""));
    const Optimized many(triangles, false, threads, 4096, walk);
    const Hierarchy& h = many.conv.hierarchy;
    EXPECT_TRUE(h.axis_lists[0] == one.conv.hierarchy.axis_lists[0]);
    const size_t n = triangles.size();
    for (int a = 0; a < 3; ++a) {
      size_t given_back[3] = {};
      for (size_t p = 0; p < n; ++p) {
        if (a > 0) given_back[0] += in_zero_page(h.axis_lists[a], p);
        given_back[1] += in_zero_page(h.extents.lo[a], p);
        given_back[2] += in_zero_page(h.extents.hi[a], p);
      }
      for (int k = a > 0 ? 0 : 1; k < 3; ++k) {
        EXPECT_GE(given_back[k], n * 3 / 4) << "axis " << a << ", array " << k;
      }
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
/// The process's address space in bytes, from /proc/self/statm (its first number, in pages).
size_t address_space() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

/// Allocations through `operator new` that still succeed once `allocations_limited` is set; the
/// `allocations_failing` after them fail, and those after these succeed again. Unlimited unless a
/// test sets it (in a process of its own).
std::atomic<bool> allocations_limited{false};
std::atomic<long> allocations_left{0};
std::atomic<long> allocations_failing{0};

/// Takes `triangles` in, starts four threads, calls `limit` to bound the room left (false: it
/// cannot), and splits them with subtrees of 500 triangles or more handed over. 0: completed
/// with one thread's progress and count; 1: failed as the optimizer may (one of its messages, or
/// the split search's bad_alloc, which the driver reports as "Insufficient memory."), after a
/// prefix of one thread's lines; 2 and more: a fault.
int optimize_under_limit(const std::vector<Triangle9>& triangles, const Optimized& one,
                         const std::function<bool()>& limit) {
  // The console writes into room made before the limit, so that no line is lost to it (a stream
  // that grows its buffer would drop what it cannot hold and go on); it holds a little more than
  // one thread's lines, so that a longer console shows.
  std::string room(one.progress.size() + 256, '\0');
  std::FILE* console = fmemopen(room.data(), room.size(), "w");
  if (console == nullptr) return 7;
  std::setvbuf(console, nullptr, _IONBF, 0);
  // Read in place: nothing may be allocated under the cap to look at it.
  auto printed = [&] {
    std::fflush(console);
    const long at = std::ftell(console);
    return std::string_view(room).substr(0, at < 0 ? 0 : static_cast<size_t>(at));
  };
  Conversion conv;
  prepare_root(conv, triangles, false, console);
  Hierarchy& h = conv.hierarchy;
  Executor executor(4);
  executor.run(4, [](size_t) {});  // the workers, started before the limit
  if (!limit()) return 7;
  auto one_threads_prefix = [&] {
    const std::string_view lines = printed();
    return lines.size() <= one.progress.size() && one.progress.compare(0, lines.size(), lines) == 0;
  };
  try {
    optimize_group({conv.mesh, conv.settings, console}, h, h.root, executor, SubtreeSharing{500});
    return printed() == one.progress &&
                   h.bounding_shape_count == one.conv.hierarchy.bounding_shape_count
               ? 0
               : 3;
  } catch (const RunFailure& failure) {
    if (failure.text != message::kNoMemoryForGroupList &&
        failure.text != message::kNoMemoryForTree) {
      return 5;
    }
    return one_threads_prefix() ? 1 : 4;
  } catch (const std::bad_alloc&) {
    return one_threads_prefix() ? 1 : 4;
  } catch (...) {
    return 6;
  }
}

// Memory running out on any thread while the subtrees are split ends the optimizer as on one
// thread, once every subtree has ended, after progress lines that one thread would print before
// it. Each limit runs in a process of its own, started afresh (so that no room freed by earlier
// tests is at hand), from room for a few groups to room for the whole hierarchy.
TEST(SharedOptimizerFailure, RunningOutOfMemoryEndsTheRunAfterOneThreadsLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<Triangle9> triangles = cloud(60000, 11, false);
  const Optimized one(triangles, false, 1, 500, false);
  int failed = 0;
  int completed = 0;
  // Below about 2.6 MiB the run fails; each step there runs out at another allocation, on
  // another thread, so the limits are close together: a fault at one rare allocation (the
  // handing over of a record's steps or subtrees) shows at one limit in tens.
  std::vector<size_t> margins;
  for (size_t kib = 64; kib <= 2560; kib += 64) margins.push_back(kib);
  for (size_t kib : {4096, 6144, 8192, 12288, 16384, 32768, 65536}) margins.push_back(kib);
  for (size_t margin_kib : margins) {
    SCOPED_TRACE("margin " + std::to_string(margin_kib) + " KiB");
    // 3: a different progress or count; 4: lines not one thread's; 5: another message; 6:
    // another failure; 7: no cap.
    auto outcome = [&](int status) {
      if (!WIFEXITED(status)) return false;
      failed += WEXITSTATUS(status) == 1;
      completed += WEXITSTATUS(status) == 0;
      return WEXITSTATUS(status) <= 1;
    };
    auto cap = [margin_kib] {
      // Every block of a page or more mapped on its own, so that the cap bounds the groups'
      // and the split's room.
      mallopt(M_MMAP_THRESHOLD, 4096);
      const rlim_t bytes = address_space() + margin_kib * 1024;
      const rlimit limit{bytes, bytes};
      return setrlimit(RLIMIT_AS, &limit) == 0;
    };
    EXPECT_EXIT(_exit(optimize_under_limit(triangles, one, cap)), outcome, "");
  }
  // The limits span both outcomes.
  EXPECT_GT(failed, 0);
  EXPECT_GT(completed, 0);
}

/// Runs the split of `triangles` with `failing` allocations failing after each count of
/// `allowed` in a process of its own, and checks that every run ends as on one thread; some fail
/// and the last completes.
void expect_one_threads_ends(const std::vector<Triangle9>& triangles, const Optimized& one,
                             const std::vector<long>& allowed, long failing) {
  int failed = 0;
  int completed = 0;
  for (long count : allowed) {
    SCOPED_TRACE(std::to_string(failing) + " failing after " + std::to_string(count));
    auto outcome = [&](int status) {
      if (!WIFEXITED(status)) return false;
      failed += WEXITSTATUS(status) == 1;
      completed += WEXITSTATUS(status) == 0;
      return WEXITSTATUS(status) <= 1;
    };
    auto count_down = [count, failing] {
      allocations_left.store(count);
      allocations_failing.store(failing);
      allocations_limited.store(true);
      return true;
    };
    EXPECT_EXIT(_exit(optimize_under_limit(triangles, one, count_down)), outcome, "");
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(completed, 0);
}

// The same when every allocation fails from some point on, whatever its size: the rare small
// ones (a subtree's place in its record, the record's growth, a failure's message) fail as often
// as the large ones, on whichever thread comes to one first. (The split takes some 1,400.)
TEST(SharedOptimizerFailure, EveryAllocationFailingFromAnyPointEndsTheRunAfterOneThreadsLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<Triangle9> triangles = cloud(60000, 11, false);
  const Optimized one(triangles, false, 1, 500, false);
  expect_one_threads_ends(triangles, one,
                          {0,   1,   2,   3,   5,   8,    13,   20,   30,   45,   70,     100,
                           150, 220, 330, 500, 750, 1100, 1250, 1350, 1400, 1500, 1000000},
                          std::numeric_limits<long>::max());
}

// And when a single allocation fails and the next ones succeed again, as when another thread
// gives room back: the thread that failed ends its subtree with what it has recorded, which must
// hold together, while the others go on.
TEST(SharedOptimizerFailure, OneAllocationFailingAnywhereEndsTheRunAfterOneThreadsLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<Triangle9> triangles = cloud(60000, 11, false);
  const Optimized one(triangles, false, 1, 500, false);
  std::vector<long> allowed;
  for (long count = 0; count < 1450; count += 25) allowed.push_back(count);
  allowed.push_back(1000000);
  expect_one_threads_ends(triangles, one, allowed, 1);
}
#endif

}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The compiler takes the frees below for a mismatch with the `new` that they replace.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Every allocation of this test program through the plain forms of `new` (the others call
// them), failing as `allocations_left` and `allocations_failing` say while
// `allocations_limited` is set.
void* operator new(size_t size) {
  if (allocations_limited.load(std::memory_order_relaxed)) {
    const long left = allocations_left.fetch_sub(1, std::memory_order_relaxed);
    if (left <= 0 && left > -allocations_failing.load(std::memory_order_relaxed))
      throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif
