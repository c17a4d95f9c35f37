#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <thread>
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

// The shared intake's steps over a block's slices: see list_shared_intake.h.

void BlockLines::parse_and_take_shared(size_t count, bool any_cr,
                                       const std::function<void()>& beside) {
  std::vector<Slice>& parsed = sets_[1 - waiting_];
  BlockNews& news = news_[1 - waiting_];
  // Nothing changes the tables in this batch: the block before has its tables in, and only its
  // triangles, which no lookup reads, are written beside the parsing.
  const MeshLookup lookup = lookup_of(mesh_);
  bool offer = true;
  try {
    reset_first_occurrences(news.corners, 0, count);
    reset_first_occurrences(news.colors, 0, count);
  } catch (const std::bad_alloc&) {
    offer = false;
  }
  // The triangles that wait come first, then the reading beside, then the slices.
  const size_t waiting = waiting_count_ > 0 ? 1 : 0;
  const size_t first_slice = waiting + (beside ? 1 : 0);
  executor_.run(first_slice + count, [&](size_t i) {
    if (i < waiting) {
      write_waiting_triangles();
    } else if (i < first_slice) {
      beside();
    } else {
      parse_and_gather(i - first_slice, any_cr, lookup, offer, news, parsed[i - first_slice]);
    }
  });
  waiting_ = 1 - waiting_;
  if (take_tables(parsed, news, count)) {
    waiting_count_ = count;
    return;
  }
  // Line by line, the block reaches the failure that it holds, or is taken in whole.
  for (size_t i = 0; i < count; ++i) {
    Slice& slice = parsed[i];
    if (slice.out_of_memory) fail_run(message::kNoMemoryForInputBuffer);
    intake_.take(slice.lines);
  }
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

bool BlockLines::take_tables(std::vector<Slice>& set, BlockNews& news, size_t count) {
  bool offered = true;
  for (size_t i = 0; i < count; ++i) {
    const Slice& slice = set[i];
    if (slice.out_of_memory || !slice.gathered || !slice.intake.whole) return false;
    offered = offered && slice.offered;
  }
  if (!offered && !offer_again(set, news, count)) return false;
  if (!make_room(set, count)) return false;
  const uint64_t block = ++blocks_numbered_;
  executor_.run(count, [&](size_t i) { count_and_number(set, news, i, block); });
  const SliceIntake& last = set[count - 1].intake;
  keep_vertex_entries(mesh_.vertices, last.corners.first_number + last.corners.first_count);
  keep_color_entries(mesh_.palette, last.colors.first_number + last.colors.first_count);
  size_t lines = 0;
  for (size_t i = 0; i < count; ++i) lines += set[i].lines.size();
  intake_.count_taken(lines);
  return true;
}

void BlockLines::count_and_number(std::vector<Slice>& set, BlockNews& news, size_t i,
                                  uint64_t block) {
  SliceIntake& slice = set[i].intake;
  count_first_news(news, static_cast<uint32_t>(i), slice);
  if (i == 0) {
    slice.corners.first_number = first_vertex_;
    slice.colors.first_number = first_color_;
  } else {
    // Slice i - 1 has started (tasks start in index order) and waits for nothing after it.
    const SliceIntake& before = set[i - 1].intake;
    while (__atomic_load_n(&before.numbered, __ATOMIC_ACQUIRE) != block) std::this_thread::yield();
    slice.corners.first_number = before.corners.first_number + before.corners.first_count;
    slice.colors.first_number = before.colors.first_number + before.colors.first_count;
  }
  __atomic_store_n(&slice.numbered, block, __ATOMIC_RELEASE);
  number_first_news(news, static_cast<uint32_t>(i), slice, mesh_);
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
  return true;
}

bool BlockLines::make_room(std::vector<Slice>& set, size_t count) {
  size_t triangles = mesh_.triangles.size();
  uint64_t vertices = mesh_.vertices.count();
  uint64_t colors = mesh_.palette.count();
  for (size_t i = 0; i < count; ++i) {
    SliceIntake& slice = set[i].intake;
    slice.first_triangle = triangles;
    triangles += slice.triangles;
    vertices += slice.corners.values.size();
    colors += slice.colors.values.size();
  }
  // Past a limit the numbers would wrap: the line that reaches it is found line by line.
  if (triangles > kMaxTriangles || vertices > mesh_.vertices.limit ||
      colors > mesh_.palette.limit) {
    return false;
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
  first_vertex_ = mesh_.vertices.count();
  first_color_ = mesh_.palette.count();
  open_vertex_entries(mesh_.vertices, new_vertices);
  open_color_entries(mesh_.palette, new_colors);
  triangles_after_ = triangles;
  return true;
}

void BlockLines::write_waiting_triangles() {
  if (waiting_count_ == 0) return;
  // Within the room made: nothing moves, nothing is thrown.
  mesh_.triangles.resize(triangles_after_);
  for (size_t i = 0; i < waiting_count_; ++i) {
    const Slice& slice = sets_[waiting_][i];
    write_triangles(news_[waiting_], slice.lines, slice.intake, mesh_);
  }
  waiting_count_ = 0;
}
