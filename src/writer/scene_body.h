#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "writer/object_text.h"
#include "writer/piece_walk.h"

class Executor;
class Preview;

/// Objects per window: small enough to bound the buffered text, large enough to share out.
inline constexpr uint32_t kWindowObjects = 4096;

/// Objects per window for this file: smooth objects are about twice as long, so half as many.
uint32_t window_objects(const SceneSource& conv);

/// Prints a dot for every multiple of 100 that the object count passes on its way to `now`.
void print_dots(std::FILE* console, uint32_t before, uint32_t now);

/// Writes the rest of `walk`, one window after the other on this thread, printing the dots when
/// no window shows the drawing; `objects_written` counts the object lines for the dots.
void write_windows(const SceneSource& conv, SceneTables& tables, PieceWalk& walk, SceneText& text,
                   Preview* preview, uint32_t& objects_written);

/// `write_windows` without a preview, taking `formatting_windows` windows at a time and cutting
/// them into `formatting_parts` parts of nearly equal objects that the executor's threads format
/// at once, the first into `text`, the others into their own buffers appended in order: the same
/// file as from one thread.
void write_windows_shared(const SceneSource& conv, SceneTables& tables, PieceWalk& walk,
                          SceneText& text, Executor& executor, uint32_t& objects_written);

/// The two summary lines.
void print_summary(const SceneSource& conv);

/// The fewest bytes the scene can take: its objects' lines alone, each number in them written
/// with at least six characters ("0.0000"), each texture number with one. Read from the triangle
/// table, which stays as it is while the optimizer runs beside the writing (the groups do not).
uint64_t least_scene_size(const SceneSource& conv);
