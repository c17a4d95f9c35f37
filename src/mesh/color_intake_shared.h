#pragma once

#include "mesh/color_intake.h"
#include "parallel/executor.h"

struct Mesh;

/// take_deferred_colors on the threads of `executor`: the same palette, the same color for every
/// triangle and the same failures. The colors are numbered by first occurrence in passes over
/// them (each color's first occurrence found within a share of the colors by their hash, then
/// the first occurrences counted in order), instead of one lookup after the other. Afterwards
/// the palette's lookup is freed (release_palette_lookup): no color is looked up once every
/// triangle is in. With one thread, or fewer than kLeastSharedColorIntake colors, it is
/// take_deferred_colors itself.
void take_deferred_colors(Mesh& mesh, DeferredColors& deferred, Executor& executor);
