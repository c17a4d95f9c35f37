#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/list_lines.h"
#include "mesh/first_occurrences.h"
#include "mesh/triangle_intake.h"
#include "mesh/vector.h"
#include "mesh/vector_index.h"

struct Mesh;

// A block of parsed lines taken in on several threads, a slice of the block on each, with the
// tables, the triangles and their numbering those of taking the lines in one after the other.
// In steps, each a batch over the block's slices, the tables changed only by the third:
//   1. each slice looks its corners and colors up in the tables and gathers the values that
//      they lack, each once, and offers them to the block's first occurrences;
//   2. each slice lists the values that occur first in it within the block and that the tables
//      still lack: the two blocks before may have added them since it was looked up (they are
//      looked for among those blocks' first occurrences). The counts, added up in slice order,
//      say where each slice's new vertices and colors go;
//   3. each slice puts those values in place in the tables and numbers them;
//   4. each slice writes its triangles, a new value's number taken from the block's table.
// Each batch runs step 1 of one block, 2 of the block before, 3 of the one before that and 4
// of the one before that: the tables are given room for all of a block's news before its step 3,
// so that nothing that the lookups read moves. A block that the tables could not take so (a
// malformed line, a limit that it would reach, room that cannot be had) is taken in line by line
// instead, once the blocks before it are in, which reaches the same failure.

/// The values (corner positions or colors) of a slice's lines that the tables lacked when the
/// slice was looked up: each distinct one once, in order of first appearance in the slice.
struct SliceNews {
  std::vector<Vector> values;
  /// Finds a value among them while they are gathered; reused from slice to slice.
  VectorIndex index;
  /// Each value's slot in the block's first occurrences.
  std::vector<uint32_t> slots;
  /// The numbers of those that occur first in this slice within the block and that the tables
  /// lack, in order; room for all of them is reserved when they are gathered.
  std::vector<uint32_t> firsts;
  /// Their count.
  uint32_t first_count = 0;
  /// Those that occur first in this slice within the block but that the block before gathered
  /// too: each value's number and its slot in the block before's first occurrences. Room for all
  /// of them is reserved when they are gathered.
  struct Earlier {
    uint32_t value;
    uint32_t slot;
  };
  std::vector<Earlier> earlier;
  /// The number that the slice's first new value gets in its table.
  uint32_t first_number = 0;
};

/// What the shared intake keeps of a slice beside its parsed lines.
struct SliceIntake {
  SliceNews corners;
  SliceNews colors;
  /// Every line holds 9 or 12 numbers.
  bool whole = false;
  /// Lines whose triangle intake keeps (not degenerate).
  size_t triangles = 0;
  /// Where in the mesh's triangles the slice's first one goes.
  size_t first_triangle = 0;
};

/// Where the slices of a block meet the values that the tables lacked.
struct BlockNews {
  FirstOccurrences corners;
  FirstOccurrences colors;
};

/// Step 1 without the offer: looks the corners and colors of `lines` up in the tables of
/// `lookup` (sets the colors of a line of 9 numbers to white) and gathers into `slice` the values
/// not found; `known` of each line says what was found, and for each corner and color not found
/// holds in `vertex_slot` and `color_slot` its value's number among the slice's news. Sets
/// `whole` and `triangles`. May throw std::bad_alloc.
void gather_news(const MeshLookup& lookup, std::vector<ParsedLine>& lines, SliceIntake& slice);

/// Step 1's offer: offers the news of `slice`, slice `part` of the block, to the block's first
/// occurrences. False when either table lacks room for them: nothing more is offered then.
bool offer_news(BlockNews& block, uint32_t part, SliceIntake& slice);

/// Where the news of a block that the tables lacked when it was looked up may have come in
/// since: the first occurrences of the block before (`last`, being numbered meanwhile) and of
/// the one before that (`second`, numbered), when they were taken in by these steps, and, when a
/// block was taken in line by line since, the tables themselves (through `tables`); nullptr for
/// those that need no looking at.
struct BlocksBefore {
  const BlockNews* last = nullptr;
  const BlockNews* second = nullptr;
  const MeshLookup* tables = nullptr;
};

/// Step 2: sets the slice's `firsts`, `earlier` and `first_count`s, looking the values that
/// occur first in the slice up in `before`: those that `before.last` gathered are `earlier`,
/// those found elsewhere get their index in the block's first occurrences already.
void count_first_news(BlockNews& block, uint32_t part, const BlocksBefore& before,
                      SliceIntake& slice);

/// Step 3: puts the slice's first occurrences in place in the tables' entries, numbered in order
/// from its `first_number`s (the entries appended already, room made in the indices), records
/// them in the tables' indices and their numbers in the block's first occurrences, beside the
/// numbers of its `earlier` values taken from `before` (numbered by now).
void number_first_news(BlockNews& block, const BlockNews* before, const SliceIntake& slice,
                       Mesh& mesh);

/// Step 4: writes the triangles of `lines` from the slice's `first_triangle` on (the triangles
/// appended already).
void write_triangles(const BlockNews& block, const std::vector<ParsedLine>& lines,
                     const SliceIntake& slice, Mesh& mesh);
