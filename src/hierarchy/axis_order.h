#pragma once
// Placeholder until the fast ordering lands.
#include <cstdint>
#include <span>
void sort_axis_range(std::span<uint32_t> order, const float* keys);
