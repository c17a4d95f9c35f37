#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "writer/object_text.h"
#include "writer/piece_walk.h"

class Preview;

/// Objects per window: small enough to bound the buffered text, large enough to share out.
inline constexpr uint32_t kWindowObjects = 4096;

/// Objects per window for this file: smooth objects are about twice as long, so half as many.
uint32_t window_objects(const SceneSource& conv);

/// Prints a dot for every multiple of 100 that the object count passes on its way to `now`.
void print_dots(std::FILE* console, uint32_t before, uint32_t now);

/// Writes the rest of `walk`, one window after the other on this thread, printing the dots when
/// no window shows the drawing; `objects_written` counts the object lines for the dots.
void write_windows(const SceneSource& conv, const SceneTables& tables, PieceWalk& walk,
                   SceneText& text, Preview* preview, uint32_t& objects_written);

/// The two summary lines.
void print_summary(const SceneSource& conv);
