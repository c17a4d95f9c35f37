#include "smooth/corner_normals.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/settings.h"
#include "parallel/executor.h"
#include "smooth/adjacency.h"
#include "smooth/vertex_normals.h"

namespace {

/// Position of a float in the order of values, as an integer: adjacent floats differ by 1, and
/// 0.0 and -0.0 share a position.
int64_t float_order(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return (bits >> 31) != 0 ? -static_cast<int64_t>(bits & 0x7fffffffu) : static_cast<int64_t>(bits);
}

float float_at_order(int64_t order) {
  uint32_t bits =
      order < 0 ? static_cast<uint32_t>(-order) | 0x80000000u : static_cast<uint32_t>(order);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

Vector triangle_normal(const Mesh& mesh, uint32_t triangle) {
  const Triangle& t = mesh.triangles[triangle];
  const Vector& v0 = mesh.vertices.entries[t.vertex[0]];
  const Vector& v1 = mesh.vertices.entries[t.vertex[1]];
  const Vector& v2 = mesh.vertices.entries[t.vertex[2]];
  Vector a;
  Vector b;
  vec_sub(a, v1, v0);
  vec_sub(b, v2, v0);
  Vector n;
  vec_cross(n, b, a);
  return normalized(n);
}

float angle_from_cosine(float c) {
  if (c < -1.0f) return 180.0f;
  if (c > 1.0f) return 0.0f;
  // The product is formed at extended precision, like all arithmetic between two stores (formed
  // in double instead, it rounds to the same 32-bit angle for every c in [-1, 1]).
  return static_cast<float>(static_cast<long double>(std::acos(static_cast<double>(c))) *
                            kDegreesPerRadian);
}

AngleTest make_angle_test(float smooth_angle) {
  AngleTest test;
  test.above_one = 0.0f < smooth_angle;
  test.below_minus_one = 180.0f < smooth_angle;
  test.zero_length = 0.0f < smooth_angle;
  if (!(angle_from_cosine(1.0f) < smooth_angle)) return test;
  // Invariant: the test fails at `low` (or `low` is below -1) and holds at `high`.
  int64_t low = float_order(-1.0f) - 1;
  int64_t high = float_order(1.0f);
  while (high - low > 1) {
    int64_t middle = low + (high - low) / 2;
    if (angle_from_cosine(float_at_order(middle)) < smooth_angle) {
      high = middle;
    } else {
      low = middle;
    }
  }
  test.min_cosine = float_at_order(high);
  return test;
}

bool angle_test_passes(const AngleTest& test, const Vector& a, float la, const Vector& b,
                       float lb) {
  long double product = static_cast<long double>(la) * lb;
  if (!(product > 0.0L)) return test.zero_length;
  float c = static_cast<float>(vec_dot(a, b) / product);
  if (c < -1.0f) return test.below_minus_one;
  if (c > 1.0f) return test.above_one;
  // A c that is not a number fails, as its angle would.
  return c >= test.min_cosine;
}

/// What forming the corner normals in pieces of the vertices holds: the triangles' normals and
/// lengths, the inputs drawn from them, each piece's first vertex and the sums of each piece. A
/// piece's corners get indices into its own sums until the pieces are joined.
struct CornerNormalWork::Pieces {
  std::vector<Vector> normals;
  std::vector<float> lengths;
  std::optional<NormalInputs> inputs;
  std::vector<uint32_t> piece_first;  // pieces + 1 vertex numbers
  std::vector<std::vector<Vector>> piece_sums;
};

CornerNormalWork::CornerNormalWork(const Mesh& mesh, const Settings& settings, Adjacency& adjacency)
    : mesh_(mesh), settings_(settings), adjacency_(adjacency) {}

CornerNormalWork::~CornerNormalWork() = default;

void CornerNormalWork::form_triangle_normals(uint32_t begin, uint32_t end) {
  // Each normal and its length are pure functions of the triangle's corners: formed once.
  for (uint32_t t = begin; t < end; ++t) {
    pieces_->normals[t] = triangle_normal(mesh_, t);
    pieces_->lengths[t] = vec_length(pieces_->normals[t]);
  }
}

void CornerNormalWork::prepare(uint32_t piece_count, Executor* executor) {
  prepare_inputs(piece_count, executor);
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

void CornerNormalWork::prepare_inputs(uint32_t piece_count, Executor* executor) {
  build_vertex_lists(mesh_, adjacency_);
  if (adjacency_.first.empty()) return;
  Adjacency& adjacency = adjacency_;
  const uint32_t triangle_count = static_cast<uint32_t>(mesh_.triangles.size());
  try {
    pieces_ = std::make_unique<Pieces>();
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
  Pieces& work = *pieces_;
  try {
    adjacency.sums.clear();
    work.normals.resize(triangle_count);
    work.lengths.resize(triangle_count);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
  if (executor != nullptr) {
    executor->for_ranges(triangle_count, 4 * executor->threads(), [&](size_t begin, size_t end) {
      form_triangle_normals(static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
    });
  } else {
    form_triangle_normals(0, triangle_count);
  }
  work.inputs.emplace(make_normal_inputs(work.normals, work.lengths, settings_.smooth_angle));
  work.inputs->executor = executor;
  // Runs of vertices of about equal corner counts. Every corner belongs to one vertex, so the
  // pieces write different corners.
  const uint32_t vertex_count = static_cast<uint32_t>(adjacency.first.size()) - 1;
  try {
    work.piece_first.push_back(0);
    for (uint32_t i = 1; i < piece_count; ++i) {
      const uint32_t corners = static_cast<uint32_t>(
          static_cast<uint64_t>(adjacency.first[vertex_count]) * i / piece_count);
      uint32_t v = static_cast<uint32_t>(
          std::upper_bound(adjacency.first.begin(), adjacency.first.end() - 1, corners) -
          adjacency.first.begin());
      v = std::clamp(v, work.piece_first.back(), vertex_count);
      work.piece_first.push_back(v);
    }
    work.piece_first.push_back(vertex_count);
    work.piece_sums.resize(piece_count);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
}

size_t CornerNormalWork::piece_count() const { return pieces_ ? pieces_->piece_sums.size() : 0; }

void CornerNormalWork::form_piece(size_t i) {
  Pieces& work = *pieces_;
  try {
    // A piece's corners get indices into its own sums until the pieces are joined.
    VertexScratch scratch;
    for (uint32_t v = work.piece_first[i]; v < work.piece_first[i + 1]; ++v) {
      const uint32_t first = adjacency_.first[v];
      normals_for_vertex(
          *work.inputs,
          VertexCorners{adjacency_.corners.data() + first, adjacency_.first[v + 1] - first},
          work.piece_sums[i], adjacency_.corner_sum.data(), scratch);
    }
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
}

void CornerNormalWork::join() {
  Adjacency& adjacency = adjacency_;
  if (pieces_ && !adjacency.first.empty()) {
    // The pieces' sums one after the other, as forming them in one run would have stored them,
    // and each corner's index moved past the sums of the pieces before its own. The pieces have
    // different corners and sums: joined on the threads that formed them.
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
    Executor* executor = work.inputs ? work.inputs->executor : nullptr;
    if (executor != nullptr && executor->threads() > 1) {
      executor->run(count, join_piece);
    } else {
      for (size_t i = 0; i < count; ++i) join_piece(i);
    }
  }
  release_vertex_lists(adjacency_);
  pieces_.reset();
}

uint32_t corner_sum_index(const Adjacency& adjacency, uint32_t t, int k) {
  return adjacency.corner_sum[3 * size_t{t} + static_cast<size_t>(k)];
}
