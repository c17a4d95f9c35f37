#pragma once

#include <cstdint>
#include <vector>

#include "mesh/vector.h"
#include "mesh/vector_index.h"

/// At most this many vertices: every index below it, and the count itself, fit 32 bits.
inline constexpr uint32_t kMaxVertices = 4294967295u;

/// The distinct corner positions; entry i is the vertex with index i, in order of first appearance.
struct VertexTable {
  std::vector<Vector> entries;
  /// Entries that the table holds room for: 1000 at the start, grown by 100 at a time. The storage
  /// behind it grows geometrically, so filling the table costs linear time.
  /// 64 bits wide, so that a step past the last 32-bit count does not wrap.
  uint64_t capacity = 0;
  /// Most vertices the table takes (kMaxVertices; a test lowers it to reach the limit).
  uint32_t limit = kMaxVertices;

  uint32_t count() const { return static_cast<uint32_t>(entries.size()); }
};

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
uint32_t find_or_add_vertex(VertexTable& table, VertexHash& hash, float x, float y, float z);

/// `find_or_add_vertex` with the hash's probe going on from `slot`, where an earlier probe for
/// the same position stopped without finding it (as `find_vector_from` says).
uint32_t find_or_add_vertex_from(VertexTable& table, VertexHash& hash, float x, float y, float z,
                                 size_t slot);

/// Adds the vertex (x, y, z) at the end of the table without recording it in the hash: for an
/// intake that knows it is new. Ends the run as `find_or_add_vertex` would when the table cannot
/// grow or is full. The hash is then behind the table until `catch_up_vertex_hash`.
uint32_t add_vertex_unhashed(VertexTable& table, float x, float y, float z);

/// Records in the hash every vertex of the table, for the lookups after `add_vertex_unhashed`:
/// the hash gets the size that adding them one by one gives. Ends the run when there is no
/// memory for it.
void catch_up_vertex_hash(const VertexTable& table, VertexHash& hash);

/// Makes room for about `count` vertices (at most the limit) ahead of their intake: the table's
/// storage is reserved and the hash grown to the size it would reach, so that neither grows step
/// by step. Changes no index. May throw std::bad_alloc; nothing is lost when it does.
void expect_vertices(VertexTable& table, VertexHash& hash, size_t count);

/// Makes room for `more` vertices beyond those held (up to the limit): neither the table's
/// storage nor the hash grows until they are in, so that lookups may run beside their intake.
/// Changes no index. May throw std::bad_alloc; nothing is lost when it does.
void make_room_for_vertices(VertexTable& table, VertexHash& hash, size_t more);

/// Lengthens the table's entries by `more` (within the room made by `make_room_for_vertices`:
/// nothing moves) for at most that many new vertices that the hash lacks, which other threads
/// then put in place from index `count()` on, in order, and record in the hash
/// (`insert_absent_vector`). `keep_vertex_entries` ends it.
void open_vertex_entries(VertexTable& table, uint32_t more);

/// Ends `open_vertex_entries`: keeps the first `count` entries, those put in place, with the room
/// counted as if they had been added one by one.
void keep_vertex_entries(VertexTable& table, uint32_t count);

/// Frees the hash; the table stays.
void release_vertex_hash(VertexHash& hash);
