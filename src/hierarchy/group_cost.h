#pragma once

#include <cstdint>

struct Settings;
struct Hierarchy;

/// The estimated cost of a ray through group `g`'s box: the triangle count for a leaf; for a group
/// with children, one shape cost per child plus each child's cost weighted by its share of the
/// parent's area. Visits every group below `g` once, without recursion.
float group_cost(const Settings& settings, const Hierarchy& hierarchy, uint32_t g);
