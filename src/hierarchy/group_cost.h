#pragma once

#include <cstdint>

struct Converter;

/// The estimated cost of a ray through group `g`'s box: the triangle count for a leaf; for a group
/// with children, one shape cost per child plus each child's cost weighted by its share of the
/// parent's area. Visits every group below `g` once, without recursion.
float group_cost(const Converter& conv, uint32_t g);
