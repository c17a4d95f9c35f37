#pragma once

#include <cstddef>
#include <cstdint>

struct Mesh;
struct Hierarchy;

/// Mean of a triangle's three corner coordinates along `axis`: the first two added, then the
/// third, divided by 3 in extended precision and rounded to float.
float centroid_key(const Mesh& mesh, uint32_t triangle, int axis);

/// `keys[t] = centroid_key(mesh, t, axis)` for the triangles t of [begin, end).
void compute_centroid_keys(const Mesh& mesh, int axis, size_t begin, size_t end, float* keys);

/// Orders group `g`'s runs of the x, y and z lists by their centroid keys (see `sort_axis_range`
/// for the arrangement of equal keys).
void sort_axis_lists(const Mesh& mesh, Hierarchy& hierarchy, uint32_t g);

/// Gives `hierarchy.extents` an entry for every position of the lists (their values not set).
void allocate_axis_extents(Hierarchy& hierarchy);

/// Sets the extents of positions [begin, end) of list `axis`, allocated: each entry's least and
/// greatest coordinate along the list's axis.
void fill_axis_extents(const Mesh& mesh, Hierarchy& hierarchy, int axis, size_t begin, size_t end);

/// Fills `hierarchy.extents` from the ordered lists: each entry's least and greatest coordinate
/// along its list's axis.
void compute_axis_extents(const Mesh& mesh, Hierarchy& hierarchy);
