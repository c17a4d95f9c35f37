#include "mesh/palette.h"

#include <new>

#include "driver/fatal_error.h"

void create_palette(Palette& palette) {
  try {
    palette.entries.clear();
    palette.entries.reserve(10);
    palette.capacity = 10;
    reset_vector_index(palette.lookup, 64);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for palette.");
  }
}

uint32_t find_or_add_color(Palette& palette, float red, float green, float blue) {
  size_t slot = 0;
  int64_t found = find_vector(palette.lookup, palette.entries, red, green, blue, slot);
  if (found >= 0) return static_cast<uint32_t>(found);
  if (palette.count() >= palette.limit) fatal_error("Too many colors (at most 4294967295).");
  uint32_t index = palette.count();
  try {
    if (index + 1 > palette.capacity) palette.capacity += 10;
    palette.entries.push_back(Vector{red, green, blue});
    insert_last_vector(palette.lookup, palette.entries, slot);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory to expand palette table.");
  }
  return index;
}
