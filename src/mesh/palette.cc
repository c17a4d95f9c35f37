/*
 * Keeps a list of distinct colors in step with an index into it: a color is probed for first, and
 * the slot where the probe stopped is where a new entry is recorded. Colors come in one by one, or
 * in bulk by making room, opening entries, filling them and keeping those used. Single additions
 * end the run when memory fails; the bulk calls let the exception through.
 */
#include "mesh/palette.h"

#include <algorithm>
#include <new>

#include "base/failure.h"

void create_palette(Palette& palette) {
  try {
    palette.entries.clear();
    palette.entries.reserve(10);
    palette.capacity = 10;
    reset_vector_index(palette.lookup, 64);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForPalette);
  }
}

namespace {

/// Adds the color, which the lookup lacks, at the end of the palette and at `slot` of the lookup.
uint32_t add_color(Palette& palette, float red, float green, float blue, size_t slot) {
  if (palette.count() >= palette.limit) fail_run(message::kTooManyColors);
  uint32_t index = palette.count();
  try {
    // `capacity` is a count kept apart from the vector's own: the 11th color (index 10) takes it
    // from 10 to 20, however much the vector really reserves.
    if (index + 1 > palette.capacity) palette.capacity += 10;
    palette.entries.push_back(Vector{red, green, blue});
    insert_last_vector(palette.lookup, palette.entries, slot);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryToExpandPalette);
  }
  return index;
}

}  // namespace

uint32_t find_or_add_color(Palette& palette, float red, float green, float blue) {
  size_t slot = 0;
  int64_t found = find_vector(palette.lookup, palette.entries, red, green, blue, slot);
  if (found >= 0) return static_cast<uint32_t>(found);
  return add_color(palette, red, green, blue, slot);
}

uint32_t find_or_add_color_from(Palette& palette, float red, float green, float blue, size_t slot) {
  int64_t found = find_vector_from(palette.lookup, palette.entries, red, green, blue, slot);
  if (found >= 0) return static_cast<uint32_t>(found);
  return add_color(palette, red, green, blue, slot);
}

void release_palette_lookup(Palette& palette) {
  // Swapping with an empty vector gives the storage back; clear() would keep it.
  std::vector<uint32_t>().swap(palette.lookup.slots);
}

void make_room_for_colors(Palette& palette, size_t more) {
  const size_t count = std::min<size_t>(palette.entries.size() + more, palette.limit);
  if (count > palette.entries.capacity()) {
    // Grows to at least double where the limit allows, so that many small requests don't each move
    // the entries: with room for 100 and 105 needed, it reserves 200.
    palette.entries.reserve(
        std::max(count, std::min<size_t>(2 * palette.entries.capacity(), palette.limit)));
  }
  expect_vector_entries(palette.lookup, palette.entries, count);
}

void open_color_entries(Palette& palette, uint32_t more) {
  // From here on `count()` includes the opened entries, so the first new index has to be read
  // before this call.
  palette.entries.resize(palette.entries.size() + more);
}

void keep_color_entries(Palette& palette, uint32_t count) {
  palette.entries.resize(count);
  // Rounds the shortfall up to whole tens: for 25 colors and a capacity of 10, (15 + 9) / 10 * 10
  // adds 20 and gives 30.
  if (count > palette.capacity) palette.capacity += (count - palette.capacity + 9) / 10 * 10;
}
