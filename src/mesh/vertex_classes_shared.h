#pragma once

#include <cstdint>
#include <vector>

#include "mesh/vertex_classes.h"

class Executor;

/// `find_first_equal` on the executor's threads: the vertices are filed by their hash's top bits
/// into buckets (in order within each), and the buckets are searched at once, each on its own,
/// since equal positions share a bucket. The result is the same. One thread: `find_first_equal`.
void find_first_equal(const FileVertices& vertices, std::vector<uint32_t>& first,
                      Executor& executor);
