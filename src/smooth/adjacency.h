#pragma once

#include <cstdint>
#include <vector>

#include "mesh/vector.h"

struct Converter;

/// For every vertex, the triangles that have a corner there, from the last triangle read to the
/// first, and the corner normals of every triangle. Built only when smoothing is on; complete
/// before anything reads it and never changed until it is released, so any number of threads may
/// read it at once.
struct Adjacency {
  /// Triangles of vertex v: `triangles[first[v] .. first[v + 1])`, by triangle number. Empty
  /// (no table) when there is no vertex.
  std::vector<uint32_t> first;
  std::vector<uint32_t> triangles;
  /// Corner k of triangle t has the normal `corner_normals[3 * t + k]`.
  std::vector<Vector> corner_normals;
};

/// Builds `conv.adjacency` from `conv.triangles` in intake order and computes every corner normal
/// for `conv.smooth_angle`. Ends the run through `fatal_error` when memory runs out: "Insufficient
/// memory for smooth triangles." for the table of lists, the same with a line end of its own for
/// the lists' entries and the normals.
void build_adjacency(Converter& conv);
/// Releases `conv.adjacency`, its storage included.
void free_adjacency(Converter& conv);
