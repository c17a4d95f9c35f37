#include "hierarchy/split_subtrees.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/failure.h"
#include "hierarchy/group.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/ready_position.h"
#include "hierarchy/split_partition.h"
#include "mesh/mesh.h"
#include "parallel/executor.h"

namespace {

/// True when some vertex has a coordinate of -0.0. A group's box is then not the same for every
/// arrangement of its triangles into children (which zero comes last decides its sign), and only
/// the splits of one thread, in their order, give the box that they give.
bool has_negative_zero(const Mesh& mesh) {
  for (const Vector& v : mesh.vertices.entries) {
    for (int a = 0; a < 3; ++a) {
      if (std::bit_cast<uint32_t>(v[a]) == 0x80000000u) return true;
    }
  }
  return false;
}

/// The failure for want of room for the tree, made where nothing may throw: when even its
/// message finds no room, the std::bad_alloc of that attempt stands for it.
std::exception_ptr no_room_for_tree() noexcept {
  try {
    fail_run(message::kNoMemoryForTree);
  } catch (...) {
    return std::current_exception();
  }
}

/// Group numbers that a thread takes from the store at a time: fewer turns of its lock. Those
/// left unused stay empty leaves that nothing refers to.
constexpr uint32_t kGroupsTaken = 64;

/// The group numbers that one subtree's thread took from the store and has not used yet:
/// [next, end). The store is grown under `store_lock`, which every subtree shares.
struct GroupBatch {
  std::mutex& store_lock;
  uint32_t next = 0;
  uint32_t end = 0;

  /// A fresh group: the next one taken, taking kGroupsTaken more when none is left.
  uint32_t take(Hierarchy& hierarchy) {
    if (next == end) {
      std::lock_guard<std::mutex> lock(store_lock);
      next = new_group(hierarchy, 0, 0);
      end = next + 1;
      while (end - next < kGroupsTaken) end = new_group(hierarchy, 0, 0) + 1;
    }
    return next++;
  }
};

/// The split of `cut` beside other subtrees' splits: as `split_group`, but the new groups come
/// from `batch`, and the leaf's parent, which other subtrees' splits may widen too, only has its
/// child count raised (a widening split leaves the parent's box, area and triangle count as they
/// are, except for the sign of a zero corner, which the caller rules out). No progress line is
/// printed and the group count is left to the caller.
SplitHalves split_group_concurrently(const Mesh& mesh, Hierarchy& hierarchy, const LeafCut& cut,
                                     SplitScratch& scratch, GroupBatch& batch) {
  partition_leaf(hierarchy, cut, scratch);
  if (is_deepening(hierarchy, cut.leaf)) {
    const uint32_t front = batch.take(hierarchy);
    const uint32_t back = batch.take(hierarchy);
    const SplitHalves halves = deepen_leaf(mesh, hierarchy, cut, front, back);
    // The deepened leaf is this subtree's own.
    update_group(mesh, hierarchy, cut.leaf);
    return halves;
  }
  const SplitHalves halves = widen_leaf(mesh, hierarchy, cut, batch.take(hierarchy));
  std::atomic_ref<uint32_t>(hierarchy.groups[hierarchy.groups[cut.leaf].parent].child_count)
      .fetch_add(1, std::memory_order_relaxed);
  return halves;
}

/// The step recorded where a subtree handed to another thread comes in one thread's order; every
/// other step is the number of groups that a split added (1 or 2).
constexpr uint8_t kHandedOverMark = 0;

/// One subtree's splits in one thread's order, for the progress lines: its steps, and the
/// subtrees that its kHandedOverMark steps stand for, in turn.
struct SplitRecord {
  std::vector<uint8_t> steps;
  std::vector<SplitRecord*> subtrees;
  /// Every split is recorded; `failure` is set when the subtree ended in one.
  bool done = false;
  std::exception_ptr failure;
  ReadyPosition::Lane lane;
  /// The subtree's run of the lists when it was handed over, [run_begin, run_end).
  uint32_t run_begin = 0;
  uint32_t run_end = 0;
};

/// Steps and subtrees that a subtree's thread holds before it hands them to its record.
struct HeldSteps {
  std::vector<uint8_t> steps;
  std::vector<SplitRecord*> subtrees;
};

/// A leaf to take up, or a subtree handed over, whose place in the order it marks.
struct Pending {
  uint32_t group;
  SplitRecord* subtree;
};

/// How many positions of its own run a subtree's thread passes before it gives them back, in an
/// optimized group of `triangles` triangles: 1/128 of the group, at least 4,096 (16 KiB of each
/// of the eight arrays). Each thread holds what it has passed since beside every other thread's,
/// at most 1/4 byte a triangle of the group; the group is given back in some 128 steps besides
/// one at each border of a subtree handed over, each a call for each array.
uint32_t own_release_step(uint32_t triangles) { return std::max(uint32_t{4096}, triangles / 128); }

/// The positions of a subtree's run that its thread gives back as it passes them (see
/// `release_run_positions`): from `begin`, the start of its run or the end of the last subtree it
/// handed over and has passed, up to `released`. Positions of the subtrees handed over are given
/// back by their own threads.
struct OwnPositions {
  uint32_t begin = 0;
  uint32_t released = 0;
};

/// What a subtree's thread works with: the room of its split search and partitions with the
/// largest leaf that it may hold resident room for, its stack of leaves and subtrees, its group
/// numbers and the positions it has given back.
struct SubtreeWork {
  SplitScratch scratch;
  uint32_t room_leaf = 0;
  std::vector<Pending> pending;
  GroupBatch batch;
  OwnPositions own;
};

/// Triangles by which the largest leaf a subtree's thread holds room for may exceed the front
/// half it goes on with before the rest of that room is given back (some 80 KB of room): a
/// thread keeps room for its current leaf, not its first, while other threads take their own.
constexpr uint32_t kLeastTrimmedTriangles = 8192;

/// Gives back the whole pages of `room`'s storage past its first `kept` elements: the vector
/// keeps its capacity, and what it held there is lost (it reads as zeros).
template <typename T>
void trim_room(std::vector<T>& room, size_t kept) {
  if (kept >= room.capacity()) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t data = reinterpret_cast<uintptr_t>(room.data());
  const uintptr_t first = (data + kept * sizeof(T) + page - 1) / page * page;
  const uintptr_t last = (data + room.capacity() * sizeof(T)) / page * page;
  // A failure leaves the memory in place, which is harmless.
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

/// Keeps resident only the room of the split search and the partition that a leaf of
/// `triangles` triangles needs. The room stays reserved: the leaves after take no new block, the
/// part kept needs no new pages, and a later leaf that needs more has the rest paged in again as
/// it writes there.
void trim_scratch(SplitScratch& scratch, uint32_t triangles) {
  trim_room(scratch.estimates, triangles);
  trim_room(scratch.partition, partition_scratch_size(triangles));
}

/// The optimizer on several threads. The subtree of a back half of at least `least_subtree`
/// triangles may go to another thread as a background task while this one goes on with the
/// front half; the subtrees touch disjoint runs of the lists, disjoint triangles and disjoint
/// groups, except for a widened leaf's parent, whose child count alone changes (see
/// `split_group_concurrently`). The progress lines are printed from the records in one thread's
/// order as far as the subtrees before are done, so the console is the same.
class SubtreeOptimizer {
 public:
  SubtreeOptimizer(const OptimizerContext& context, Hierarchy& hierarchy, Executor& executor,
                   uint32_t least_subtree)
      : context_(context),
        hierarchy_(hierarchy),
        executor_(executor),
        least_subtree_(least_subtree),
        count_(hierarchy.bounding_shape_count) {}

  void run(uint32_t g) {
    released_ = hierarchy_.groups[g].begin;
    own_release_step_ = own_release_step(hierarchy_.groups[g].triangle_count);
    release_end_ = hierarchy_.groups[g].end;
    SplitRecord* root = nullptr;
    try {
      root = &records_.emplace_back();
      printing_.push_back(Printing{root, 0, 0});
      if (ready() != nullptr) root->lane = ready()->open_lane(hierarchy_.groups[g].begin);
    } catch (const std::bad_alloc&) {
      fail_run(message::kNoMemoryForTree);
    }
    optimize_subtree(root, g);
    wait_for_subtrees();
    std::lock_guard<std::mutex> lock(progress_lock_);
    print_ready();
    if (!printing_.empty()) {
      assert(printing_.back().record->done && printing_.back().record->failure);
      // The first subtree in one thread's order that failed: its failure is the run's.
      std::rethrow_exception(printing_.back().record->failure);
    }
    hierarchy_.bounding_shape_count = count_;
  }

 private:
  /// Where the printing stands in one record: its next step and next subtree.
  struct Printing {
    SplitRecord* record;
    size_t step;
    size_t subtree;
  };
  /// Steps kept by a subtree before they are handed to the printing.
  static constexpr size_t kStepsHeld = 4096;

  ReadyPosition* ready() const { return context_.ready; }

  /// Waits for every task, the latest first (most likely not taken yet, so run here).
  void wait_for_subtrees() {
    for (;;) {
      std::unique_ptr<BackgroundTask> task;
      {
        std::lock_guard<std::mutex> lock(tasks_lock_);
        if (tasks_.empty()) break;
        task = std::move(tasks_.back());
        tasks_.pop_back();
      }
      task->wait();
    }
  }

  /// Splits leaf `g` and its halves as `split_greedily` does, recording into `record`; hands
  /// large back halves to other threads. Never throws: a failure is recorded.
  void optimize_subtree(SplitRecord* record, uint32_t g) noexcept {
    HeldSteps held;
    std::exception_ptr failure;
    try {
      split_subtree(record, g, held);
    } catch (...) {
      failure = std::current_exception();
    }
    hand_over(record, held, true, failure);
    if (ready() != nullptr) ready()->close_lane(record->lane);
  }

  /// The greedy depth-first loop of one subtree, with the subtrees handed over marked in turn.
  void split_subtree(SplitRecord* record, uint32_t g, HeldSteps& held) {
    const uint32_t run_end = hierarchy_.groups[g].end;
    const uint32_t run_begin = hierarchy_.groups[g].begin;
    SubtreeWork work{{}, 0, {}, GroupBatch{store_lock_}, OwnPositions{run_begin, run_begin}};
    try {
      work.pending.push_back(Pending{g, nullptr});
      held.steps.reserve(kStepsHeld);
    } catch (const std::bad_alloc&) {
      fail_run(message::kNoMemoryForTree);
    }
    while (!work.pending.empty()) {
      const Pending next = work.pending.back();
      work.pending.pop_back();
      if (next.subtree == nullptr) {
        split_leaf(record, next.group, work, held);
        continue;
      }
      // This thread has passed every position before the subtree, whose own thread gives back
      // the subtree's positions.
      release_own(work.own, next.subtree->run_begin, 0);
      work.own = OwnPositions{next.subtree->run_end, next.subtree->run_end};
      hand_over_when_full(record, held);
      // The subtree first: its mark, within the room reserved, is recorded only with it.
      try {
        held.subtrees.push_back(next.subtree);
      } catch (const std::bad_alloc&) {
        fail_run(message::kNoMemoryForTree);
      }
      held.steps.push_back(kHandedOverMark);
    }
    release_own(work.own, run_end, 0);
  }

  /// Gives back the positions of this thread's own run up to `to` once they are `step` or more
  /// past those given back last: no thread reads the y and z lists or the extents there again.
  void release_own(OwnPositions& own, uint32_t to, uint32_t step) {
    if (to <= own.released || to - own.released < step) return;
    release_run_positions(hierarchy_, own.begin, own.released, to);
    own.released = to;
  }

  /// Takes up `leaf` in the subtree of `record`: splits it when a cut lowers the cost, records
  /// the split, hands a large back half to another thread and pushes what comes next.
  void split_leaf(SplitRecord* record, uint32_t leaf, SubtreeWork& work, HeldSteps& held) {
    release_own(work.own, hierarchy_.groups[leaf].begin, own_release_step_);
    if (ready() != nullptr) {
      ready()->take_up_leaf_in(record->lane, hierarchy_.groups[leaf].begin, kReadyStep);
      release_settled();
    }
    LeafCut cut;
    if (!choose_cut(context_.settings, hierarchy_, leaf, work.scratch, cut)) return;
    const uint32_t cut_triangles = hierarchy_.groups[leaf].triangle_count;
    check_split_writes(hierarchy_, ready(), leaf);
    const uint8_t added = is_deepening(hierarchy_, leaf) ? 2 : 1;
    const SplitHalves halves =
        split_group_concurrently(context_.mesh, hierarchy_, cut, work.scratch, work.batch);
    hand_over_when_full(record, held);
    held.steps.push_back(added);  // within the room reserved
    SplitRecord* handed = nullptr;
    if (hierarchy_.groups[halves.back].triangle_count >= least_subtree_) {
      handed = hand_to_thread(halves.back);
    }
    // The front half is the leaf this thread takes up next: room past its need is given back,
    // since other threads take room for their subtrees at the same time.
    const uint32_t front = hierarchy_.groups[halves.front].triangle_count;
    work.room_leaf = std::max(work.room_leaf, cut_triangles);
    if (handed != nullptr || work.room_leaf - front >= kLeastTrimmedTriangles) {
      trim_scratch(work.scratch, front);
      work.room_leaf = front;
    }
    try {
      work.pending.push_back(Pending{handed == nullptr ? halves.back : kNoGroup, handed});
      work.pending.push_back(Pending{halves.front, nullptr});
    } catch (const std::bad_alloc&) {
      fail_run(message::kNoMemoryForTree);
    }
  }

  /// Gives back what the y and z lists and the extents hold before the published position (see
  /// `release_positions`): every group there is final, whichever thread split it, and no thread
  /// reads those positions again. One thread at a time; the others go on.
  void release_settled() {
    std::unique_lock<std::mutex> lock(release_lock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const uint32_t settled = std::min(ready()->load(), release_end_);
    if (settled > released_ && settled - released_ >= kReleaseStep) {
      release_positions(hierarchy_, released_, settled);
      released_ = settled;
    }
  }

  /// Starts a task for the subtree of leaf `g` and returns its record; null when no room is
  /// left for it (the subtree then stays on this thread).
  SplitRecord* hand_to_thread(uint32_t g) noexcept {
    try {
      SplitRecord* record;
      {
        std::lock_guard<std::mutex> lock(progress_lock_);
        record = &records_.emplace_back();
        // The printing never nests deeper than there are records.
        printing_.reserve(records_.size());
      }
      std::lock_guard<std::mutex> lock(tasks_lock_);
      tasks_.reserve(tasks_.size() + 1);
      record->run_begin = hierarchy_.groups[g].begin;
      record->run_end = hierarchy_.groups[g].end;
      // The lane opens before the task can run; once the task exists nothing may fail.
      if (ready() != nullptr) record->lane = ready()->open_lane(hierarchy_.groups[g].begin);
      try {
        tasks_.push_back(std::make_unique<BackgroundTask>(
            executor_, [this, record, g] { optimize_subtree(record, g); }));
      } catch (...) {
        if (ready() != nullptr) ready()->close_lane(record->lane);
        throw;
      }
      return record;
    } catch (...) {
      return nullptr;
    }
  }

  /// Hands the steps held over once their reserved room is full; ends the subtree in a failure
  /// when the record cannot take them.
  void hand_over_when_full(SplitRecord* record, HeldSteps& held) {
    if (held.steps.size() < held.steps.capacity()) return;
    if (!hand_over(record, held, false, nullptr)) fail_run(message::kNoMemoryForTree);
  }

  /// Adds the steps and subtrees held to `record` and prints what has become printable. A
  /// failure to hold them ends the record in a failure at that point (false), after which the
  /// subtree must end.
  bool hand_over(SplitRecord* record, HeldSteps& held, bool done,
                 std::exception_ptr failure) noexcept {
    std::lock_guard<std::mutex> lock(progress_lock_);
    bool kept = true;
    if (!record->failure) {
      try {
        // Room for both first: a mark recorded without its subtree would send the printing to a
        // subtree that is not there.
        record->steps.reserve(record->steps.size() + held.steps.size());
        record->subtrees.reserve(record->subtrees.size() + held.subtrees.size());
        record->steps.insert(record->steps.end(), held.steps.begin(), held.steps.end());
        record->subtrees.insert(record->subtrees.end(), held.subtrees.begin(), held.subtrees.end());
      } catch (const std::bad_alloc&) {
        kept = false;
        done = true;
        failure = no_room_for_tree();
      }
    }
    held.steps.clear();
    held.subtrees.clear();
    if (done && !record->failure) {
      record->done = true;
      record->failure = failure;
    }
    print_ready();
    return kept;
  }

  /// Prints the progress lines that follow in one thread's order, up to a subtree that is not
  /// done or that failed (under the progress lock).
  void print_ready() {
    while (!printing_.empty()) {
      Printing& at = printing_.back();
      SplitRecord& record = *at.record;
      if (at.step < record.steps.size()) {
        const uint8_t step = record.steps[at.step++];
        if (step == kHandedOverMark) {
          SplitRecord* subtree = record.subtrees[at.subtree++];
          // Room for the deepest nesting is reserved when a record is made.
          printing_.push_back(Printing{subtree, 0, 0});
        } else {
          count_ += step;
          print_progress(context_.console, count_);
        }
        continue;
      }
      if (!record.done || record.failure) return;
      std::vector<uint8_t>().swap(record.steps);
      std::vector<SplitRecord*>().swap(record.subtrees);
      printing_.pop_back();
    }
  }

  const OptimizerContext& context_;
  Hierarchy& hierarchy_;
  Executor& executor_;
  const uint32_t least_subtree_;
  /// See `own_release_step`; set by `run`.
  uint32_t own_release_step_ = 0;
  std::mutex store_lock_;
  /// Under `progress_lock_`: the records (never moved), the printing's place in them and the
  /// group count printed last.
  std::mutex progress_lock_;
  std::deque<SplitRecord> records_;
  std::vector<Printing> printing_;
  uint32_t count_;
  std::mutex tasks_lock_;
  std::vector<std::unique_ptr<BackgroundTask>> tasks_;
  /// Under `release_lock_`: the positions before `released_` are given back; none at or after
  /// `release_end_` (the end of the optimized group) is.
  std::mutex release_lock_;
  uint32_t released_ = 0;
  uint32_t release_end_ = 0;
};

}  // namespace

void optimize_group(const OptimizerContext& context, Hierarchy& hierarchy, uint32_t g,
                    Executor& executor, const SubtreeSharing& sharing) {
  if (!share_optimizer_subtrees(executor.threads(), hierarchy.groups[g].triangle_count,
                                sharing.least_triangles) ||
      has_negative_zero(context.mesh)) {
    split_greedily(context, hierarchy, g);
    return;
  }
  SubtreeOptimizer(context, hierarchy, executor, sharing.least_triangles).run(g);
}
