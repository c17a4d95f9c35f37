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
/// `hand_over(slot)` passes a read block on. Stops at the first block that was not read and
/// returns how many blocks were handed over (all of them only when every one was read). Needs
/// `parsing.parallel()`.
template <class Slot, class Parse, class HandOver>
size_t read_blocks_in_order(const LineBlocks& blocks, const TextParsing& parsing, Parse parse,
                            HandOver hand_over) {
  const size_t group = 4 * static_cast<size_t>(parsing.executor.threads());
  std::vector<Slot> slots(std::min(group, blocks.starts.size()));
  std::vector<char> read(slots.size());
  size_t next = 0;
  while (next < blocks.starts.size()) {
    const size_t taken = std::min(group, blocks.starts.size() - next);
    parsing.executor.run(taken, [&](size_t i) { read[i] = parse(next + i, slots[i]); });
    for (size_t i = 0; i < taken; ++i) {
      if (!read[i]) return next;
      hand_over(static_cast<const Slot&>(slots[i]));
      ++next;
    }
  }
  return next;
}
