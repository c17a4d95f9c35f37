#pragma once

#include <span>
#include <vector>

#include "formats/mesh_sink.h"
#include "mesh/indexed_intake.h"

/// How many triangles the fans of `fans` hold: a polygon of n corners gives n - 2, one of fewer
/// than three none.
size_t fan_triangle_count(std::span<const IndexedFan> fans);

/// Writes the triangles of `fans` over `vertices` to `out` (room for `fan_triangle_count`) in
/// order: the polygon's fan (c0, c1, c2), (c0, c2, c3), ..., each colored as `fan_color` says
/// and marked when degenerate.
void write_fan_triangles(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                         IndexedTriangle* out);

/// The triangles of `fans` as `write_fan_triangles` gives them, in `triangles` (reused scratch:
/// its room stays from call to call).
void make_fan_triangles(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                        std::vector<IndexedTriangle>& triangles);
