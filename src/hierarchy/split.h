#pragma once

// The optimizer on one thread: the split search of a leaf, the split itself and the greedy
// depth-first loop over a subtree. hierarchy/split_subtrees.h shares the loop's subtrees among
// threads with these same steps.

#include <cstdint>
#include <cstdio>
#include <vector>

struct Mesh;
struct Settings;
struct Hierarchy;
class ReadyPosition;

/// The best cut of a leaf along one axis: the back run starts `position` entries into the leaf's
/// list (1 .. n-1), and `cost_change` is the change of the hierarchy's cost that the cut would
/// bring (negative: the cut pays).
struct AxisSplit {
  bool found = false;
  float cost_change = 0.0f;
  uint32_t position = 0;
};

/// Room that the split search and the partition of the lists reuse from one leaf to the next, so
/// that only the first leaves allocate. Owned by one optimizer run (one thread); holds no result.
struct SplitScratch {
  /// The sweep's cost estimates, one per cut position.
  std::vector<float> estimates;
  /// The back-side entries that a partition sets aside.
  std::vector<uint32_t> partition;
};

/// A cut of leaf `leaf` along `axis`: its back half starts `position` entries into its list.
struct LeafCut {
  uint32_t leaf;
  int axis;
  uint32_t position;
};

/// The two halves of a split leaf: `front` (a new child after a deepening split, the leaf itself
/// after a widening one) and `back`, which follows it directly in the chain of siblings.
struct SplitHalves {
  uint32_t front;
  uint32_t back;
};

/// What the optimizer reads and where it reports, the same for every leaf it splits.
struct OptimizerContext {
  const Mesh& mesh;
  const Settings& settings;
  /// Where the progress lines go.
  std::FILE* console;
  /// The position kept for a writer that reads the hierarchy meanwhile, as
  /// hierarchy/ready_position.h says; null: no writer reads it before the optimizer is done.
  ReadyPosition* ready = nullptr;
};

/// Sweeps leaf `g`'s list along `axis` for the cut with the least estimated cost, costs that cut
/// exactly and returns its cost change: deepening for the root and for leaves widened twice,
/// widening otherwise. No split for a leaf of fewer than two triangles. Changes nothing but
/// `scratch`.
AxisSplit find_axis_split(const Settings& settings, const Hierarchy& hierarchy, uint32_t g,
                          int axis, SplitScratch& scratch);

/// The cut that lowers the cost of leaf `g` most, on the first of the axes x, y, z that offers
/// it (of equal cost changes the earlier axis wins): stored in `cut`. False, and `cut` left as
/// it is, when no cut lowers the cost.
bool choose_cut(const Settings& settings, const Hierarchy& hierarchy, uint32_t g,
                SplitScratch& scratch, LeafCut& cut);

/// Carries out `cut` and returns the halves, numbered by the group store in order (front, then
/// back). Adds them to the hierarchy's group count, bounds them and their parent, and prints
/// the progress line with the new count.
SplitHalves split_group(const Mesh& mesh, Hierarchy& hierarchy, std::FILE* console,
                        const LeafCut& cut, SplitScratch& scratch);

/// Splits leaf `g` greedily while a cut lowers the cost, front halves before back halves, depth
/// first: the optimizer's sequential core. Works from an explicit stack, so deep hierarchies do
/// not grow the call stack. With `context.ready`, it keeps the contract of
/// hierarchy/ready_position.h for a writer that reads the hierarchy meanwhile, publishing the
/// start of the leaf it takes up whenever that lies kReadyStep list positions or more past the
/// one published last, so that a writer keeping up is not woken for every leaf.
///
/// What the y and z lists and the extents hold at the positions it is done with (before the
/// leaf it works on; with a writer, before the published position) is given back as it goes
/// (`release_positions`): only the x list keeps them.
void split_greedily(const OptimizerContext& context, Hierarchy& hierarchy, uint32_t g);

inline constexpr uint32_t kReadyStep = 1024;
/// The optimizer gives back what the lists and extents hold before the leaf it works on (see
/// `release_positions`) whenever the leaf starts this many positions past the last time: 256 KiB
/// of each of the eight arrays.
inline constexpr uint32_t kReleaseStep = 1 << 16;

// The steps of a split, for the optimizer that shares its subtrees among threads.

/// True when a split of `g` deepens it (the root and leaves widened twice), false when it widens.
bool is_deepening(const Hierarchy& hierarchy, uint32_t g);

/// Marks the sides of `cut.leaf`'s triangles and partitions its lists along the two other axes,
/// with their extents, so that every list holds the front half's triangles before the back
/// half's, each in its own order. Touches only the leaf's run of the lists.
void partition_leaf(Hierarchy& hierarchy, const LeafCut& cut, SplitScratch& scratch);

/// Deepens the partitioned leaf `cut.leaf`: the fresh groups `front` and `back` become its
/// children over the two halves of its run and are bounded (the leaf itself is not). Returns the
/// halves.
SplitHalves deepen_leaf(const Mesh& mesh, Hierarchy& hierarchy, const LeafCut& cut, uint32_t front,
                        uint32_t back);

/// Widens the partitioned leaf `cut.leaf`: it keeps the front half of its run and the fresh group
/// `back` takes the back half, as its next sibling under the same parent; both are bounded and
/// counted once more widened (the parent is not updated). Returns the halves.
SplitHalves widen_leaf(const Mesh& mesh, Hierarchy& hierarchy, const LeafCut& cut, uint32_t back);

/// Before a split of `leaf`: the writes it makes (to the leaf and its parent) lie where a writer
/// reading beside the optimizer does not read (`ready` null: no writer). Checks in debug builds.
void check_split_writes(const Hierarchy& hierarchy, const ReadyPosition* ready, uint32_t leaf);

/// Prints "Optimizing (Bounds = `count`)  \r", the line that follows every split.
void print_progress(std::FILE* console, uint32_t count);
