#include "writer/formatting_ring.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "writer/object_text.h"
#include "writer/piece_walk.h"
#include "writer/scene_body.h"
#include "writer/scene_source.h"
#include "writer/scene_text.h"

namespace {

/// One range of the walk on its way to the file.
struct Slot {
  std::vector<Piece> pieces;
  std::unique_ptr<SceneText> text;
  uint32_t objects = 0;
  bool formatted = false;
};

/// The ranges in flight, numbered in the walk's order; range n lives in slot n % slots.size().
class FormattingRing {
 public:
  FormattingRing(const RestOfBody& rest, size_t slots, uint32_t range_objects)
      : rest_(rest), slots_(slots), range_objects_(range_objects) {
    for (Slot& slot : slots_) slot.text = std::make_unique<SceneText>(nullptr, 256 << 10);
  }

  /// One thread's share: takes ranges, formats them and writes what is ready, until the walk
  /// ends or a thread fails.
  void work(FormatScratch& scratch) {
    size_t range = 0;
    while (take(range)) {
      Slot& slot = slots_[range % slots_.size()];
      try {
        format_pieces(rest_.conv, rest_.tables, *slot.text, slot.pieces.data(),
                      slot.pieces.data() + slot.pieces.size(), nullptr, scratch, slot.objects);
      } catch (...) {
        stop();
        throw;
      }
      hand_in(range);
    }
  }

 private:
  /// Waits for a free slot and fills it with the walk's next range; false when there is none.
  bool take(size_t& range) {
    std::unique_lock<std::mutex> hold(lock_);
    slot_free_.wait(hold, [&] { return ended_ || next_ - written_ < slots_.size(); });
    if (ended_) return false;
    Slot& slot = slots_[next_ % slots_.size()];
    slot.pieces.clear();
    slot.objects = 0;
    rest_.walk.next(slot.pieces, range_objects_);
    if (slot.pieces.empty()) {
      ended_ = true;
      slot_free_.notify_all();
      return false;
    }
    range = next_++;
    return true;
  }

  /// Marks `range` formatted and, unless another thread is at it, writes every formatted range
  /// that follows the ones written, in order.
  void hand_in(size_t range) {
    std::unique_lock<std::mutex> hold(lock_);
    slots_[range % slots_.size()].formatted = true;
    if (writing_) return;  // the thread writing finds this one too
    writing_ = true;
    while (!failed_ && written_ < next_ && slots_[written_ % slots_.size()].formatted) {
      Slot& slot = slots_[written_ % slots_.size()];
      hold.unlock();
      try {
        const uint32_t before = rest_.objects_written;
        rest_.text.append(*slot.text);
        rest_.objects_written += slot.objects;
        print_dots(rest_.conv.console, before, rest_.objects_written);
      } catch (...) {
        hold.lock();
        writing_ = false;
        stop_held();
        throw;
      }
      hold.lock();
      slot.formatted = false;
      ++written_;
      // One slot is free: one waiting thread can take it.
      slot_free_.notify_one();
    }
    writing_ = false;
  }

  /// Ends every thread's share after a failure.
  void stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stop_held();
  }
  /// `stop` with `lock_` held.
  void stop_held() {
    failed_ = true;
    ended_ = true;
    slot_free_.notify_all();
  }

  const RestOfBody& rest_;
  std::vector<Slot> slots_;
  const uint32_t range_objects_;
  std::mutex lock_;
  std::condition_variable slot_free_;
  /// The next range to take and the ranges written, under `lock_`.
  size_t next_ = 0;
  size_t written_ = 0;
  /// A thread is writing ranges; the walk has ended or a thread failed; a thread failed.
  bool writing_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace

void write_rest_shared(const RestOfBody& rest, Executor& executor, uint32_t range_objects) {
  const unsigned threads = executor.threads();
  if (threads < 2) {
    write_windows(rest.conv, rest.tables, rest.walk, rest.text, nullptr, rest.objects_written);
    return;
  }
  if (range_objects == 0) {
    range_objects = formatting_range_objects(threads, rest.conv.mesh.triangles.size(),
                                             window_objects(rest.conv));
  }
  FormattingRing ring(rest, formatting_ring_slots(threads), range_objects);
  // A thread's cache of normal texts need hold little more than the distinct sums of one range,
  // about half its objects on a closed mesh: two slots an object, from 512 to the 4,096 of one
  // thread formatting a window at a time.
  std::vector<FormatScratch> scratch(threads);
  const size_t normal_slots =
      std::clamp<size_t>(std::bit_ceil(2 * size_t{range_objects}), 512, 4096);
  for (FormatScratch& s : scratch) s.normal_slots = normal_slots;
  executor.run(threads, [&](size_t j) { ring.work(scratch[j]); });
}
