#include "formats/list_intake.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"

void LineIntake::take(std::vector<ParsedLine>& lines, const MeshLookup& seen) {
  // The vertex index is larger than the caches: its slots for a line a few lines ahead are
  // fetched while this one is taken in (for a line looked up ahead, only those still to be
  // looked for).
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size() && lines[i + kAhead].count >= 9) {
      const ParsedLine& ahead = lines[i + kAhead];
      if (ahead.looked_up) {
        prefetch_unknown(mesh_, ahead.values, ahead.known, seen, ahead.linked);
      } else {
        prefetch_triangle(mesh_, ahead.values);
      }
    }
    ParsedLine& line = lines[i];
    if (line.looked_up) {
      for (int k = 0; k < 3; ++k) {
        if ((line.linked & (1u << k)) == 0) continue;
        const uint32_t e = line.known.vertex_slot[k];
        line.known.vertex[k] = lines[e / 3].known.vertex[e % 3];
      }
    }
    take_line(line, seen);
  }
}

void LineIntake::take_line(ParsedLine& line, const MeshLookup& seen) {
  float* values = line.values;
  if (line.count == 9) {
    values[9] = values[10] = values[11] = 1.0f;
  } else if (line.count != 12) {
    fail_run(message::input_line_malformed(accepted_ + 1));
  }
  if (line.looked_up) {
    // Its indices, for the lines after it that share its corners.
    const Triangle& t = add_looked_up_triangle(mesh_, values, line.known, seen);
    std::copy(t.vertex, t.vertex + 3, line.known.vertex);
  } else if (!line.degenerate) {
    add_proper_triangle(mesh_, values);
  }
  ++accepted_;
  if (accepted_ % 100 == 0) std::fputc('.', console_);
}

void LineIntake::take_line(const LineNumbers& numbers) {
  ParsedLine line;
  std::copy(numbers.values, numbers.values + numbers.count, line.values);
  line.count = numbers.result();
  mark_degenerate(line);
  take_line(line);
}
