#pragma once

#include <cstdint>

struct SceneSource;
struct SceneTables;
class PieceWalk;
class SceneText;
class Executor;

/// The rest of a scene's body: where its pieces come from and where their text goes.
struct RestOfBody {
  const SceneSource& conv;
  const SceneTables& tables;
  /// Every group that it has still to walk is final.
  PieceWalk& walk;
  /// The scene's text, with the output file behind it.
  SceneText& text;
  /// Counts the objects written, for the dots.
  uint32_t& objects_written;
};

/// Writes the rest of `rest.walk` and prints the dots, the same file and console as
/// `write_windows` without a preview. On several threads, every thread of `executor` takes the
/// walk's next range of `range_objects` objects (0: `formatting_range_objects` of
/// parallel/thread_plan.h) in turn and formats it into a slot of a ring of its own; the slots
/// are written in the walk's order by whichever thread completes the run of formatted ones, so
/// that the writing goes on beside the formatting, with no thread waiting for a whole batch. A
/// thread waits only when the ring is full. A failure to write (or to find room) stops every
/// thread and is raised here, the file left to its owner to remove. With an executor of one
/// thread, `write_windows` itself.
void write_rest_shared(const RestOfBody& rest, Executor& executor, uint32_t range_objects = 0);
