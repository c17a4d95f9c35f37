#include "formats/list_blocks.h"

#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"
#include "mesh/vector_index.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"

SlicePlan plan_slices(unsigned threads, int64_t input_bytes, const ListSlicing& slicing,
                      size_t one_slice_bytes) {
  SlicePlan plan;
  plan.slices = slicing.slices != 0 ? slicing.slices : parsing_slices(threads, input_bytes);
  const bool shared = plan.slices > 1;
  // Several slices read larger blocks, parsed while the block before is taken in.
  plan.block_bytes = shared ? plan.slices * slicing.slice_bytes : one_slice_bytes;
  plan.look_up = shared && slicing.look_up.value_or(look_up_beside_intake(threads, input_bytes));
  return plan;
}

size_t BlockLines::parse_and_take(const char* begin, const char* end, bool any_cr,
                                  const std::function<void()>& beside) {
  if (!shared_) {
    parse_lines(begin, end, any_cr, lines_);
    return lines_.size();
  }
  cut_slices(begin, end, any_cr);
  const size_t count = starts_.size() - 1;
  std::vector<Slice>& parsed = sets_[1 - waiting_];
  if (parsed.size() < count) parsed.resize(count);
  MeshLookup lookup{};
  const bool look_up = prepare_lookup(lookup);
  // Task 0 takes in first: a failure of the lines that waited comes before any of this block.
  const size_t first_slice = beside ? 2 : 1;
  executor_.run(first_slice + count, [&](size_t i) {
    if (i == 0) {
      flush();
    } else if (i < first_slice) {
      beside();
    } else {
      parse_slice(i - first_slice, any_cr, look_up, lookup, parsed[i - first_slice]);
    }
  });
  waiting_ = 1 - waiting_;
  waiting_count_ = count;
  size_t lines = 0;
  for (size_t i = 0; i < count; ++i) lines += parsed[i].lines.size();
  return lines;
}

bool BlockLines::prepare_lookup(MeshLookup& lookup) {
  // The lines that wait are looked up already; this block's are looked up as soon as they are
  // parsed, while those are taken in, when the tables have room for them all.
  if (!look_up_) return false;
  try {
    make_room_for_triangles(mesh_, waiting_lines());
    lookup = lookup_of(mesh_);
  } catch (const std::bad_alloc&) {
    // Taken in without the lookups ahead, the lines reach the same failure.
    return false;
  }
  return true;
}

void BlockLines::parse_slice(size_t number, bool any_cr, bool look_up, const MeshLookup& lookup,
                             Slice& slice) {
  try {
    parse_lines(starts_[number], starts_[number + 1], any_cr, slice.lines);
    slice.out_of_memory = false;
  } catch (const std::bad_alloc&) {
    // Raised when the slice's turn to be taken in comes.
    slice.lines.clear();
    slice.out_of_memory = true;
  }
  if (!look_up) return;
  try {
    // A copy of its own, on this thread's stack: nothing that another thread writes shares its
    // cache line.
    const MeshLookup own = lookup;
    slice.seen = own;
    look_up_lines(own, slice.lines, slice.corners);
  } catch (const std::bad_alloc&) {
    // Taken in as if nothing had been looked up.
    for (ParsedLine& line : slice.lines) line.looked_up = false;
  }
}

size_t BlockLines::waiting_lines() const {
  size_t lines = 0;
  for (size_t i = 0; i < waiting_count_; ++i) lines += sets_[waiting_][i].lines.size();
  return lines;
}

void BlockLines::flush() {
  if (!shared_) return;
  const size_t count = waiting_count_;
  waiting_count_ = 0;
  for (size_t i = 0; i < count; ++i) {
    Slice& slice = sets_[waiting_][i];
    if (slice.out_of_memory) fail_run(message::kNoMemoryForInputBuffer);
    intake_.take(slice.lines, slice.seen);
  }
}

void BlockLines::cut_slices(const char* begin, const char* end, bool any_cr) {
  starts_.assign(1, begin);
  const size_t bytes = static_cast<size_t>(end - begin);
  for (size_t i = 1; i < slices_; ++i) {
    const char* from = begin + bytes * i / slices_;
    if (from < starts_.back()) continue;
    const char* stop = find_line_end(from, end, any_cr);
    if (stop == end) break;
    const char* next = after_line_end(stop, end);
    if (next == end) break;
    starts_.push_back(next);
  }
  starts_.push_back(end);
}

void BlockLines::look_up_lines(const MeshLookup& lookup, std::vector<ParsedLine>& lines,
                               SliceCorners& corners) {
  corners.positions.clear();
  corners.first.clear();
  size_t slots = 64;
  while (slots < 3 * lines.size()) slots *= 2;
  reset_vector_index(corners.index, slots);
  // The index's slots are fetched some lines ahead, and the entries that they name half as
  // far ahead, once the slots have come in.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size() && holds_proper_triangle(lines[i + kAhead])) {
      ParsedLine& ahead = lines[i + kAhead];
      if (ahead.count == 9) ahead.values[9] = ahead.values[10] = ahead.values[11] = 1.0f;
      prefetch_lookup(lookup, ahead.values);
    }
    if (i + kAhead / 2 < lines.size() && holds_proper_triangle(lines[i + kAhead / 2])) {
      prefetch_lookup_entries(lookup, lines[i + kAhead / 2].values);
    }
    ParsedLine& line = lines[i];
    if (!holds_proper_triangle(line)) continue;
    float* v = line.values;
    if (line.count == 9) v[9] = v[10] = v[11] = 1.0f;
    look_up_triangle(lookup, v, line.known);
    line.looked_up = true;
    line.linked = 0;
    for (int k = 0; k < 3; ++k) {
      if (line.known.vertex[k] != kNotFound) continue;
      size_t slot = 0;
      const int64_t seen =
          find_vector(corners.index, corners.positions, v[3 * k], v[3 * k + 1], v[3 * k + 2], slot);
      if (seen >= 0) {
        line.linked |= static_cast<uint8_t>(1u << k);
        line.known.vertex_slot[k] = corners.first[static_cast<size_t>(seen)];
      } else {
        corners.positions.push_back(Vector{v[3 * k], v[3 * k + 1], v[3 * k + 2]});
        corners.first.push_back(static_cast<uint32_t>(3 * i + static_cast<size_t>(k)));
        insert_last_vector(corners.index, corners.positions, slot);
      }
    }
  }
}
