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

// The shared intake's steps over a block's slices (list_shared_intake.h), one batch a block: the
// triangles of the block two before are written, the block before is counted and numbered, and
// this one is parsed, looked up and offered.

size_t BlockLines::parse_and_take_shared(size_t count, bool any_cr,
                                         const std::function<void()>& beside) {
  const int set = free_set();
  std::vector<Slice>& parsed = sets_[set];
  if (parsed.size() < count) parsed.resize(count);
  BlockNews& news = news_[set];
  open_numbering();
  // The lookups run beside the numbering of the block before, whose room is made: nothing that
  // they read moves, and they see its news either not yet or in full.
  const MeshLookup lookup = lookup_of(mesh_);
  bool offer = true;
  try {
    reset_first_occurrences(news.corners, 0, count);
    reset_first_occurrences(news.colors, 0, count);
  } catch (const std::bad_alloc&) {
    offer = false;
  }
  const uint64_t block = blocks_numbered_ + 1;
  // The counts of the block before come first, so that its numbering, later in the batch, finds
  // them done or under way; then the triangles that wait, the numbering, the reading beside and
  // the slices.
  const size_t numbered = to_number_.set >= 0 ? to_number_.count : 0;
  const size_t writing = numbered + (to_write_.set >= 0 ? 1 : 0);
  const size_t numbering = writing + numbered;
  const size_t first_slice = numbering + (beside ? 1 : 0);
  executor_.run(first_slice + count, [&](size_t i) {
    if (i < numbered) {
      count_news(i, lookup, block);
    } else if (i < writing) {
      write_waiting_triangles();
    } else if (i < numbering) {
      number_news(i - writing, block);
    } else if (i < first_slice) {
      beside();
    } else {
      parse_and_gather(i - first_slice, any_cr, lookup, offer, news, parsed[i - first_slice]);
    }
  });
  close_numbering();
  size_t lines = 0;
  for (size_t i = 0; i < count; ++i) lines += parsed[i].lines.size();
  if (admit(set, count)) return lines;
  // Line by line, the block reaches the failure that it holds, or is taken in whole.
  write_waiting_triangles();
  for (size_t i = 0; i < count; ++i) {
    Slice& slice = parsed[i];
    if (slice.out_of_memory) fail_run(message::kNoMemoryForInputBuffer);
    intake_.take(slice.lines);
  }
  return lines;
}

int BlockLines::free_set() const {
  int set = 0;
  while (set == to_number_.set || set == to_write_.set) ++set;
  return set;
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

bool BlockLines::admit(int set, size_t count) {
  std::vector<Slice>& slices = sets_[set];
  bool offered = true;
  for (size_t i = 0; i < count; ++i) {
    const Slice& slice = slices[i];
    if (slice.out_of_memory || !slice.gathered || !slice.intake.whole) return false;
    offered = offered && slice.offered;
  }
  if (!offered && !offer_again(slices, news_[set], count)) return false;
  if (!make_room(slices, count)) return false;
  to_number_.set = set;
  to_number_.count = count;
  return true;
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

bool BlockLines::make_room(std::vector<Slice>& set, size_t count) {
  // The triangles that wait are not appended yet; the lines taken in one by one (a long line,
  // a block taken in line by line) come only once nothing waits.
  size_t triangles = to_write_.set >= 0 ? to_write_.triangles_after : mesh_.triangles.size();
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
  to_number_.most_vertices = new_vertices;
  to_number_.most_colors = new_colors;
  to_number_.triangles_after = triangles;
  return true;
}

void BlockLines::open_numbering() {
  if (to_number_.set < 0) return;
  first_vertex_ = mesh_.vertices.count();
  first_color_ = mesh_.palette.count();
  open_vertex_entries(mesh_.vertices, to_number_.most_vertices);
  open_color_entries(mesh_.palette, to_number_.most_colors);
}

void BlockLines::count_news(size_t i, const MeshLookup& seen, uint64_t block) {
  SliceIntake& slice = sets_[to_number_.set][i].intake;
  count_first_news(news_[to_number_.set], static_cast<uint32_t>(i), seen, slice);
  __atomic_store_n(&slice.counted, block, __ATOMIC_RELEASE);
}

void BlockLines::number_news(size_t i, uint64_t block) {
  std::vector<Slice>& set = sets_[to_number_.set];
  // The counts have started before (tasks start in index order) and take a few microseconds,
  // unless a busy machine holds their threads up.
  uint32_t vertices = first_vertex_;
  uint32_t colors = first_color_;
  for (size_t j = 0; j < i; ++j) {
    const SliceIntake& before = set[j].intake;
    for (unsigned spins = 0; __atomic_load_n(&before.counted, __ATOMIC_ACQUIRE) != block; ++spins) {
      if (spins < 64) {
        __builtin_ia32_pause();
      } else {
        std::this_thread::yield();
      }
    }
    vertices += before.corners.first_count;
    colors += before.colors.first_count;
  }
  SliceIntake& slice = set[i].intake;
  // Its own count too.
  while (__atomic_load_n(&slice.counted, __ATOMIC_ACQUIRE) != block) std::this_thread::yield();
  slice.corners.first_number = vertices;
  slice.colors.first_number = colors;
  number_first_news(news_[to_number_.set], slice, mesh_);
}

void BlockLines::close_numbering() {
  if (to_number_.set < 0) return;
  ++blocks_numbered_;
  const std::vector<Slice>& set = sets_[to_number_.set];
  const SliceIntake& last = set[to_number_.count - 1].intake;
  keep_vertex_entries(mesh_.vertices, last.corners.first_number + last.corners.first_count);
  keep_color_entries(mesh_.palette, last.colors.first_number + last.colors.first_count);
  size_t lines = 0;
  for (size_t i = 0; i < to_number_.count; ++i) lines += set[i].lines.size();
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

void BlockLines::flush_shared() {
  write_waiting_triangles();
  if (to_number_.set < 0) return;
  open_numbering();
  const MeshLookup lookup = lookup_of(mesh_);
  const uint64_t block = blocks_numbered_ + 1;
  executor_.run(to_number_.count, [&](size_t i) { count_news(i, lookup, block); });
  executor_.run(to_number_.count, [&](size_t i) { number_news(i, block); });
  close_numbering();
  write_waiting_triangles();
}
