#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mesh/vector.h"

struct Mesh;
struct Hierarchy;

inline constexpr uint32_t kNoGroup = UINT32_MAX;

/// One node of the bounding hierarchy. Every group stands for the triangles at positions
/// [begin, end) of the three axis lists (`Hierarchy::axis_lists`): the tree's depth-first order is
/// the lists' order, so a group's subtree is always one contiguous run. A leaf holds its three
/// lists and no children; a group with children holds no lists, and its children split its run in
/// sibling order.
struct Group {
  uint32_t begin = 0;
  uint32_t end = 0;
  /// True for a leaf: its run of the lists is its own, and it has no children.
  bool is_leaf = true;
  Vector min_corner{kEmptyMin, kEmptyMin, kEmptyMin};
  Vector max_corner{kEmptyMax, kEmptyMax, kEmptyMax};
  float area = 0.0f;
  uint32_t triangle_count = 0;
  uint32_t child_count = 0;
  /// Widening splits that produced this group since a deepening split created it.
  int16_t widen_count = 0;
  uint32_t parent = kNoGroup;
  uint32_t next_sibling = kNoGroup;
  uint32_t first_child = kNoGroup;
};

/// Appends a new leaf holding the run [begin, end), with the empty-box corners; returns its number.
/// Ends the run with "Insufficient memory for group list." when the group cannot be stored.
uint32_t new_group(Hierarchy& hierarchy, uint32_t begin, uint32_t end);

/// 2 × (a·b + b·c + c·a) in extended precision; the caller rounds it where it is stored.
inline long double box_area(float a, float b, float c) {
  long double sum = static_cast<long double>(a) * b + static_cast<long double>(b) * c;
  sum += static_cast<long double>(c) * a;
  return sum * 2.0L;
}

/// The greatest and the least of values[0 .. count) (kEmptyMax and kEmptyMin for none), four at a
/// time. Of equal values the one returned is not defined, which matters only for 0.0 and -0.0;
/// no value may be a not-a-number.
float greatest_value(const float* values, uint32_t count);
float least_value(const float* values, uint32_t count);

/// Recomputes the corners, counts and area of group `g`: from its x list in list order (leaf) or
/// from its children in sibling order, whose own fields must be current.
void update_group(const Mesh& mesh, Hierarchy& hierarchy, uint32_t g);

/// Least and greatest coordinate along `axis` of a triangle's corners, starting from the empty-box
/// values, folded in stored corner order.
float triangle_min_along(const Mesh& mesh, uint32_t triangle, int axis);
float triangle_max_along(const Mesh& mesh, uint32_t triangle, int axis);
