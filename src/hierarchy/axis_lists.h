#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

struct Mesh;
struct Hierarchy;
class Executor;

/// Mean of a triangle's three corner coordinates along `axis`: the first two added, then the
/// third, divided by 3 in extended precision and rounded to float.
float centroid_key(const Mesh& mesh, uint32_t triangle, int axis);

/// Orders group `g`'s runs of the x, y and z lists by their centroid keys (see `sort_axis_range`
/// for the arrangement of equal keys).
void sort_axis_lists(const Mesh& mesh, Hierarchy& hierarchy, uint32_t g);

/// Fills `conv.hierarchy.extents` from the ordered lists: each entry's least and greatest
/// coordinate along its list's axis.
void compute_axis_extents(const Mesh& mesh, Hierarchy& hierarchy);

/// Work done on the ordering's threads beside it: `prepare` once, then `piece(0)` ..
/// `piece(pieces() - 1)`, which may run at the same time, in any order, then `finish` (if given)
/// once. It must read nothing that the ordering changes.
struct BesideWork {
  std::function<void()> prepare;
  /// The number of pieces, asked on the calling thread once `prepare` and the sorting have
  /// ended; it may make what the pieces need.
  std::function<size_t()> pieces;
  std::function<void(size_t)> piece;
  std::function<void()> finish;
};

/// `sort_axis_lists` for the root, then `compute_axis_extents`: on the executor's threads when
/// one is given, else on this one; the same lists and extents either way. `beside`, if given, is
/// done on the same threads (on this one, before the ordering): its preparation beside the
/// sorting, its pieces and its finish after the sorting and before the extents are made, so that
/// what it holds until its finish and the extents never take memory at once. A failure of
/// `beside` (of its lowest-numbered task: the preparation, then the pieces in order, then the
/// finish) is kept in `beside_failure`, not raised, and ends `beside`'s later work; a failure of
/// the ordering is raised once all the work has ended.
void order_axis_lists(const Mesh& mesh, Hierarchy& hierarchy, Executor* executor = nullptr,
                      BesideWork* beside = nullptr, std::exception_ptr* beside_failure = nullptr);
