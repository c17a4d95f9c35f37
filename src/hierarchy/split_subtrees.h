#pragma once

// The optimizer with its subtrees shared among threads: the steps of hierarchy/split.h, with
// large back halves split on other threads while this one goes on with the front halves.

#include <cstdint>

#include "hierarchy/split.h"
#include "parallel/thread_plan.h"

struct Hierarchy;
class Executor;

/// Which subtrees the optimizer hands to other threads: those of back halves of at least
/// `least_triangles` triangles, in a group of at least twice that many (see
/// `share_optimizer_subtrees`). The converter keeps the thread plan's threshold; tests lower it
/// to share the subtrees of small inputs.
struct SubtreeSharing {
  uint32_t least_triangles = kLeastSharedSubtreeTriangles;
};

/// Splits leaf `g` as `split_greedily` does, with the same hierarchy, group count, cost and
/// progress lines. With an executor of two threads or more and a group that
/// `share_optimizer_subtrees` shares, the subtrees of large back halves are split on other
/// threads while this one goes on with the front halves: only the groups' numbers differ from
/// one thread's, each child still numbered after its parent. Failures end the run as on one
/// thread, once every subtree has ended. As there, what the y and z lists and the extents hold at
/// the positions it is done with is given back as it goes: each subtree's thread gives back those
/// of its own run that it has passed. With an executor of one thread, or a mesh with a
/// coordinate of -0.0, it is `split_greedily` on this thread.
void optimize_group(const OptimizerContext& context, Hierarchy& hierarchy, uint32_t g,
                    Executor& executor, const SubtreeSharing& sharing = {});
