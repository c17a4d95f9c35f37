#include "mesh/vertex_table.h"

#include <cmath>
#include <cstring>
#include <new>

#include "driver/fatal_error.h"

namespace {

/// Low 16 bits of the product truncated toward zero; products beyond the 64-bit range (only for
/// coordinates above about 6e15) take the saturated value, so equal positions still agree.
uint16_t bucket_term(float coordinate, double multiplier) {
  long double product = static_cast<long double>(coordinate) * static_cast<long double>(multiplier);
  int64_t whole;
  if (product >= 9223372036854775807.0L) {
    whole = INT64_MAX;
  } else if (product <= -9223372036854775808.0L) {
    whole = INT64_MIN;
  } else {
    whole = static_cast<int64_t>(product);
  }
  return static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFFu);
}

uint32_t float_bits(float v) {
  v += 0.0f;  // -0.0 becomes +0.0, so that equal coordinates hash alike
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

uint32_t position_hash(float x, float y, float z) {
  uint64_t h = float_bits(x) * 0x9E3779B97F4A7C15ull;
  h ^= float_bits(y) * 0xC2B2AE3D27D4EB4Full;
  h ^= float_bits(z) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

bool same_position(const Vector& v, float x, float y, float z) {
  return v.x == x && v.y == y && v.z == z;
}

void rehash(VertexHash& hash, const VertexTable& table, size_t slot_count) {
  std::vector<uint32_t> slots(slot_count, 0);
  size_t mask = slot_count - 1;
  for (uint32_t i = 0; i < table.count(); ++i) {
    const Vector& v = table.entries[i];
    size_t s = position_hash(v.x, v.y, v.z) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = i + 1;
  }
  hash.slots.swap(slots);
}

}  // namespace

uint32_t vertex_bucket(float x, float y, float z) {
  uint16_t combined = static_cast<uint16_t>(bucket_term(x, 326.4) ^ bucket_term(y, 694.7) ^
                                            bucket_term(z, 1423.6));
  return combined % 500u;
}

void create_vertex_table(VertexTable& table, VertexHash& hash) {
  try {
    table.entries.clear();
    table.entries.reserve(1000);
    table.capacity = 1000;
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for verticies.");
  }
  try {
    hash.slots.assign(4096, 0);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for hash table.");
  }
}

uint16_t find_or_add_vertex(VertexTable& table, VertexHash& hash, float x, float y, float z) {
  size_t mask = hash.slots.size() - 1;
  size_t s = position_hash(x, y, z) & mask;
  while (uint32_t stored = hash.slots[s]) {
    if (same_position(table.entries[stored - 1], x, y, z)) return static_cast<uint16_t>(stored - 1);
    s = (s + 1) & mask;
  }
  if (table.count() >= kMaxVertices) fatal_error("Too many vertices (at most 65536).");
  uint32_t index = table.count();
  if (index + 1 > table.capacity) table.capacity += 100;
  try {
    table.entries.push_back(Vector{x, y, z});
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for verticies.\n");
  }
  hash.slots[s] = index + 1;
  // Keep the table at most half full, so that probe runs stay short.
  if (2 * static_cast<size_t>(table.count()) > hash.slots.size()) {
    try {
      rehash(hash, table, hash.slots.size() * 2);
    } catch (const std::bad_alloc&) {
      fatal_error("Insufficient memory for hash table.");
    }
  }
  return static_cast<uint16_t>(index);
}

void release_vertex_hash(VertexHash& hash) { std::vector<uint32_t>().swap(hash.slots); }
