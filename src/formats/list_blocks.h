#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "formats/list_intake.h"
#include "formats/list_lines.h"
#include "mesh/triangle_intake.h"
#include "mesh/vector.h"
#include "mesh/vector_index.h"
#include "parallel/thread_plan.h"

struct Mesh;
class Executor;

/// How the reading cuts its blocks into slices parsed on the executor's threads. Left as it is,
/// the thread plan decides from the executor's threads and the input's size.
struct ListSlicing {
  /// Slices that each block is cut into; 0: `parsing_slices` of the executor's threads and the
  /// input's size. 1: every line parsed on the calling thread.
  size_t slices = 0;
  /// Bytes of input per slice: a block holds `slices` of them.
  size_t slice_bytes = kParsingSliceBytes;
  /// Whether the slices look their corners and colors up beside the intake; unset:
  /// `look_up_beside_intake` of the executor's threads and the input's size.
  std::optional<bool> look_up = std::nullopt;
};

/// How the list reader's blocks are cut and parsed: into how many slices each block is cut
/// (1: every line on the calling thread), the bytes a block holds, and whether the slices look
/// their corners and colors up beside the intake.
struct SlicePlan {
  size_t slices = 1;
  size_t block_bytes = 0;
  bool look_up = false;
};

/// The plan for an input of `input_bytes` bytes (-1: not known) on `threads` threads, as
/// `slicing` asks; in one slice, blocks of `one_slice_bytes`.
SlicePlan plan_slices(unsigned threads, int64_t input_bytes, const ListSlicing& slicing,
                      size_t one_slice_bytes);

/// The whole lines of the list reader's blocks, parsed and taken in. In one slice, each block's
/// lines are parsed, then taken in, on the calling thread. In several, a block is cut at line ends
/// into slices that the executor's threads parse while one of them takes in the lines of the
/// block before, which wait in a second set of slices until then. With `look_up`, each slice once
/// parsed looks its corners and colors up in the tables beside that taking in (the tables are
/// first given room for all of it, so that nothing the lookups read moves), so that taking a line
/// in has only the ones not found left to find or add. `flush` takes the waiting lines in, and
/// must come before anything else is taken in or raised, so that every line is taken in, and
/// every failure raised, in file order.
class BlockLines {
 public:
  BlockLines(LineIntake& intake, Mesh& mesh, Executor& executor, const SlicePlan& plan)
      : intake_(intake),
        mesh_(mesh),
        executor_(executor),
        slices_(plan.slices),
        shared_(plan.slices > 1),
        look_up_(plan.slices > 1 && plan.look_up) {}

  /// Parses the whole lines [begin, end) (ending with a line end unless the file ends there)
  /// and, in one slice, keeps them for `take`; in several, leaves them waiting after taking in
  /// those that waited, and runs `beside` (when given) as a task of its own meanwhile. Returns
  /// the count of lines parsed.
  size_t parse_and_take(const char* begin, const char* end, bool any_cr,
                        const std::function<void()>& beside = {});

  /// In one slice, takes in the lines parsed by the last `parse_and_take`.
  void take() {
    if (!shared_) intake_.take(lines_);
  }

  /// The count of lines that wait to be taken in.
  size_t waiting_lines() const;

  /// Takes in every line that waits, in file order.
  void flush();

 private:
  /// The distinct positions of a slice's corners that the tables lacked, each with the number
  /// of its first corner in the slice (3 * line + corner). Reused from slice to slice.
  struct SliceCorners {
    std::vector<Vector> positions;
    std::vector<uint32_t> first;
    VectorIndex index;
  };

  struct Slice {
    std::vector<ParsedLine> lines;
    bool out_of_memory = false;
    SliceCorners corners;
    /// The tables as the lookups of the slice's lines saw them.
    MeshLookup seen{};
  };

  /// Cuts [begin, end) into at most `slices_` slices of about equal size, each after a line
  /// end, a "\r\n" never between its two halves: `starts_` holds the slices' starts and `end`.
  void cut_slices(const char* begin, const char* end, bool any_cr);

  /// Whether this block's lines are looked up once parsed (with the tables' view in `lookup`):
  /// when asked for and the tables have room for every line that waits.
  bool prepare_lookup(MeshLookup& lookup);

  /// Parses slice `number` of the block into `slice`, and looks its lines up with `look_up`.
  void parse_slice(size_t number, bool any_cr, bool look_up, const MeshLookup& lookup,
                   Slice& slice);

  /// Looks up the corners and colors of the lines' triangles in the tables (which only the
  /// taking in of earlier lines changes meanwhile), and links each corner not found to the first
  /// corner of the lines with its position, so that its index is looked for once.
  static void look_up_lines(const MeshLookup& lookup, std::vector<ParsedLine>& lines,
                            SliceCorners& corners);

  LineIntake& intake_;
  Mesh& mesh_;
  Executor& executor_;
  const size_t slices_;
  const bool shared_;
  // Shared: each slice's corners and colors are looked up once it is parsed.
  const bool look_up_;
  // In one slice: the block's lines, reused from block to block.
  std::vector<ParsedLine> lines_;
  // Shared: two sets of slices, reused from block to block; `waiting_` is the one whose first
  // `waiting_count_` slices wait to be taken in.
  std::vector<Slice> sets_[2];
  int waiting_ = 0;
  size_t waiting_count_ = 0;
  std::vector<const char*> starts_;
};
