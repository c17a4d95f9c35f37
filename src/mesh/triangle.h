#pragma once

#include <cstdint>

/// One triangle taken in: its corners as vertex indices in input order and its color index. (The
/// side mark that a split writes for each triangle is `Hierarchy::split_side`.)
struct Triangle {
  uint16_t vertex[3];
  uint16_t color;
};
