#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

/// Which steps of one conversion share their work among the executor's threads. Every choice
/// between one thread and several is made here, from the thread count and the input's size
/// alone; none of them changes the output or the console.
struct ThreadPlan {
  /// The ordering of the axis lists (with the smoothing tables, when asked for) on several
  /// threads.
  bool share_ordering = false;
  /// The scene file written on a second thread while the optimizer runs.
  bool write_beside_optimizer = false;
  /// The optimizer's subtrees of at least kLeastSharedSubtreeTriangles split on several threads.
  bool share_optimizer = false;
  /// What is left after the optimizer, or the whole file, formatted in the ring of ranges
  /// (`formatting_ring_slots`, `formatting_range_objects`) on several threads, and the vertex
  /// texts in runs of blocks (`scene_table_runs`).
  bool share_formatting = false;
  /// The color budget's work over the colors (-cN) on several threads.
  bool share_color_budget = false;
};

/// Triangles from which the ordering, the smoothing tables and the formatting of what is left
/// once the optimizer is done are shared out: below it, handing the steps over costs about what
/// it saves (bench/RESULTS.md, "Thresholds").
inline constexpr size_t kLeastSharedTriangles = 32768;

/// Triangles from which the file is written beside the optimizer: four windows of objects. The
/// writer's thread is handed its work once, not step by step, so it pays on fewer triangles.
inline constexpr size_t kLeastPipelinedTriangles = 16384;

/// Triangles of a back half from which its subtree is split on another thread while the front
/// half's goes on: a subtree of that many costs some milliseconds, far more than its hand-over
/// and its record of progress lines. The optimizer is shared from twice that many.
inline constexpr uint32_t kLeastSharedSubtreeTriangles = 16384;

/// Whether the optimizer of a group of `triangles` triangles hands subtrees to other threads,
/// with `threads` threads for it and back halves of at least `least_subtree` triangles handed
/// over: from two threads and a group of twice that many.
inline bool share_optimizer_subtrees(unsigned threads, uint64_t triangles,
                                     uint32_t least_subtree = kLeastSharedSubtreeTriangles) {
  return threads >= 2 && least_subtree > 0 && triangles >= 2 * uint64_t{least_subtree};
}

/// Bytes of input from which the reading parses each block in slices on several threads while
/// the block before it is taken in. Below it the parsing saved is a few milliseconds, and the
/// larger block and the second set of parsed lines (some 3 MB on 8 threads) would be a large
/// part of what the run holds.
inline constexpr int64_t kLeastSharedInputBytes = 4 << 20;

/// Bytes of input in one slice of the shared parsing: enough parsing that handing the slice to
/// a thread costs little beside it.
inline constexpr size_t kParsingSliceBytes = 64 << 10;

/// Into how many slices the reading cuts each block, to be parsed at once on `threads` threads,
/// for an input of `bytes` bytes (-1: not known, a pipe or a device, read as a large one);
/// 1: every line parsed on the calling thread, one block after the other. Two slices per
/// thread, so that the slices go on while one thread takes in; at most 16 (a block of 1 MB,
/// held with two blocks of parsed lines).
inline size_t parsing_slices(unsigned threads, int64_t bytes) {
  if (threads < 2 || (bytes >= 0 && bytes < kLeastSharedInputBytes)) return 1;
  return std::min<size_t>(2 * static_cast<size_t>(threads), 16);
}

/// Threads from which the reading's slices, once parsed, look their corners and colors up in the
/// tables and take their lines in themselves. With fewer, the lookups cost the parsing threads
/// more than they spare the intake (bench/RESULTS.md, "Taking triangles in on several threads").
inline constexpr unsigned kLeastLookupThreads = 4;

/// Bytes of input from which the slices look up and take their lines in. The lookups' results
/// make each parsed line 32 bytes longer, the intake holds four sets of parsed lines, and the
/// room made ahead grows the indices to hold a block of new vertices and colors: below it, that
/// would be a large part of what the run holds, for a few milliseconds saved.
inline constexpr int64_t kLeastLookupInputBytes = 32 << 20;

/// Bytes of input in one slice at most when the slices take their lines in themselves: each
/// block's batch hands out the steps of four blocks and waits for them all, which on blocks of
/// 1 MB costs more than the parsing saves (bench/RESULTS.md, "The list's first occurrences on
/// every thread").
inline constexpr size_t kMostSharedIntakeSliceBytes = 256 << 10;

/// Bytes of input in one of `slices` slices of a block that the slices take in themselves, for an
/// input of `bytes` bytes (-1: not known): a block a 64th of the input, from kParsingSliceBytes
/// to kMostSharedIntakeSliceBytes a slice. The four sets of parsed lines that the intake holds
/// (some 130 bytes a line, each line some 100 bytes of text) then stay below 9% of the input.
inline size_t shared_intake_slice_bytes(int64_t bytes, size_t slices) {
  if (bytes < 0 || slices == 0) return kParsingSliceBytes;
  const size_t slice = static_cast<size_t>(bytes) / 64 / slices;
  return std::clamp(slice, kParsingSliceBytes, kMostSharedIntakeSliceBytes);
}

/// Whether the reading of an input of `bytes` bytes (-1: not known) on `threads` threads looks
/// its corners and colors up and takes its lines in on the executor's threads (its parsing in
/// slices is a condition too).
inline bool look_up_beside_intake(unsigned threads, int64_t bytes) {
  return threads >= kLeastLookupThreads && (bytes < 0 || bytes >= kLeastLookupInputBytes);
}

/// Groups of own normals at one vertex (64 each) from which their sums are shared out: a group
/// costs some 200 microseconds at a vertex of 60,000 triangles, far more than a task's hand-over.
inline constexpr size_t kLeastSharedNormalGroups = 8;
/// Tasks a thread into which those groups are cut: some 2 ms each at the random fan's apex
/// (bench/RESULTS.md), where four a thread let one late thread hold the end up by 8 ms.
inline constexpr size_t kNormalGroupTasksPerThread = 16;

/// Ranges a thread into which the smoothing cuts its loops over every triangle (their normals)
/// and over the corners of one vertex (the directions and the sorting of the own normals of its
/// search), and parts a thread into which the grouping of those own normals halves them.
inline constexpr size_t kSmoothingRangesPerThread = 4;

/// Triangles at one vertex from which the preparation of their search (directions, cell keys,
/// the sorting of the own normals within their cells) is shared out: some 1.5 ms of one thread
/// at 16,384, far above the hand-over of its pieces.
inline constexpr size_t kLeastSharedSearchTriangles = 16384;

/// The shared ordering cuts each list by its first partition steps into runs ordered on their own
/// (the arrangement of ordering the whole), until a run is below this many entries or below
/// 1 / (kOrderingRunsPerThread * threads) of the list. Cutting a run costs one walk over it on
/// one thread; a run left whole is ordered by the faster steps of one thread.
inline constexpr size_t kLeastCutOrderingRun = 8192;
inline constexpr size_t kOrderingRunsPerThread = 2;
/// A run is not cut after this many lopsided cuts in a row (the smaller side below 1/16 of the
/// run): each walked nearly the whole run to set a few entries aside, and the next one likely
/// would too, where the steps of one thread skip such entries quickly.
inline constexpr unsigned kMostLopsidedOrderingCuts = 2;
/// Pieces per thread of the ordering's key and extent computations over one list.
inline constexpr size_t kOrderingPiecesPerThread = 2;
/// Pieces into which the smoothing's inputs are cut while they are prepared beside the shared
/// ordering: small enough that a thread coming to them late still finds some.
inline constexpr uint32_t kSmoothingInputPieces = 64;

/// The least size of a run that the shared ordering cuts, for a list of `entries` entries on
/// `threads` threads.
inline size_t least_cut_ordering_run(unsigned threads, size_t entries) {
  return std::max(kLeastCutOrderingRun, entries / (kOrderingRunsPerThread * std::max(1u, threads)));
}

/// Into how many parts of nearly equal objects a take of the writing beside the optimizer is
/// cut, to be formatted at once: one for each of `threads` threads, at most 16. Parts smaller
/// than a window cost only their hand-over (tens of microseconds).
inline size_t formatting_parts(unsigned threads) {
  return std::max<size_t>(1, std::min<size_t>(threads, 16));
}

/// Ranges that the formatting of what is left after the optimizer keeps in flight on `threads`
/// threads, each in a slot of its own until the ranges before it are written: two a thread (at
/// most 16 threads), so that a thread that has formatted its range finds the next one free
/// while the range before is still being written.
inline size_t formatting_ring_slots(unsigned threads) {
  return 2 * std::max<size_t>(1, std::min<size_t>(threads, 16));
}

/// The text that the formatting after the optimizer holds at most, in windows of objects, on
/// `threads` threads, for a file of `triangles` triangles: two windows, one more for every 65,536
/// triangles beyond the first, and at most a window for each slot of the ring. A window's text
/// is about half a megabyte; a small file's ring stays a small part of what the run holds.
inline size_t formatting_windows(unsigned threads, size_t triangles) {
  return std::min<size_t>(std::max<size_t>(2, 1 + triangles / 65536),
                          formatting_ring_slots(threads));
}

/// Objects in one range of that formatting, with windows of `window` objects, for a file of
/// `triangles` triangles: the `formatting_windows` windows shared among the ring's slots, so a
/// window in a large file (as one thread takes it) and less in a smaller one, but never fewer
/// than 256 objects (some 30 microseconds of formatting). Each range costs two turns of the
/// ring's lock and, when the writing is behind, a thread's wake-up: ranges of a window keep them
/// rare.
inline uint32_t formatting_range_objects(unsigned threads, size_t triangles, uint32_t window) {
  const size_t room = formatting_windows(threads, triangles) * window;
  const size_t share = room / formatting_ring_slots(threads);
  return static_cast<uint32_t>(std::clamp<size_t>(share, 256, std::max<uint32_t>(window, 256)));
}

/// Into how many runs of whole blocks of vertices (65,536 each) the writer's vertex texts are
/// cut, to be formatted at once on `threads` threads: two a thread, so that a thread that comes
/// late still finds one, and never more than the `blocks` blocks.
inline size_t scene_table_runs(unsigned threads, uint32_t blocks) {
  if (threads < 2) return 1;
  return std::max<size_t>(1, std::min<size_t>(blocks, 2 * size_t{threads}));
}

/// Threads from which the writing beside the optimizer formats what it takes in parts on the
/// threads that the optimizer leaves free: one thread is the optimizer's, one the writing task's.
inline constexpr unsigned kLeastBesideOptimizerFormattingThreads = 3;

/// How many objects the writing beside the optimizer takes at a time, out of windows of `window`
/// objects, with `threads` threads to format them on: a quarter window on the writing thread
/// alone, half a window shared out. The optimizer, once done, waits for the take in hand; half a
/// window keeps the parts' texts small beside the optimizer's room (some 200 KB).
inline uint32_t beside_optimizer_take(unsigned threads, uint32_t window) {
  return threads >= kLeastBesideOptimizerFormattingThreads ? window / 2 : window / 4;
}

/// Whether a take of `objects` objects beside the optimizer is formatted in parts on those
/// threads: only a whole take; a smaller one (the walk has caught up with the optimizer) stays on
/// the writing thread.
inline bool share_beside_optimizer_take(unsigned threads, uint32_t window, uint32_t objects) {
  return threads >= kLeastBesideOptimizerFormattingThreads &&
         objects >= beside_optimizer_take(threads, window);
}

/// Lines in a block of a text mesh file (ascii PLY, OFF, OBJ) parsed on its own: large enough
/// that a block costs far more than its hand-over, small enough that the blocks in flight (four
/// a thread) stay a few megabytes.
inline constexpr size_t kTextBlockLines = 8192;

/// Whether a text mesh file's lines are parsed in blocks on `threads` threads (its size is not
/// known before its lines are counted; a file of fewer lines than a block is one block).
inline bool parse_text_in_blocks(unsigned threads) { return threads >= 2; }

/// Vertices of an indexed mesh file from which its equal positions are found on several threads
/// before its triangles are taken in, which then take their new vertices in without the vertex
/// index: below it the search's hand-overs cost about what the index's lookups cost.
inline constexpr size_t kLeastClassifiedVertices = 32768;
/// Vertices in a run of that search on one thread: enough work that handing the run to a thread
/// costs little beside it.
inline constexpr size_t kVertexClassRun = 16384;

/// Whether the intake of a file of `vertices` vertices on `threads` threads finds its equal
/// positions first.
inline bool find_equal_positions_first(unsigned threads, size_t vertices) {
  return threads >= 2 && vertices >= kLeastClassifiedVertices;
}

/// The plan for `triangles` triangles on `threads` threads. `draws`: a preview window or a
/// picture is asked for, whose drawing must follow the file on one thread.
inline ThreadPlan plan_threads(unsigned threads, size_t triangles, bool draws) {
  ThreadPlan plan;
  if (threads < 2) return plan;
  plan.share_ordering = triangles >= kLeastSharedTriangles;
  plan.write_beside_optimizer = !draws && triangles >= kLeastPipelinedTriangles;
  plan.share_formatting = triangles >= kLeastSharedTriangles;
  plan.share_color_budget = triangles >= kLeastSharedTriangles;
  // The writer beside the optimizer keeps one thread: subtrees go to a third one at least.
  plan.share_optimizer =
      share_optimizer_subtrees(threads - (plan.write_beside_optimizer ? 1u : 0u), triangles);
  return plan;
}

/// Point-to-centre distances (colors times centres) from which the color budget's conversion and
/// assignment are shared out: below some 2^20 (a millisecond or two of one thread) the hand-over
/// costs about what it saves.
inline constexpr uint64_t kLeastSharedColorDistances = uint64_t{1} << 20;

/// Deferred colors (mesh/color_intake_shared.h) from which their intake into the palette is
/// shared out: below some 65536 one thread's lookups cost about what the shared passes' hand-overs
/// cost.
inline constexpr size_t kLeastSharedColorIntake = 65536;

/// Into how many pieces the color budget cuts its `colors` colors, assigned to `centres` centres
/// on `threads` threads: 1 below kLeastSharedColorDistances, else four a thread (colors near the
/// clusters' borders cost more than others), at most one for every 4096 colors.
inline size_t color_budget_pieces(unsigned threads, uint64_t colors, uint64_t centres) {
  if (threads < 2 || colors * centres < kLeastSharedColorDistances) return 1;
  return static_cast<size_t>(std::clamp<uint64_t>(colors / 4096, 1, 4 * uint64_t{threads}));
}
