#pragma once

#include <cstdint>
#include <vector>

#include "mesh/vector.h"
#include "smooth/smoothing_angle.h"
#include "smooth/vertex_normals.h"

struct Mesh;
struct Settings;
struct Adjacency;
class Executor;

/// The unit normal (V2 - V0) x (V1 - V0) of triangle number `triangle`, scaled by the reciprocal
/// of its 32-bit length rounded to float; the zero vector when that length is not positive.
Vector triangle_normal(const Mesh& mesh, uint32_t triangle);

/// Every triangle's normal and its 32-bit length, by triangle number: each a pure function of
/// the triangle's corners, formed once.
struct TriangleNormals {
  std::vector<Vector> normals;
  std::vector<float> lengths;
};

/// Sizes both tables for every triangle of `mesh`; ends the run through `fail_run` when memory
/// runs out.
void size_triangle_normals(const Mesh& mesh, TriangleNormals& triangles);

/// The normals and lengths of triangles [begin, end) into tables sized by
/// `size_triangle_normals`; ranges may be formed at once.
void form_triangle_normals(const Mesh& mesh, uint32_t begin, uint32_t end,
                           TriangleNormals& triangles);

/// A run of vertex numbers [first, end).
struct VertexRange {
  uint32_t first;
  uint32_t end;
};

/// The corner normals of the vertices of `range`, from the vertex lists of `adjacency`, into
/// `out`: every corner of those vertices gets its sum there. Different ranges write different
/// corners, so they may be formed at once, each into its own sums. A vertex of many triangles
/// shares its search out among the threads of `executor`. Ends the run through `fail_run` when
/// memory runs out.
void form_corner_normals(const NormalInputs& in, const Adjacency& adjacency, VertexRange range,
                         CornerSumOutput out, Executor& executor);

/// Every corner normal of `mesh` for `settings.smooth_angle` on this thread, from the vertex
/// lists of `adjacency` (built, with vertices): the triangles' normals, then `corner_sum` and
/// `sums`, each vertex after the other. The vertex lists are left in place.
void form_all_corner_normals(const Mesh& mesh, const Settings& settings, Adjacency& adjacency);

/// Where corner k of triangle t finds its normal: `adjacency.sums[corner_sum_index(...)]`.
/// Corners with the same index have the same normal.
uint32_t corner_sum_index(const Adjacency& adjacency, uint32_t t, int k);
