/*
 * Decides whether text is parsed in blocks, and finds the block starts in one walk over the lines.
 */
#include "formats/text_blocks.h"

#include <cstring>

#include "formats/text_scan.h"
#include "parallel/executor.h"

bool TextParsing::parallel() const {
  // A zero `block_lines` must not reach the modulo in cut_lines.
  return parse_text_in_blocks(executor.threads()) && block_lines > 0;
}

LineBlocks cut_lines(const char* p, const char* end, uint64_t count, size_t block_lines) {
  LineBlocks blocks;
  for (uint64_t line = 0; line < count; ++line) {
    if (p >= end) {
      blocks.starts.clear();
      return blocks;
    }
    if (line % block_lines == 0) blocks.starts.push_back(p);
    p = after_line_end(line_end(p, end), end);
  }
  blocks.stop = p;
  return blocks;
}
