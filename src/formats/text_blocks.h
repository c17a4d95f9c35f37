#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"

/// How the text readers share out their parsing: the executor whose threads parse blocks of
/// lines side by side (one thread: the file is parsed in one pass on the calling thread) and how
/// many lines a block holds. The triangles reach the sink in file order, the same either way.
struct TextParsing {
  Executor& executor;
  size_t block_lines = kTextBlockLines;

  bool parallel() const;
};

/// The first `count` lines of [p, end) cut into blocks of `block_lines` lines: block i begins at
/// starts[i]; `stop` is just past the last of them (past its line end, or `end` when the file
/// ends without one). `starts` is empty when fewer than `count` lines are left.
struct LineBlocks {
  std::vector<const char*> starts;
  const char* stop = nullptr;

  /// Where block `i` ends (the start of the next one, or `stop`).
  const char* end_of(size_t i) const { return i + 1 < starts.size() ? starts[i + 1] : stop; }
};

LineBlocks cut_lines(const char* p, const char* end, uint64_t count, size_t block_lines);

/// Parses `blocks` a group at a time side by side, then hands them over in file order:
/// `parse(b, slot)` fills `slot` from block b and says whether the whole block was read;
/// `hand_over(slot)` passes a read block on. The blocks of one group are handed over on one of
/// the threads while the next group is parsed on the others (two sets of slots). Stops at the
/// first block that was not read and returns how many blocks were handed over (all of them only
/// when every one was read). A failure of `hand_over` is raised before any of the blocks after
/// it is handed over. Needs `parsing.parallel()`.
template <class Slot, class Parse, class HandOver>
size_t read_blocks_in_order(const LineBlocks& blocks, const TextParsing& parsing, Parse parse,
                            HandOver hand_over) {
  const size_t count = blocks.starts.size();
  // Two blocks a thread in each set: the blocks in flight stay the four a thread that one set
  // of twice as many held.
  const size_t group = std::min(2 * static_cast<size_t>(parsing.executor.threads()), count);
  std::vector<Slot> slots[2];
  std::vector<char> read[2];
  int waiting = 0;  // the set whose first `waiting_count` slots wait to be handed over
  size_t waiting_count = 0;
  size_t next = 0;
  bool stopped = false;
  const auto hand_over_waiting = [&] {
    for (size_t i = 0; i < waiting_count && !stopped; ++i) {
      if (!read[waiting][i]) {
        stopped = true;
      } else {
        hand_over(static_cast<const Slot&>(slots[waiting][i]));
        ++next;
      }
    }
    waiting_count = 0;
  };
  for (size_t parsed = 0; parsed < count;) {
    const size_t taken = std::min(group, count - parsed);
    const int filled = 1 - waiting;
    if (slots[filled].size() < taken) slots[filled].resize(taken);
    read[filled].assign(taken, 0);
    // Task 0 hands the group before over: its failure comes before anything of this group.
    parsing.executor.run(1 + taken, [&](size_t i) {
      if (i == 0) {
        hand_over_waiting();
      } else {
        read[filled][i - 1] = parse(parsed + i - 1, slots[filled][i - 1]);
      }
    });
    if (stopped) return next;
    waiting = filled;
    waiting_count = taken;
    parsed += taken;
  }
  hand_over_waiting();
  return next;
}
