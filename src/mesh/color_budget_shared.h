#pragma once

#include <cstdint>

struct Mesh;
class Executor;

/// `limit_colors(mesh, budget)` on the executor's threads: the conversion of the colors and each
/// assignment cut into pieces of whole blocks of colors, each color's result its own, and the
/// centres moved on the calling thread in color order, so the colors are the same on any number
/// of threads. On one thread it is exactly `limit_colors(mesh, budget)`.
void limit_colors(Mesh& mesh, uint32_t budget, Executor& executor);
