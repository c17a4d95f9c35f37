#include "mesh/vertex_table.h"

#include <algorithm>

#include <cmath>
#include <new>

#include "base/failure.h"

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

}  // namespace

uint32_t vertex_bucket(float x, float y, float z) {
  uint16_t combined =
      static_cast<uint16_t>(bucket_term(x, 326.4) ^ bucket_term(y, 694.7) ^ bucket_term(z, 1423.6));
  return combined % 500u;
}

void create_vertex_table(VertexTable& table, VertexHash& hash) {
  try {
    table.entries.clear();
    table.entries.reserve(1000);
    table.capacity = 1000;
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForVertices);
  }
  try {
    reset_vector_index(hash, 4096);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForHashTable);
  }
}

namespace {

/// Appends (x, y, z) to the table's entries.
uint32_t append_vertex(VertexTable& table, float x, float y, float z) {
  if (table.count() >= table.limit) fail_run(message::kTooManyVertices);
  uint32_t index = table.count();
  if (index + 1 > table.capacity) table.capacity += 100;
  try {
    table.entries.push_back(Vector{x, y, z});
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryToGrowVertices);
  }
  return index;
}

/// Adds (x, y, z), which the hash lacks, at the end of the table and at `slot` of the hash.
uint32_t add_vertex(VertexTable& table, VertexHash& hash, float x, float y, float z, size_t slot) {
  const uint32_t index = append_vertex(table, x, y, z);
  try {
    insert_last_vector(hash, table.entries, slot);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForHashTable);
  }
  return index;
}

}  // namespace

uint32_t add_vertex_unhashed(VertexTable& table, float x, float y, float z) {
  return append_vertex(table, x, y, z);
}

void catch_up_vertex_hash(const VertexTable& table, VertexHash& hash) {
  size_t slots = hash.slots.size();
  while (2 * table.entries.size() > slots) slots *= 2;
  try {
    rebuild_vector_index(hash, table.entries, slots);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForHashTable);
  }
}

uint32_t find_or_add_vertex(VertexTable& table, VertexHash& hash, float x, float y, float z) {
  size_t slot = 0;
  int64_t found = find_vector(hash, table.entries, x, y, z, slot);
  if (found >= 0) return static_cast<uint32_t>(found);
  return add_vertex(table, hash, x, y, z, slot);
}

uint32_t find_or_add_vertex_from(VertexTable& table, VertexHash& hash, float x, float y, float z,
                                 size_t slot) {
  int64_t found = find_vector_from(hash, table.entries, x, y, z, slot);
  if (found >= 0) return static_cast<uint32_t>(found);
  return add_vertex(table, hash, x, y, z, slot);
}

void expect_vertices(VertexTable& table, VertexHash& hash, size_t count) {
  count = std::min<size_t>(count, kMaxVertices);
  table.entries.reserve(count);
  expect_vector_entries(hash, table.entries, count);
}

void make_room_for_vertices(VertexTable& table, VertexHash& hash, size_t more) {
  const size_t count = std::min<size_t>(table.entries.size() + more, table.limit);
  if (count > table.entries.capacity()) {
    // At least doubled, as the table would grow one vertex at a time.
    table.entries.reserve(
        std::max(count, std::min<size_t>(2 * table.entries.capacity(), table.limit)));
  }
  expect_vector_entries(hash, table.entries, count);
}

namespace {

/// `capacity` after growing by `step` at a time until it holds `count` entries.
uint64_t capacity_for(uint64_t capacity, uint64_t count, uint64_t step) {
  return count <= capacity ? capacity : capacity + (count - capacity + step - 1) / step * step;
}

}  // namespace

void open_vertex_entries(VertexTable& table, uint32_t more) {
  table.entries.resize(table.entries.size() + more);
}

void keep_vertex_entries(VertexTable& table, uint32_t count) {
  table.entries.resize(count);
  table.capacity = capacity_for(table.capacity, count, 100);
}

void release_vertex_hash(VertexHash& hash) { std::vector<uint32_t>().swap(hash.slots); }
