#pragma once

#include "smooth/normal_search.h"
#include "smooth/vertex_normals.h"

class Executor;

/// `prepare_normal_search` with the directions and the sorting of the own normals within their
/// cells cut into ranges that run on the threads of `executor`. With one thread it is the
/// preparation on this thread, called directly. The search is the same either way.
void prepare_normal_search(NormalSearch& search, const NormalSearchInputs& inputs,
                           Executor& executor);

/// `group_owns_by_direction` with the first levels of halvings on this thread, until there are
/// kSmoothingRangesPerThread parts a thread, and the parts then grouped at once on the threads of
/// `executor`. With one thread it is the grouping on this thread, called directly. The groups
/// are the same either way.
void group_owns_by_direction(NormalSearch& search, Executor& executor);

/// `sum_own_normals` shared out among the threads of `executor`: the preparation from
/// kLeastSharedSearchTriangles triangles, the groups from kLeastSharedNormalGroups groups, cut
/// into kNormalGroupTasksPerThread tasks a thread, each task with its own scratch (the groups
/// write different sums). With one thread it is `sum_own_normals` on this thread, called
/// directly. The sums are the same either way.
void sum_own_normals(const NormalInputs& in, VertexCorners corners, VertexScratch& scratch,
                     Executor& executor);
