#pragma once

#include <span>
#include <vector>

#include "formats/fan_triangles.h"

class Executor;

/// `make_fan_triangles` with the fans cut into runs made on the executor's threads at once
/// (`share_fan_triangles` of the thread plan decides); the triangles are the same. One thread:
/// `make_fan_triangles` itself.
void make_fan_triangles(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                        std::vector<IndexedTriangle>& triangles, Executor& executor);
