#pragma once

#include <cstdint>
#include <vector>

#include "mesh/vector.h"
#include "mesh/vector_index.h"

/// At most this many colors: every index below it, and the count itself, fit 32 bits.
inline constexpr uint32_t kMaxColors = 4294967295u;

/// The distinct colors (red, green, blue in x, y, z); entry i is color index i, in order of first
/// appearance among the triangles taken in.
struct Palette {
  std::vector<Vector> entries;
  /// Entries that the palette holds room for: 10 at the start, grown by 10 at a time.
  /// 64 bits wide, so that a step past the last 32-bit count does not wrap.
  uint64_t capacity = 0;
  /// Most colors the palette takes (kMaxColors; a test lowers it to reach the limit).
  uint32_t limit = kMaxColors;
  /// Lookup from a color to its index.
  VectorIndex lookup;

  uint32_t count() const { return static_cast<uint32_t>(entries.size()); }
};

/// Prepares an empty palette with room for 10 colors.
void create_palette(Palette& palette);

/// Index of the color equal to (red, green, blue), added when new; the first value seen is kept.
uint32_t find_or_add_color(Palette& palette, float red, float green, float blue);

/// `find_or_add_color` with the lookup's probe going on from `slot`, where an earlier probe for
/// the same color stopped without finding it (as `find_vector_from` says).
uint32_t find_or_add_color_from(Palette& palette, float red, float green, float blue, size_t slot);

/// Makes room for `more` colors beyond those held (up to the limit): neither the palette's
/// storage nor its lookup grows until they are in, so that lookups may run beside their intake.
/// Changes no index. May throw std::bad_alloc; nothing is lost when it does.
void make_room_for_colors(Palette& palette, size_t more);

/// Lengthens the palette's entries by `more` (within the room made by `make_room_for_colors`:
/// nothing moves) for at most that many new colors that the lookup lacks, which other threads
/// then put in place from index `count()` on, in order, and record in the lookup
/// (`insert_absent_vector`). `keep_color_entries` ends it.
void open_color_entries(Palette& palette, uint32_t more);

/// Ends `open_color_entries`: keeps the first `count` entries, those put in place, with the room
/// counted as if they had been added one by one.
void keep_color_entries(Palette& palette, uint32_t count);

/// Frees the lookup once every color is in (with a color per triangle it is as large as the
/// colors themselves); the entries stay. No color is looked up afterwards.
void release_palette_lookup(Palette& palette);
