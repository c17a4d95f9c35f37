#include "mesh/palette.h"

#include <cstring>
#include <new>

#include "driver/fatal_error.h"

namespace {

uint32_t color_hash(float red, float green, float blue) {
  uint32_t bits[3];
  red += 0.0f;  // -0.0 becomes +0.0: equal colors hash alike
  green += 0.0f;
  blue += 0.0f;
  std::memcpy(&bits[0], &red, 4);
  std::memcpy(&bits[1], &green, 4);
  std::memcpy(&bits[2], &blue, 4);
  uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
  h ^= bits[1] * 0xC2B2AE3D27D4EB4Full;
  h ^= bits[2] * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void rehash(Palette& palette, size_t slot_count) {
  std::vector<uint32_t> slots(slot_count, 0);
  size_t mask = slot_count - 1;
  for (uint32_t i = 0; i < palette.count(); ++i) {
    const Vector& c = palette.entries[i];
    size_t s = color_hash(c.x, c.y, c.z) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = i + 1;
  }
  palette.slots.swap(slots);
}

}  // namespace

void create_palette(Palette& palette) {
  try {
    palette.entries.clear();
    palette.entries.reserve(10);
    palette.capacity = 10;
    palette.slots.assign(64, 0);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for palette.");
  }
}

uint16_t find_or_add_color(Palette& palette, float red, float green, float blue) {
  size_t mask = palette.slots.size() - 1;
  size_t s = color_hash(red, green, blue) & mask;
  while (uint32_t stored = palette.slots[s]) {
    const Vector& c = palette.entries[stored - 1];
    if (c.x == red && c.y == green && c.z == blue) return static_cast<uint16_t>(stored - 1);
    s = (s + 1) & mask;
  }
  if (palette.count() >= kMaxColors) fatal_error("Too many colors (at most 65536).");
  uint32_t index = palette.count();
  try {
    if (index + 1 > palette.capacity) palette.capacity += 10;
    palette.entries.push_back(Vector{red, green, blue});
    palette.slots[s] = index + 1;
    if (2 * static_cast<size_t>(palette.count()) > palette.slots.size()) {
      rehash(palette, palette.slots.size() * 2);
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory to expand palette table.");
  }
  return static_cast<uint16_t>(index);
}
