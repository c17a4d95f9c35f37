/*
 * Passes parsed lines to the mesh in order and keeps the running count behind the progress dots
 * and the malformed line's number. Lines taken in singly, in batches or merely counted advance the
 * same total, so these ways can be mixed.
 */
#include "formats/list_intake.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"

void LineIntake::take(std::vector<ParsedLine>& lines) {
  // The vertex index is larger than the caches: its slots for a line a few lines ahead are
  // fetched while this one is taken in.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size() && lines[i + kAhead].count >= 9) {
      prefetch_triangle(mesh_, lines[i + kAhead].values);
    }
    take_line(lines[i]);
  }
}

void LineIntake::take_line(ParsedLine& line) {
  float* values = line.values;
  if (line.count == 9) {
    values[9] = values[10] = values[11] = 1.0f;
  } else if (line.count != 12) {
    fail_run(message::input_line_malformed(accepted_ + 1));
  }
  // A degenerate line adds no triangle but still counts, which keeps later line numbers right.
  if (!line.degenerate) add_proper_triangle(mesh_, values);
  ++accepted_;
  if (accepted_ % 100 == 0) std::fputc('.', console_);
}

void LineIntake::count_taken(size_t lines) {
  const unsigned long long dots = (accepted_ + lines) / 100 - accepted_ / 100;
  accepted_ += lines;
  for (unsigned long long i = 0; i < dots; ++i) std::fputc('.', console_);
}

void LineIntake::take_line(const LineNumbers& numbers) {
  ParsedLine line;
  std::copy(numbers.values, numbers.values + numbers.count, line.values);
  line.count = numbers.result();
  // Must precede `take_line`, which reads the mark.
  mark_degenerate(line);
  take_line(line);
}
