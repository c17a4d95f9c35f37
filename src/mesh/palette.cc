#include "mesh/palette.h"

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

uint32_t find_or_add_color(Palette& palette, float red, float green, float blue) {
  size_t slot = 0;
  int64_t found = find_vector(palette.lookup, palette.entries, red, green, blue, slot);
  if (found >= 0) return static_cast<uint32_t>(found);
  if (palette.count() >= palette.limit) fail_run(message::kTooManyColors);
  uint32_t index = palette.count();
  try {
    if (index + 1 > palette.capacity) palette.capacity += 10;
    palette.entries.push_back(Vector{red, green, blue});
    insert_last_vector(palette.lookup, palette.entries, slot);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryToExpandPalette);
  }
  return index;
}

void release_palette_lookup(Palette& palette) {
  std::vector<uint32_t>().swap(palette.lookup.slots);
}
