#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct Mesh;
struct Settings;
struct Hierarchy;
class ReadyPosition;
class Executor;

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

/// Sweeps leaf `g`'s list along `axis` for the cut with the least estimated cost, costs that cut
/// exactly and returns its cost change: deepening for the root and for leaves widened twice,
/// widening otherwise. No split for a leaf of fewer than two triangles. Changes nothing but
/// `scratch`.
AxisSplit find_axis_split(const Settings& settings, const Hierarchy& hierarchy, uint32_t g,
                          int axis, SplitScratch& scratch);
/// Carries out the cut of leaf `g` along `axis` at `position` and returns the front half (a new
/// child after a deepening split, `g` itself after a widening one); the back half follows it
/// directly in the chain of siblings. Prints the progress line with the new group count.
struct SplitHalves {
  uint32_t front;
  uint32_t back;
};
SplitHalves split_group(const Mesh& mesh, Hierarchy& hierarchy, std::FILE* console, uint32_t g,
                        int axis, uint32_t position, SplitScratch& scratch);

/// Splits leaf `g` greedily while a cut lowers the cost, front halves before back halves, depth
/// first. Works from an explicit stack, so deep hierarchies do not grow the call stack. With
/// `ready`, it keeps the contract of hierarchy/ready_position.h for a writer that reads the
/// hierarchy meanwhile, publishing the start of the leaf it takes up whenever that lies
/// kReadyStep list positions or more past the one published last, so that a writer keeping up is
/// not woken for every leaf.
///
/// With `executor` (of two threads or more) and a leaf of at least twice `least_shared`
/// triangles, the subtrees of back halves of at least `least_shared` triangles are split on
/// other threads while this one goes on with the front halves; the hierarchy, its group count,
/// the cost and the progress lines are those of one thread (only the groups' numbers differ,
/// each child still numbered after its parent). Failures end the run as on one thread, once
/// every subtree has ended. A mesh with a coordinate of -0.0 is split on this thread alone.
/// A leaf of at least `least_shared_leaf` triangles (0: none), taken up while its subtree is the
/// only one open, has its three axes searched at once and its two lists not cut along
/// partitioned at once.
///
/// What the y and z lists and the extents hold at the positions it is done with (on one thread,
/// before the leaf it works on; with `ready`, before the published position) is given back as it
/// goes (`release_positions`): only the x list keeps them.
void optimize_group(const Mesh& mesh, const Settings& settings, Hierarchy& hierarchy,
                    std::FILE* console, uint32_t g, ReadyPosition* ready = nullptr,
                    Executor* executor = nullptr, uint32_t least_shared = 0,
                    uint32_t least_shared_leaf = 0);
inline constexpr uint32_t kReadyStep = 1024;
/// The optimizer gives back what the lists and extents hold before the leaf it works on (see
/// `release_positions`) whenever the leaf starts this many positions past the last time: 256 KiB
/// of each of the eight arrays.
inline constexpr uint32_t kReleaseStep = 1 << 16;
