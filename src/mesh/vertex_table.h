#pragma once

#include <cstdint>
#include <vector>

#include "mesh/vector.h"
#include "mesh/vector_index.h"

/// The distinct corner positions; entry i is the vertex with index i, in order of first appearance.
struct VertexTable {
  std::vector<Vector> entries;
  /// Entries that the table holds room for: 1000 at the start, grown by 100 at a time. The storage
  /// behind it grows geometrically, so filling the table costs linear time.
  uint32_t capacity = 0;

  uint32_t count() const { return static_cast<uint32_t>(entries.size()); }
};

/// At most this many vertices fit 16-bit vertex indices.
inline constexpr uint32_t kMaxVertices = 65536;

/// Maps each stored position to its vertex index during intake.
struct VertexHash : VectorIndex {};

/// The bucket number 0..499 of a position, from the coordinates' products with 326.4, 694.7 and
/// 1423.6 taken in extended precision, truncated, their low 16 bits combined by exclusive or.
/// Equal positions share a bucket. Kept as the reference spread of positions over 500 chains; the
/// lookup itself uses the wider `VertexHash`.
uint32_t vertex_bucket(float x, float y, float z);

/// Prepares an empty table with room for 1000 vertices and an empty hash.
void create_vertex_table(VertexTable& table, VertexHash& hash);

/// Index of the vertex at exactly (x, y, z), added at the end when new; the first value seen is
/// kept. Ends the run when the table cannot grow or is full.
uint16_t find_or_add_vertex(VertexTable& table, VertexHash& hash, float x, float y, float z);

/// Frees the hash; the table stays.
/// Makes room for about `count` vertices (at most the limit) ahead of their intake: the table's
/// storage is reserved and the hash grown to the size it would reach, so that neither grows step
/// by step. Changes no index. May throw std::bad_alloc; nothing is lost when it does.
void expect_vertices(VertexTable& table, VertexHash& hash, size_t count);

void release_vertex_hash(VertexHash& hash);
