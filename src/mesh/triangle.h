#pragma once

#include <cstdint>

/// At most this many triangles: every triangle number and list position, and one past the last,
/// fit 32 bits.
inline constexpr uint32_t kMaxTriangles = 4294967295u;

/// One triangle taken in: its corners as vertex indices in input order and its color index. (The
/// side mark that a split writes for each triangle is `Hierarchy::split_side`.)
struct Triangle {
  uint32_t vertex[3];
  uint32_t color;
};
