#include "mesh/color_intake_shared.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/triangle_intake.h"
#include "mesh/vector_index.h"
#include "parallel/thread_plan.h"

namespace {

/// Shares of the colors that their hash sorts them into, each numbered on one thread.
constexpr size_t kShares = 256;

/// A hash of the color at `c` in which equal colors (0.0 and -0.0 among them) meet.
uint64_t color_hash(const float* c) {
  uint64_t h = 0x9e3779b97f4a7c15u;
  for (int k = 0; k < 3; ++k) {
    const float value = c[k] + 0.0f;  // -0.0 becomes 0.0
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    h = (h ^ bits) * 0xff51afd7ed558ccdu;
    h ^= h >> 32;
  }
  return h * 0xc4ceb9fe1a85ec53u;
}

bool same_color(const float* a, const float* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

/// The colors being numbered: `colors` (3 each) of the kept triangles, and for each its index in
/// the palette once known (kNotFound before), and the number of its color's first occurrence.
struct Numbering {
  const float* colors;
  size_t count;
  std::vector<uint32_t> index;
  std::vector<uint32_t> first;
  std::vector<uint32_t> by_share;   ///< the numbers of the colors, share after share, ascending
  std::vector<size_t> share_start;  ///< where each share begins in by_share, and the end
};

/// Looks each color up among the palette's entries from before (read only).
void find_earlier_colors(const Palette& palette, Numbering& n, Executor& executor, size_t pieces) {
  const VectorIndexView view = view_of(palette.lookup, palette.entries);
  executor.for_ranges(n.count, pieces, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j) {
      size_t slot = 0;
      const float* c = n.colors + 3 * j;
      const int64_t found = find_vector(view, c[0], c[1], c[2], slot);
      n.index[j] = found >= 0 ? static_cast<uint32_t>(found) : kNotFound;
    }
  });
}

/// Puts the numbers of the colors not found into shares by their hash, in ascending order within
/// each share.
void sort_into_shares(Numbering& n, Executor& executor, size_t pieces) {
  std::vector<size_t> counts(pieces * kShares, 0);
  const auto share_of = [&](size_t j) { return color_hash(n.colors + 3 * j) >> 56; };
  executor.run(pieces, [&](size_t p) {
    const size_t begin = n.count * p / pieces;
    const size_t end = n.count * (p + 1) / pieces;
    for (size_t j = begin; j < end; ++j) {
      if (n.index[j] == kNotFound) ++counts[p * kShares + share_of(j)];
    }
  });
  // Piece by piece within each share, so that each share's numbers stay ascending.
  n.share_start.assign(kShares + 1, 0);
  size_t at = 0;
  for (size_t s = 0; s < kShares; ++s) {
    n.share_start[s] = at;
    for (size_t p = 0; p < pieces; ++p) {
      const size_t here = counts[p * kShares + s];
      counts[p * kShares + s] = at;
      at += here;
    }
  }
  n.share_start[kShares] = at;
  n.by_share.resize(at);
  executor.run(pieces, [&](size_t p) {
    const size_t begin = n.count * p / pieces;
    const size_t end = n.count * (p + 1) / pieces;
    for (size_t j = begin; j < end; ++j) {
      if (n.index[j] == kNotFound) {
        n.by_share[counts[p * kShares + share_of(j)]++] = static_cast<uint32_t>(j);
      }
    }
  });
}

/// Sets first[j] for the colors of share `s`: the number of the first color equal to it.
void find_first_occurrences(Numbering& n, size_t s, std::vector<uint32_t>& table) {
  const size_t begin = n.share_start[s];
  const size_t end = n.share_start[s + 1];
  size_t slots = 16;
  while (slots < 2 * (end - begin)) slots *= 2;
  // Reused from share to share on a thread; kNotFound marks an empty slot.
  table.assign(slots, kNotFound);
  for (size_t at = begin; at < end; ++at) {
    const uint32_t j = n.by_share[at];
    const float* c = n.colors + 3 * size_t{j};
    size_t slot = color_hash(c) & (slots - 1);
    while (table[slot] != kNotFound && !same_color(n.colors + 3 * size_t{table[slot]}, c)) {
      slot = (slot + 1) & (slots - 1);
    }
    if (table[slot] == kNotFound) table[slot] = j;
    n.first[j] = table[slot];
  }
}

/// Gives each first occurrence of a color not held before the next index of the palette, in the
/// order of the colors (after the `before` colors held), and appends it there: what adding them
/// one by one does.
void number_first_occurrences(Palette& palette, Numbering& n, Executor& executor, size_t pieces,
                              uint32_t before) {
  const auto is_first = [&](size_t j) { return n.index[j] == kNotFound && n.first[j] == j; };
  const auto range = [&](size_t p, size_t& begin, size_t& end) {
    begin = n.count * p / pieces;
    end = n.count * (p + 1) / pieces;
  };
  std::vector<uint64_t> firsts(pieces + 1, 0);
  executor.run(pieces, [&](size_t p) {
    size_t begin, end;
    range(p, begin, end);
    for (size_t j = begin; j < end; ++j) firsts[p + 1] += is_first(j) ? 1 : 0;
  });
  for (size_t p = 0; p < pieces; ++p) firsts[p + 1] += firsts[p];
  const uint64_t count = before + firsts[pieces];
  if (count > palette.limit) fail_run(message::kTooManyColors);
  try {
    palette.entries.resize(count);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryToExpandPalette);
  }
  // As add_color grows it: by 10 at a time.
  while (palette.capacity < count) palette.capacity += 10;
  executor.run(pieces, [&](size_t p) {
    size_t begin, end;
    range(p, begin, end);
    uint32_t next = static_cast<uint32_t>(before + firsts[p]);
    for (size_t j = begin; j < end; ++j) {
      if (!is_first(j)) continue;
      const float* c = n.colors + 3 * j;
      palette.entries[next] = Vector{c[0], c[1], c[2]};
      n.index[j] = next++;
    }
  });
}

/// Sets the color of the kept triangles, which begin at `first_triangle`: a later occurrence
/// takes the index of its first, which number_first_occurrences gave and which changes no more.
void give_triangles_their_colors(Mesh& mesh, size_t first_triangle, Numbering& n,
                                 Executor& executor, size_t pieces) {
  executor.for_ranges(n.count, pieces, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j) {
      if (n.index[j] == kNotFound) n.index[j] = n.index[n.first[j]];
      mesh.triangles[first_triangle + j].color = n.index[j];
    }
  });
}

}  // namespace

void take_deferred_colors(Mesh& mesh, DeferredColors& deferred, Executor& executor) {
  const size_t kept = deferred.handed - deferred.dropped.size();
  if (!deferred.deferring || executor.threads() < 2 || kept < kLeastSharedColorIntake) {
    take_deferred_colors(mesh, deferred);
    return;
  }
  Palette& palette = mesh.palette;
  Numbering n;
  std::vector<float> compact;
  n.colors = deferred.colors.data();
  n.count = kept;
  if (!deferred.dropped.empty()) {
    // The colors of the kept triangles alone, in order.
    size_t dropped = 0;
    compact.reserve(3 * kept);
    for (uint64_t k = 0; k < deferred.handed; ++k) {
      if (dropped < deferred.dropped.size() && deferred.dropped[dropped] == k) {
        ++dropped;
        continue;
      }
      compact.insert(compact.end(), n.colors + 3 * k, n.colors + 3 * k + 3);
    }
    n.colors = compact.data();
  }
  const size_t pieces = 4 * size_t{executor.threads()};
  n.index.assign(kept, kNotFound);
  n.first.resize(kept);
  const uint32_t before = palette.count();
  if (before > 0) find_earlier_colors(palette, n, executor, pieces);
  sort_into_shares(n, executor, pieces);
  executor.run(pieces, [&](size_t p) {
    std::vector<uint32_t> table;
    for (size_t s = kShares * p / pieces; s < kShares * (p + 1) / pieces; ++s) {
      find_first_occurrences(n, s, table);
    }
  });
  number_first_occurrences(palette, n, executor, pieces, before);
  give_triangles_their_colors(mesh, deferred.first_triangle, n, executor, pieces);
  release_palette_lookup(palette);
  deferred = DeferredColors{};
}
