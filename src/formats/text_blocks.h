#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel/thread_plan.h"

class Executor;

/// How the text readers share out their parsing: the executor whose threads parse blocks of
/// lines side by side (none, or one thread: the file is parsed in one pass on the calling
/// thread) and how many lines a block holds. The triangles reach the sink in file order, the
/// same either way.
struct TextParsing {
  Executor* executor = nullptr;
  size_t block_lines = kTextBlockLines;

  bool parallel() const;
};

/// The first `count` lines of [p, end) cut into blocks of `block_lines` lines: block i begins at
/// starts[i]; `stop` is just past the last of them (past its '\n', or `end` when the file ends
/// without one). `starts` is empty when fewer than `count` lines are left.
struct LineBlocks {
  std::vector<const char*> starts;
  const char* stop = nullptr;

  /// Where block `i` ends (the start of the next one, or `stop`).
  const char* end_of(size_t i) const { return i + 1 < starts.size() ? starts[i + 1] : stop; }
};

LineBlocks cut_lines(const char* p, const char* end, uint64_t count, size_t block_lines);
