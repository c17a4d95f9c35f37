/*
 * Cuts blocks of whole lines into slices, parses them on the executor and hands their lines to the
 * intake in file order. Without lookups, two sets of slices alternate: one is parsed while the
 * other, left by the call before, is taken in. The last block therefore stays waiting until
 * `flush`. With the shared intake, the cut slices go to `parse_and_take_shared` and a flush
 * becomes a `drain`.
 */
#include "formats/list_blocks.h"

#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "base/failure.h"
#include "formats/list_shared_intake.h"
#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/triangle.h"
#include "mesh/triangle_intake.h"
#include "mesh/vertex_table.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"

SlicePlan plan_slices(unsigned threads, int64_t input_bytes, const ListSlicing& slicing,
                      size_t one_slice_bytes) {
  SlicePlan plan;
  plan.slices = slicing.slices != 0 ? slicing.slices : parsing_slices(threads, input_bytes);
  const bool shared = plan.slices > 1;
  // A single slice clears the lookup even when it was asked for.
  plan.look_up = shared && slicing.look_up.value_or(look_up_beside_intake(threads, input_bytes));
  size_t slice_bytes = slicing.slice_bytes;
  if (slice_bytes == 0) {
    slice_bytes =
        plan.look_up ? shared_intake_slice_bytes(input_bytes, plan.slices) : kParsingSliceBytes;
  }
  // Several slices read larger blocks, parsed while the block before is taken in.
  plan.block_bytes = shared ? plan.slices * slice_bytes : one_slice_bytes;
  return plan;
}

BlockLines::BlockLines(LineIntake& intake, Mesh& mesh, Executor& executor, const SlicePlan& plan)
    : intake_(intake),
      mesh_(mesh),
      executor_(executor),
      slices_(plan.slices),
      shared_(plan.slices > 1),
      shared_intake_(plan.slices > 1 && plan.look_up) {}

size_t BlockLines::parse_and_take(const char* begin, const char* end, bool any_cr,
                                  const std::function<void()>& beside) {
  if (!shared_) {
    parse_lines(begin, end, any_cr, lines_);
    return lines_.size();
  }
  cut_slices(begin, end, any_cr);
  const size_t count = starts_.size() - 1;
  if (shared_intake_) return parse_and_take_shared(count, any_cr, beside);
  std::vector<Slice>& parsed = sets_[1 - waiting_];
  // Slices past `count` may still hold an older, larger block, so the count is kept beside the
  // set.
  if (parsed.size() < count) parsed.resize(count);
  // Task 0 takes in first: a failure of the lines that waited comes before any of this block.
  const size_t first_slice = beside ? 2 : 1;
  // With `beside` and 4 slices there are 6 tasks: 0 flushes, 1 runs `beside`, 2 to 5 parse slices
  // 0 to 3. The flush reads the waiting set while the parsers write the other.
  executor_.run(first_slice + count, [&](size_t i) {
    if (i == 0) {
      flush();
    } else if (i < first_slice) {
      beside();
    } else {
      parse_slice(i - first_slice, any_cr, parsed[i - first_slice]);
    }
  });
  // Swapped after the run, because the flush in task 0 reads `waiting_`.
  waiting_ = 1 - waiting_;
  waiting_count_ = count;
  size_t lines = 0;
  for (size_t i = 0; i < count; ++i) lines += parsed[i].lines.size();
  return lines;
}

void BlockLines::parse_slice(size_t number, bool any_cr, Slice& slice) {
  try {
    parse_lines(starts_[number], starts_[number + 1], any_cr, slice.lines);
    slice.out_of_memory = false;
  } catch (const std::bad_alloc&) {
    // Raised when the slice's turn to be taken in comes.
    slice.lines.clear();
    slice.out_of_memory = true;
  }
}

void BlockLines::flush() {
  if (!shared_) return;
  if (shared_intake_) {
    drain();
    return;
  }
  const size_t count = waiting_count_;
  waiting_count_ = 0;
  for (size_t i = 0; i < count; ++i) {
    Slice& slice = sets_[waiting_][i];
    // The slices before this one are in by now, so a malformed line among them is reported first.
    if (slice.out_of_memory) fail_run(message::kNoMemoryForInputBuffer);
    intake_.take(slice.lines);
  }
}

void BlockLines::cut_slices(const char* begin, const char* end, bool any_cr) {
  starts_.assign(1, begin);
  const size_t bytes = static_cast<size_t>(end - begin);
  for (size_t i = 1; i < slices_; ++i) {
    // For "ab\ncd\nef\n" in 3 slices, the target 3 moves on to 6, and the target 6 reaches the
    // end: two slices, starting at 0 and 6.
    const char* from = begin + bytes * i / slices_;
    // A long line has carried the last start past this target; searching from here could find that
    // start again and cut an empty slice.
    if (from < starts_.back()) continue;
    const char* stop = find_line_end(from, end, any_cr);
    if (stop == end) break;
    const char* next = after_line_end(stop, end);
    if (next == end) break;
    starts_.push_back(next);
  }
  starts_.push_back(end);
}
