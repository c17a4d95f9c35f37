#include "smooth/corner_normals_tasks.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/settings.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "smooth/adjacency.h"
#include "smooth/corner_normals.h"

/// What forming the corner normals in pieces of the vertices holds: the triangles' normals and
/// lengths, the inputs drawn from them, each piece's first vertex and the sums of each piece. A
/// piece's corners get indices into its own sums until the pieces are joined.
struct CornerNormalWork::Pieces {
  TriangleNormals triangles;
  std::optional<NormalInputs> inputs;
  std::vector<uint32_t> piece_first;  // pieces + 1 vertex numbers
  std::vector<std::vector<Vector>> piece_sums;
};

CornerNormalWork::CornerNormalWork(const Mesh& mesh, const Settings& settings, Adjacency& adjacency,
                                   Executor& executor)
    : mesh_(mesh), settings_(settings), adjacency_(adjacency), executor_(executor) {}

CornerNormalWork::~CornerNormalWork() = default;

void CornerNormalWork::prepare(uint32_t pieces) {
  prepare_inputs(pieces);
  prepare_corners();
}

void CornerNormalWork::prepare_corners() {
  if (!pieces_) return;
  try {
    adjacency_.corner_sum.assign(mesh_.triangles.size() * 3, 0);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
}

void CornerNormalWork::prepare_inputs(uint32_t pieces) {
  build_vertex_lists(mesh_, adjacency_);
  if (adjacency_.first.empty()) return;
  try {
    pieces_ = std::make_unique<Pieces>();
    adjacency_.sums.clear();
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
  TriangleNormals& triangles = pieces_->triangles;
  size_triangle_normals(mesh_, triangles);
  const uint32_t triangle_count = static_cast<uint32_t>(mesh_.triangles.size());
  if (executor_.threads() < 2) {
    form_triangle_normals(mesh_, 0, triangle_count, triangles);
  } else {
    executor_.for_ranges(triangle_count, kSmoothingRangesPerThread * executor_.threads(),
                         [&](size_t begin, size_t end) {
                           form_triangle_normals(mesh_, static_cast<uint32_t>(begin),
                                                 static_cast<uint32_t>(end), triangles);
                         });
  }
  pieces_->inputs.emplace(
      make_normal_inputs(triangles.normals, triangles.lengths, settings_.smooth_angle));
  cut_pieces(pieces);
}

void CornerNormalWork::cut_pieces(uint32_t pieces) {
  // Runs of vertices of about equal corner counts. Every corner belongs to one vertex, so the
  // pieces write different corners.
  const std::vector<uint32_t>& first = adjacency_.first;
  const uint32_t vertex_count = static_cast<uint32_t>(first.size()) - 1;
  std::vector<uint32_t>& piece_first = pieces_->piece_first;
  try {
    piece_first.push_back(0);
    for (uint32_t i = 1; i < pieces; ++i) {
      const uint32_t corners =
          static_cast<uint32_t>(static_cast<uint64_t>(first[vertex_count]) * i / pieces);
      uint32_t v = static_cast<uint32_t>(std::upper_bound(first.begin(), first.end() - 1, corners) -
                                         first.begin());
      piece_first.push_back(std::clamp(v, piece_first.back(), vertex_count));
    }
    piece_first.push_back(vertex_count);
    pieces_->piece_sums.resize(pieces);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
}

size_t CornerNormalWork::piece_count() const { return pieces_ ? pieces_->piece_sums.size() : 0; }

void CornerNormalWork::form_piece(size_t i) {
  Pieces& work = *pieces_;
  form_corner_normals(*work.inputs, adjacency_,
                      VertexRange{work.piece_first[i], work.piece_first[i + 1]},
                      CornerSumOutput{work.piece_sums[i], adjacency_.corner_sum.data()}, executor_);
}

void CornerNormalWork::join() {
  if (pieces_) {
    // The pieces' sums one after the other, as forming them in one run would have stored them,
    // and each corner's index moved past the sums of the pieces before its own. The pieces have
    // different corners and sums: joined on the threads that formed them.
    Adjacency& adjacency = adjacency_;
    Pieces& work = *pieces_;
    const size_t count = work.piece_sums.size();
    std::vector<uint32_t> offsets(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
      offsets[i + 1] = offsets[i] + static_cast<uint32_t>(work.piece_sums[i].size());
    }
    try {
      adjacency.sums.resize(offsets[count]);
    } catch (const std::bad_alloc&) {
      fail_run(message::kNoMemoryForSmoothingTables);
    }
    auto join_piece = [&](size_t i) {
      const uint32_t offset = offsets[i];
      if (offset > 0) {
        const uint32_t begin = adjacency.first[work.piece_first[i]];
        const uint32_t end = adjacency.first[work.piece_first[i + 1]];
        for (uint32_t c = begin; c < end; ++c) adjacency.corner_sum[adjacency.corners[c]] += offset;
      }
      std::copy(work.piece_sums[i].begin(), work.piece_sums[i].end(),
                adjacency.sums.begin() + offset);
      std::vector<Vector>().swap(work.piece_sums[i]);
    };
    if (executor_.threads() < 2) {
      for (size_t i = 0; i < count; ++i) join_piece(i);
    } else {
      executor_.run(count, join_piece);
    }
  }
  release_vertex_lists(adjacency_);
  pieces_.reset();
}
