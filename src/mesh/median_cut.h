#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "mesh/color_clusters.h"

/// At most `most` seeds (at least 1; fewer when no box of several colors is left) by median cut
/// on the weighted points: the box of the longest side (the lowest-numbered of equal ones) is cut
/// along that side where the weight of its smaller-valued part first reaches half the box's; the
/// box keeps its number for that part and the larger-valued part takes the next. Each seed is
/// the weighted mean of its box. Needs at least one point.
ColorCentres median_cut_seeds(const ColorPoints& points, uint32_t most);

/// Points in a piece of the walks over a box that median cut makes, each piece with its own
/// counts and extents, added in piece order: sums of integers and extremes, the same however the
/// pieces are shared out, and the points moved to where one walk would put them.
inline constexpr uint32_t kCutPiecePoints = 16384;

/// Runs task(0) .. task(count - 1), in any order and at once if it likes, and returns when all
/// have ended.
using CutTasks = std::function<void(size_t count, const std::function<void(size_t)>& task)>;

/// `median_cut_seeds` with its walks over large boxes run in pieces by `run`: the same seeds.
ColorCentres median_cut_seeds(const ColorPoints& points, uint32_t most, const CutTasks& run);
