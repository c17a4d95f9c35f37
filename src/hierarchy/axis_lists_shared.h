#pragma once

#include <cstddef>
#include <exception>
#include <functional>

struct Mesh;
struct Hierarchy;
class Executor;

/// Work in three stages, done on the ordering's threads beside it: `prepare` once, then
/// `piece(0)` .. `piece(count_pieces() - 1)`, which may run at the same time, in any order, then
/// `finish` (if given) once. It must read nothing that the ordering changes.
struct StagedWork {
  std::function<void()> prepare;
  /// The number of pieces, asked on the calling thread once `prepare` and the sorting have
  /// ended; it may make what the pieces need.
  std::function<size_t()> count_pieces;
  std::function<void(size_t)> piece;
  std::function<void()> finish;
};

/// `sort_axis_lists` for the root, then `compute_axis_extents`, on the executor's threads: the
/// same lists and extents on any number of threads, and on one exactly those two calls.
///
/// `side_work`, if given, is done on the same threads: on one thread before the ordering; on
/// several, its preparation beside the sorting, its pieces and its finish after the sorting and
/// before the extents are made, so that what it holds until its finish and the extents never
/// take memory at once. A failure of `side_work` (the preparation's, else the lowest-numbered
/// piece's, else the finish's) is kept in `side_failure`, not raised, and ends its later stages.
/// A failure of the ordering is raised once all the work has ended.
void order_axis_lists(const Mesh& mesh, Hierarchy& hierarchy, Executor& executor,
                      StagedWork* side_work = nullptr, std::exception_ptr* side_failure = nullptr);
