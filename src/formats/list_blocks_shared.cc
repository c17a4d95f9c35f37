#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "base/failure.h"
#include "formats/list_blocks.h"
#include "formats/list_shared_intake.h"
#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/triangle.h"
#include "mesh/triangle_intake.h"
#include "mesh/vertex_table.h"
#include "parallel/executor.h"

// The shared intake's steps over the slices of its blocks (list_shared_intake.h), one batch a
// block: step 1 of this block, 2 of the block before, 3 of the one before that, 4 of the one
// before that. No task of a batch waits for another.

size_t BlockLines::parse_and_take_shared(size_t count, bool any_cr,
                                         const std::function<void()>& beside) {
  const Parsing parsing{free_set(), count, any_cr, beside ? &beside : nullptr};
  std::vector<Slice>& parsed = sets_[parsing.set];
  if (parsed.size() < count) parsed.resize(count);
  run_steps(parsing);
  size_t lines = 0;
  for (size_t i = 0; i < count; ++i) lines += parsed[i].lines.size();
  admit_parsed(parsing.set, count);
  return lines;
}

int BlockLines::free_set() const {
  int set = 0;
  while (set == to_count_.set || set == to_number_.set || set == to_write_.set) ++set;
  return set;
}

void BlockLines::run_steps(const Parsing& parsing) {
  open_numbering();
  // The lookups and the counts run beside the numbering, whose room is made: nothing that they
  // read moves, and they see its news either not yet or in full.
  const MeshLookup lookup = lookup_of(mesh_);
  bool offer = parsing.set >= 0;
  if (offer) {
    try {
      reset_first_occurrences(news_[parsing.set].corners, 0, parsing.count);
      reset_first_occurrences(news_[parsing.set].colors, 0, parsing.count);
    } catch (const std::bad_alloc&) {
      offer = false;
    }
  }
  // Where the news of the blocks being numbered and counted may have come in since they were
  // looked up: the blocks before them, when taken in by these steps too.
  const BlockNews* before_numbered = to_write_.set >= 0 ? &news_[to_write_.set] : nullptr;
  BlocksBefore before_counted;
  if (to_number_.set >= 0) before_counted.last = &news_[to_number_.set];
  if (to_write_.set >= 0) before_counted.second = &news_[to_write_.set];
  if (to_count_.look_again) before_counted.tables = &lookup;
  const size_t writing = to_write_.set >= 0 ? 1 : 0;
  const size_t numbering = writing + (to_number_.set >= 0 ? to_number_.count : 0);
  const size_t counting = numbering + (to_count_.set >= 0 ? to_count_.count : 0);
  const size_t reading = counting + (parsing.beside != nullptr ? 1 : 0);
  const size_t slices = reading + (parsing.set >= 0 ? parsing.count : 0);
  executor_.run(slices, [&](size_t i) {
    if (i < writing) {
      write_waiting_triangles();
    } else if (i < numbering) {
      number_first_news(news_[to_number_.set], before_numbered,
                        sets_[to_number_.set][i - writing].intake, mesh_);
    } else if (i < counting) {
      count_first_news(news_[to_count_.set], static_cast<uint32_t>(i - numbering), before_counted,
                       sets_[to_count_.set][i - numbering].intake);
    } else if (i < reading) {
      (*parsing.beside)();
    } else {
      parse_and_gather(i - reading, parsing.any_cr, lookup, offer, news_[parsing.set],
                       sets_[parsing.set][i - reading]);
    }
  });
  close_numbering();
  admit_counted();
}

void BlockLines::drain() {
  while (to_count_.set >= 0 || to_number_.set >= 0 || to_write_.set >= 0) run_steps(Parsing{});
  // Whatever comes next is looked up in tables that hold everything before it.
  taken_line_by_line_ = false;
}

void BlockLines::parse_and_gather(size_t number, bool any_cr, const MeshLookup& lookup, bool offer,
                                  BlockNews& news, Slice& slice) {
  parse_slice(number, any_cr, slice);
  slice.gathered = false;
  slice.offered = false;
  if (slice.out_of_memory) return;
  try {
    // A copy of its own, on this thread's stack: nothing that another thread writes shares its
    // cache line.
    const MeshLookup own = lookup;
    gather_news(own, slice.lines, slice.intake);
    slice.gathered = true;
  } catch (const std::bad_alloc&) {
    return;
  }
  // A slice with a malformed line ends the run there: its news are never numbered.
  if (offer && slice.intake.whole) {
    slice.offered = offer_news(news, static_cast<uint32_t>(number), slice.intake);
  }
}

void BlockLines::admit_parsed(int set, size_t count) {
  std::vector<Slice>& slices = sets_[set];
  bool taken = true;
  bool offered = true;
  for (size_t i = 0; i < count; ++i) {
    const Slice& slice = slices[i];
    taken = taken && !slice.out_of_memory && slice.gathered && slice.intake.whole;
    offered = offered && slice.offered;
  }
  if (taken && (offered || offer_again(slices, news_[set], count))) {
    to_count_ = Stage{set, count};
    to_count_.look_again = taken_line_by_line_;
    taken_line_by_line_ = false;
    return;
  }
  drain();
  take_line_by_line(set, count);
}

void BlockLines::take_line_by_line(int set, size_t count) {
  // Line by line, the block reaches the failure that it holds, or is taken in whole.
  for (size_t i = 0; i < count; ++i) {
    Slice& slice = sets_[set][i];
    if (slice.out_of_memory) fail_run(message::kNoMemoryForInputBuffer);
    intake_.take(slice.lines);
  }
}

bool BlockLines::offer_again(std::vector<Slice>& set, BlockNews& news, size_t count) {
  size_t corners = 0;
  size_t colors = 0;
  for (size_t i = 0; i < count; ++i) {
    corners += set[i].intake.corners.values.size();
    colors += set[i].intake.colors.values.size();
  }
  try {
    reset_first_occurrences(news.corners, corners, count);
    reset_first_occurrences(news.colors, colors, count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  executor_.run(count, [&](size_t i) {
    set[i].offered = offer_news(news, static_cast<uint32_t>(i), set[i].intake);
  });
  for (size_t i = 0; i < count; ++i) {
    if (!set[i].offered) return false;
  }
  return true;
}

void BlockLines::admit_counted() {
  if (to_count_.set < 0) return;
  if (make_room()) {
    to_number_ = to_count_;
    to_count_ = Stage{};
    return;
  }
  const Stage counted = to_count_;
  to_count_ = Stage{};
  write_waiting_triangles();
  take_line_by_line(counted.set, counted.count);
  // The block parsed meanwhile was looked up before these lines came in.
  taken_line_by_line_ = true;
}

bool BlockLines::make_room() {
  std::vector<Slice>& set = sets_[to_count_.set];
  // The triangles that wait are not appended yet; the lines taken in one by one (a long line,
  // a block taken in line by line) come only once nothing waits.
  size_t triangles = to_write_.set >= 0 ? to_write_.triangles_after : mesh_.triangles.size();
  uint64_t vertices = mesh_.vertices.count();
  uint64_t colors = mesh_.palette.count();
  for (size_t i = 0; i < to_count_.count; ++i) {
    SliceIntake& slice = set[i].intake;
    slice.first_triangle = triangles;
    slice.corners.first_number = static_cast<uint32_t>(vertices);
    slice.colors.first_number = static_cast<uint32_t>(colors);
    triangles += slice.triangles;
    vertices += slice.corners.first_count;
    colors += slice.colors.first_count;
    // Past a limit the numbers would wrap: the line that reaches it is found line by line.
    if (triangles > kMaxTriangles || vertices > mesh_.vertices.limit ||
        colors > mesh_.palette.limit) {
      return false;
    }
  }
  const uint32_t new_vertices = static_cast<uint32_t>(vertices - mesh_.vertices.count());
  const uint32_t new_colors = static_cast<uint32_t>(colors - mesh_.palette.count());
  try {
    make_room_for_vertices(mesh_.vertices, mesh_.vertex_hash, new_vertices);
    make_room_for_colors(mesh_.palette, new_colors);
    if (triangles > mesh_.triangles.capacity()) {
      // At least doubled, as the array would grow one triangle at a time.
      mesh_.triangles.reserve(std::max(triangles, 2 * mesh_.triangles.capacity()));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  to_count_.triangles_after = triangles;
  to_count_.new_vertices = new_vertices;
  to_count_.new_colors = new_colors;
  return true;
}

void BlockLines::open_numbering() {
  if (to_number_.set < 0) return;
  open_vertex_entries(mesh_.vertices, to_number_.new_vertices);
  open_color_entries(mesh_.palette, to_number_.new_colors);
}

void BlockLines::close_numbering() {
  if (to_number_.set < 0) return;
  keep_vertex_entries(mesh_.vertices, mesh_.vertices.count());
  keep_color_entries(mesh_.palette, mesh_.palette.count());
  size_t lines = 0;
  for (size_t i = 0; i < to_number_.count; ++i) lines += sets_[to_number_.set][i].lines.size();
  intake_.count_taken(lines);
  to_write_ = to_number_;
  to_number_ = Stage{};
}

void BlockLines::write_waiting_triangles() {
  if (to_write_.set < 0) return;
  // Within the room made: nothing moves, nothing is thrown.
  mesh_.triangles.resize(to_write_.triangles_after);
  for (size_t i = 0; i < to_write_.count; ++i) {
    const Slice& slice = sets_[to_write_.set][i];
    write_triangles(news_[to_write_.set], slice.lines, slice.intake, mesh_);
  }
  to_write_ = Stage{};
}
