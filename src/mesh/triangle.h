#pragma once

#include <cstdint>

/// One triangle taken in: its corners as vertex indices in input order, its color index, and the
/// side mark that a split writes (0 front half, 1 back half).
struct Triangle {
  uint16_t vertex[3];
  uint16_t color;
  uint8_t side;
};
