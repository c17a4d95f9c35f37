#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "formats/list_intake.h"
#include "formats/list_lines.h"
#include "formats/list_shared_intake.h"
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
  /// Bytes of input per slice: a block holds `slices` of them. 0: kParsingSliceBytes, or
  /// `shared_intake_slice_bytes` of the input's size when the slices take their lines in.
  size_t slice_bytes = 0;
  /// Whether the slices look their corners and colors up and take their lines in on the
  /// executor's threads (list_shared_intake.h); unset:
  /// `look_up_beside_intake` of the executor's threads and the input's size.
  std::optional<bool> look_up = std::nullopt;
};

/// How the list reader's blocks are cut and parsed: into how many slices each block is cut
/// (1: every line on the calling thread), the bytes a block holds, and whether the slices look
/// their corners and colors up and take their lines in on the executor's threads.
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
/// into slices that the executor's threads parse while the block before is finished. Without
/// `look_up`, one of them takes in the lines of the block before, which wait in a second set of
/// slices until then. With it, each slice once parsed looks its corners and colors up in the
/// tables and the block is taken in on the executor's threads in steps (list_shared_intake.h),
/// each beside the parsing of a later block: its news counted beside the next block's, numbered
/// beside the one after, its triangles written beside the one after that. `flush`
/// takes what waits in, and must come before anything else is taken in or raised, so that every
/// line is taken in, and every failure raised, in file order.
class BlockLines {
 public:
  BlockLines(LineIntake& intake, Mesh& mesh, Executor& executor, const SlicePlan& plan);

  /// Parses the whole lines [begin, end) (ending with a line end unless the file ends there)
  /// and, in one slice, keeps them for `take`; in several, leaves them waiting after taking in
  /// what waited, and runs `beside` (when given) as a task of its own meanwhile. Returns the
  /// count of lines parsed.
  size_t parse_and_take(const char* begin, const char* end, bool any_cr,
                        const std::function<void()>& beside = {});

  /// In one slice, takes in the lines parsed by the last `parse_and_take`.
  void take() {
    if (!shared_) intake_.take(lines_);
  }

  /// Takes in everything that waits, in file order.
  void flush();

 private:
  /// Each on cache lines of its own: its thread writes its vectors' ends line by line.
  struct alignas(64) Slice {
    std::vector<ParsedLine> lines;
    bool out_of_memory = false;
    /// With the shared intake: what it keeps of the slice; `gathered` once its news are.
    SliceIntake intake;
    bool gathered = false;
    bool offered = false;
  };

  /// Cuts [begin, end) into at most `slices_` slices of about equal size, each after a line
  /// end, a "\r\n" never between its two halves: `starts_` holds the slices' starts and `end`.
  void cut_slices(const char* begin, const char* end, bool any_cr);

  /// Parses slice `number` of the block into `slice`.
  void parse_slice(size_t number, bool any_cr, Slice& slice);

  /// The shared intake's `parse_and_take` of the `count` slices cut; returns the count of lines.
  size_t parse_and_take_shared(size_t count, bool any_cr, const std::function<void()>& beside);

  /// Parses slice `number` into `slice`, looks it up through `lookup` and offers its news
  /// to `news` (unless `offer` is clear).
  void parse_and_gather(size_t number, bool any_cr, const MeshLookup& lookup, bool offer,
                        BlockNews& news, Slice& slice);

  /// A block of the shared intake between its steps: the set of slices that holds it (-1: none),
  /// how many of them, and, once it is counted, the count of triangles once it is in and how many
  /// vertices and colors it adds.
  struct Stage {
    int set = -1;
    size_t count = 0;
    size_t triangles_after = 0;
    uint32_t new_vertices = 0;
    uint32_t new_colors = 0;
    /// Its news are looked for in the tables again when counted: a block was taken in line by
    /// line after it was looked up.
    bool look_again = false;
  };

  /// A block to parse in the next batch: its `count` slices into `set`.
  struct Parsing {
    int set = -1;
    size_t count = 0;
    bool any_cr = false;
    const std::function<void()>* beside = nullptr;
  };

  /// Runs one batch: step 4 of `to_write_`, 3 of `to_number_`, 2 of `to_count_` and step 1 of
  /// `parsing` (with the reading beside it), each when there is one; then moves each block on.
  void run_steps(const Parsing& parsing);

  /// Steps 2 to 4 of every block that waits.
  void drain();

  /// After step 2 of `to_count_`: readies it for step 3, or takes it in line by line (once the
  /// blocks before it are in) when the tables could not take it so.
  void admit_counted();

  /// After step 1 of the `count` slices of `set`: readies them for step 2, or takes them in line
  /// by line (once the blocks before are in) when they cannot be taken so.
  void admit_parsed(int set, size_t count);

  /// Takes in the `count` slices of `set` line by line.
  void take_line_by_line(int set, size_t count);

  /// Offers the news of every slice again, the block's tables given room for them all first;
  /// false when there is no memory for them.
  bool offer_again(std::vector<Slice>& set, BlockNews& news, size_t count);

  /// Makes room for the new values counted in the block of `to_count_` and its triangles, and
  /// gives each slice its first numbers; false when the tables would reach a limit or there is
  /// no memory for them.
  bool make_room();

  /// Opens the tables' entries for the block in `to_number_`, if any, right before its step 3
  /// (so that until then the tables hold only what is in).
  void open_numbering();

  /// Ends step 3 of the block in `to_number_`, which then waits in `to_write_`.
  void close_numbering();

  /// Appends and writes the triangles of the block in `to_write_`, if any.
  void write_waiting_triangles();

  /// A set that holds no block of the shared intake.
  int free_set() const;

  LineIntake& intake_;
  Mesh& mesh_;
  Executor& executor_;
  const size_t slices_;
  const bool shared_;
  const bool shared_intake_;
  // In one slice: the block's lines, reused from block to block.
  std::vector<ParsedLine> lines_;
  // Shared: sets of slices, reused from block to block (four with the shared intake). Without
  // it, `waiting_` is the one of the first two whose first `waiting_count_` slices wait to be
  // taken in.
  std::vector<Slice> sets_[4];
  int waiting_ = 0;
  size_t waiting_count_ = 0;
  // The shared intake: each set's first occurrences; the block whose news wait to be counted,
  // the one whose news wait to be numbered and the one whose triangles wait to be written.
  BlockNews news_[4];
  Stage to_count_;
  Stage to_number_;
  Stage to_write_;
  // A block was taken in line by line since the last block parsed was looked up.
  bool taken_line_by_line_ = false;
  std::vector<const char*> starts_;
};
