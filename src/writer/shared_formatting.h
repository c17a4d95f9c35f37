#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "writer/object_text.h"
#include "writer/piece_walk.h"

class Executor;

/// Formats batches of pieces on the executor's threads (the takes of the writing beside the
/// optimizer): each batch cut into `formatting_parts` parts of nearly equal objects formatted at
/// once, the first into the caller's text, the others into buffers of their own appended in
/// order as soon as the parts before them are in, so the text is the one of formatting the batch
/// on one thread. Keeps the parts' buffers and scratch from one batch to the next.
class SharedFormatting {
 public:
  SharedFormatting(const SceneSource& conv, Executor& executor);
  ~SharedFormatting();
  SharedFormatting(const SharedFormatting&) = delete;
  SharedFormatting& operator=(const SharedFormatting&) = delete;

  /// The threads of the executor that the batches are shared among.
  unsigned threads() const;
  /// Formats `window`, which holds `objects` objects, into `text` (reusing `window` as room);
  /// adds the objects to `objects_written` and prints no dots.
  void format(const SceneTables& tables, std::vector<Piece>& window, uint32_t objects,
              SceneText& text, uint32_t& objects_written);

 private:
  const SceneSource& conv_;
  Executor& executor_;
  size_t parts_;
  std::vector<Piece> spare_;
  std::vector<size_t> cuts_;
  std::vector<std::unique_ptr<SceneText>> part_texts_;
  std::vector<uint32_t> part_objects_;
  /// Whether each part of the batch in hand is formatted (1) or not yet (0).
  std::vector<uint8_t> formatted_;
  // The scratch of each part kept for all batches: a cold cache of normal texts for every batch
  // would cost more than it holds.
  std::vector<FormatScratch> scratch_;
};
