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

#include "driver/fatal_error.h"
#include "driver/side_by_side.h"
#include "mesh/converter.h"
#include "smooth/adjacency.h"
#include "smooth/normal_search.h"

namespace {

/// `n` scaled by the reciprocal of its 32-bit length, the reciprocal rounded to float first; the
/// zero vector when the length is not positive (zero or not a number), and also when it is so
/// small (a subnormal sum of nearly opposite normals) that its reciprocal exceeds the float
/// range, which would write infinite and not-a-number components.
Vector normalized(Vector n) {
  float length = vec_length(n);
  float reciprocal = length > 0.0f ? static_cast<float>(1.0L / length) : 0.0f;
  if (std::isfinite(reciprocal) && reciprocal > 0.0f) {
    vec_scale(n, reciprocal);
  } else {
    n = Vector{};
  }
  return n;
}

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

/// Normals of 32-bit length in this range are unit normals up to rounding; the spread bound is
/// derived for them only.
constexpr float kUnitLow = 0.999f;
constexpr float kUnitHigh = 1.001f;
/// Slack on the bound for the cosine, far above the few units of 1e-7 that forming c from 32-bit
/// normals and lengths can err by.
constexpr double kCosineMargin = 1e-5;

/// An order of the bit patterns of normals, which only has to keep equal ones together: the
/// first two components as one word, then the third (comparing them with memcmp cost a call each).
bool bits_less(const Vector& a, const Vector& b) {
  uint64_t a_xy;
  uint64_t b_xy;
  std::memcpy(&a_xy, &a.x, sizeof a_xy);
  std::memcpy(&b_xy, &b.x, sizeof b_xy);
  if (a_xy != b_xy) return a_xy < b_xy;
  return std::bit_cast<uint32_t>(a.z) < std::bit_cast<uint32_t>(b.z);
}
bool bits_equal(const Vector& a, const Vector& b) {
  return std::memcmp(&a, &b, sizeof(Vector)) == 0;
}

constexpr uint32_t kNoSum = UINT32_MAX;

/// Scratch buffers reused for every vertex, so that the pass allocates once per size reached.
struct VertexScratch {
  /// Squared distance of each unit normal of the list from the list's reference normal; the
  /// distance itself where the bound is applied triangle by triangle.
  std::vector<double> spread;
  /// List positions whose sum needs the pairwise test.
  std::vector<uint32_t> pending;
  /// At a vertex of many triangles: the sums of the own normals, their places in the vertex's
  /// sums, and the search that finds them.
  std::vector<Vector> own_sums;
  std::vector<uint32_t> own_index;
  NormalSearch search;
  NormalSearchScratch search_scratch;
};

/// `angle_test_passes`, decided in double where c lies clearly away from the threshold, and from
/// -1 and 1 where the outcome there differs. The products of floats are exact in double and the
/// three sums round by a few parts in 1e16 of |a| |b|, and the lengths are those of a and b to
/// within float rounding, so the double c is within 1e-14 of the extended one: 1e-6 away from a
/// boundary, both round to the same side of it. A c clearly above the threshold passes whether
/// its 32-bit value comes out at most 1 or above it when c above 1 passes too (as it does for
/// every positive smoothing angle, so that a normal near its neighbour's, or its own, is settled
/// here); likewise below the threshold and -1. Anything closer, and zero or not-a-number
/// lengths, take the exact test.
bool angle_test_passes_quickly(const AngleTest& test, const Vector& a, float la, const Vector& b,
                               float lb) {
  constexpr double kClear = 1e-6;
  const double product = static_cast<double>(la) * lb;
  if (product > 0.0) {
    const double dot = (static_cast<double>(a.y) * b.y + static_cast<double>(a.x) * b.x) +
                       static_cast<double>(a.z) * b.z;
    const double c = dot / product;
    if (c >= static_cast<double>(test.min_cosine) + kClear && (c <= 1.0 - kClear || test.above_one)) {
      return true;
    }
    if (c <= static_cast<double>(test.min_cosine) - kClear &&
        (c >= -1.0 + kClear || !test.below_minus_one)) {
      return false;
    }
  }
  return angle_test_passes(test, a, la, b, lb);
}

/// `scratch.own_sums` for a vertex of many triangles (its `size` corners at `corners`): the sum
/// of each representative among the own positions `scratch.pending`, through the search.
void sum_through_search(VertexScratch& scratch, const std::vector<Vector>& normals,
                        const std::vector<float>& lengths, const uint32_t* corners, uint32_t size,
                        const AngleTest& test) {
  prepare_normal_search(scratch.search, test, normals, lengths, std::span(corners, size),
                        scratch.pending);
  scratch.own_sums.resize(scratch.pending.size());
  const uint32_t groups = normal_search_groups(scratch.search);
  for (uint32_t g = 0; g < groups; ++g) {
    sum_normal_group(scratch.search, g, scratch.own_sums, scratch.search_scratch);
  }
}

/// What the corner normals of a range of vertices are formed from, shared by every range.
struct NormalInputs {
  const std::vector<Vector>& normals;
  const std::vector<float>& lengths;
  AngleTest test;
  bool everything_passes;
  bool bound_usable;
  /// The greatest squared reach for which the spread bound clears the threshold (negative when
  /// none does): 1 - 0.502 reach^2 - margin >= min_cosine.
  double largest_reach_square;
};

/// Corner normals for the vertices [v_begin, v_end): the sums go to `sums`, the corners of these
/// vertices get their indices there in `conv.adjacency.corner_sum`.
void normals_for_vertices(Converter& conv, const NormalInputs& in, uint32_t v_begin,
                          uint32_t v_end, std::vector<Vector>& sums) {
  Adjacency& adjacency = conv.adjacency;
  const std::vector<Vector>& normals = in.normals;
  const std::vector<float>& lengths = in.lengths;
  const AngleTest& test = in.test;
  const bool everything_passes = in.everything_passes;
  const bool bound_usable = in.bound_usable;
  VertexScratch scratch;
  for (uint32_t v = v_begin; v < v_end; ++v) {
    // The vertex's corners, as 3 × triangle + corner: list position i is triangle list(i) / 3.
    const uint32_t* corners = adjacency.corners.data() + adjacency.first[v];
    auto list = [corners](uint32_t i) { return corners[i] / 3; };
    const uint32_t size = adjacency.first[v + 1] - adjacency.first[v];
    if (size == 0) continue;

    // The spread bound. With r the first unit normal of the list and e_i = |n_i - r|, the
    // triangle inequality gives |n_i - n_j| <= e_i + e_j, and for |n| >= 0.9989 the cosine of
    // the angle between n_i and n_j is at least 1 - |n_i - n_j|^2 / (2 |n_i| |n_j|), that is
    // at least 1 - 0.502 (e_i + E)^2 with E the largest e_j. The 32-bit c of any pair is then
    // no less than that minus the margin, and a c at or above the threshold passes, so a
    // triangle whose bound clears the threshold includes every triangle of the list. Normals of
    // length 0 or not a number pass against anything (la · lb is not above 0); any other
    // normal that is not a unit normal disables the bound at this vertex.
    // Every triangle of the list passes the bound when 2E does, which needs no root per
    // triangle: (2E)^2 = 4 E^2 against the greatest square the bound allows.
    bool bound_holds = bound_usable;
    const Vector* reference = nullptr;
    // Spreads in double: their rounding is some 1e-16 of the margin's 1e-5.
    double largest_square = 0.0;
    // Squared spreads until the roots are needed. Only grown: every entry read is written first.
    if (scratch.spread.size() < size) scratch.spread.resize(size);
    for (uint32_t i = 0; i < size && bound_holds; ++i) {
      float length = lengths[list(i)];
      if (length == 0.0f || std::isnan(length)) continue;
      if (!(length >= kUnitLow && length <= kUnitHigh)) {
        bound_holds = false;
        break;
      }
      const Vector& n = normals[list(i)];
      if (reference == nullptr) reference = &n;
      double dx = static_cast<double>(n.x) - reference->x;
      double dy = static_cast<double>(n.y) - reference->y;
      double dz = static_cast<double>(n.z) - reference->z;
      scratch.spread[i] = dx * dx + dy * dy + dz * dz;
      largest_square = std::max(largest_square, scratch.spread[i]);
    }
    const bool all_pass =
        bound_holds && (everything_passes || 4.0 * largest_square <= in.largest_reach_square);
    double largest_spread = 0.0;
    if (bound_holds && !all_pass) {
      for (uint32_t i = 0; i < size; ++i) scratch.spread[i] = std::sqrt(scratch.spread[i]);
      largest_spread = std::sqrt(largest_square);
    }

    auto add_sum = [&](const Vector& normal) {
      sums.push_back(normal);
      return static_cast<uint32_t>(sums.size() - 1);
    };
    // The sum over the whole list in list order, and the zero normal, each stored the first
    // time a triangle of this vertex needs it.
    uint32_t whole_list = kNoSum;
    uint32_t zero = kNoSum;
    auto whole_list_sum = [&]() {
      if (whole_list == kNoSum) {
        Vector sum;
        for (uint32_t j = 0; j < size; ++j) vec_add(sum, sum, normals[list(j)]);
        whole_list = add_sum(normalized(sum));
      }
      return whole_list;
    };
    auto zero_sum = [&]() {
      if (zero == kNoSum) zero = add_sum(Vector{});
      return zero;
    };
    auto store = [&](uint32_t i, uint32_t sum) { adjacency.corner_sum[corners[i]] = sum; };

    scratch.pending.clear();
    for (uint32_t i = 0; i < size; ++i) {
      const uint32_t t = list(i);
      const float length = lengths[t];
      if (length == 0.0f || std::isnan(length)) {
        // la · lb is 0 or not a number against every neighbour: all of them get the outcome
        // for a zero length.
        store(i, test.zero_length ? whole_list_sum() : zero_sum());
        continue;
      }
      if (all_pass) {
        store(i, whole_list_sum());
        continue;
      }
      if (bound_holds) {
        double reach = scratch.spread[i] + largest_spread;
        if (everything_passes || 1.0 - 0.502 * reach * reach - kCosineMargin >= test.min_cosine) {
          store(i, whole_list_sum());
          continue;
        }
      }
      scratch.pending.push_back(i);
    }

    constexpr uint32_t kRowLimit = 64;
    if (size > kRowLimit && !scratch.pending.empty() && normal_search_applies(test)) {
      sum_through_search(scratch, normals, lengths, corners, size, test);
      // One sum for each distinct own normal: its representative comes first.
      scratch.own_index.resize(scratch.pending.size());
      for (size_t k = 0; k < scratch.pending.size(); ++k) {
        const uint32_t stand = scratch.search.representative[k];
        scratch.own_index[k] =
            stand == k ? add_sum(normalized(scratch.own_sums[k])) : scratch.own_index[stand];
        store(scratch.pending[k], scratch.own_index[k]);
      }
      continue;
    }
    // Near the threshold: the pairwise test, once for each distinct own normal, since equal
    // own normals include the same neighbours and so get the same sum.
    std::sort(scratch.pending.begin(), scratch.pending.end(), [&](uint32_t a, uint32_t b) {
      return bits_less(normals[list(a)], normals[list(b)]);
    });
    // The test is symmetric (the same products, added in the same order), so at a vertex of at
    // most 64 triangles each pair is tested once: a row of outcomes is kept for every own
    // triangle tested, and a later row takes its entries against those from them.
    uint64_t rows[kRowLimit];
    uint64_t rows_known = 0;
    auto passes = [&](uint32_t i, uint32_t j) {
      return angle_test_passes_quickly(test, normals[list(i)], lengths[list(i)], normals[list(j)],
                                       lengths[list(j)]);
    };
    for (size_t run = 0; run < scratch.pending.size();) {
      const uint32_t own_position = scratch.pending[run];
      const Vector& own = normals[list(own_position)];
      Vector sum;
      if (size <= kRowLimit) {
        uint64_t row = 0;
        for (uint32_t j = 0; j < size; ++j) {
          const bool pass = (rows_known >> j & 1) != 0 ? (rows[j] >> own_position & 1) != 0
                                                       : passes(own_position, j);
          row |= static_cast<uint64_t>(pass) << j;
          if (pass) vec_add(sum, sum, normals[list(j)]);
        }
        rows[own_position] = row;
        rows_known |= uint64_t{1} << own_position;
      } else {
        for (uint32_t j = 0; j < size; ++j) {
          if (passes(own_position, j)) vec_add(sum, sum, normals[list(j)]);
        }
      }
      const uint32_t index = add_sum(normalized(sum));
      size_t end = run;
      while (end < scratch.pending.size() &&
             bits_equal(normals[list(scratch.pending[end])], own)) {
        store(scratch.pending[end], index);
        ++end;
      }
      run = end;
    }
  }
}

}  // namespace

Vector triangle_normal(const Converter& conv, uint32_t triangle) {
  const Triangle& t = conv.triangles[triangle];
  const Vector& v0 = conv.vertices.entries[t.vertex[0]];
  const Vector& v1 = conv.vertices.entries[t.vertex[1]];
  const Vector& v2 = conv.vertices.entries[t.vertex[2]];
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

float vector_angle(const Vector& a, const Vector& b) {
  float la = vec_length(a);
  float lb = vec_length(b);
  long double product = static_cast<long double>(la) * lb;
  if (!(product > 0.0L)) return 0.0f;
  return angle_from_cosine(static_cast<float>(vec_dot(a, b) / product));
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

namespace {

/// What forming the corner normals in pieces of the vertices holds: the triangles' normals and
/// lengths, the inputs drawn from them, each piece's first vertex and the sums of each piece. A
/// piece's corners get indices into its own sums until the pieces are joined.
struct CornerNormalPieces {
  std::vector<Vector> normals;
  std::vector<float> lengths;
  std::optional<NormalInputs> inputs;
  std::vector<uint32_t> piece_first;  // pieces + 1 vertex numbers
  std::vector<std::vector<Vector>> piece_sums;
  std::atomic<uint32_t> next_piece{0};
};

/// Forms every triangle's normal (the second half on a second thread when `threads` allows) and
/// cuts the vertices into `pieces` runs of about equal corner counts.
void prepare_pieces(Converter& conv, CornerNormalPieces& work, unsigned threads, uint32_t pieces) {
  Adjacency& adjacency = conv.adjacency;
  const uint32_t triangle_count = static_cast<uint32_t>(conv.triangles.size());
  std::vector<Vector>& normals = work.normals;
  std::vector<float>& lengths = work.lengths;
  try {
    adjacency.corner_sum.assign(static_cast<size_t>(triangle_count) * 3, 0);
    adjacency.sums.clear();
    normals.resize(triangle_count);
    lengths.resize(triangle_count);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for smooth triangles.\n");
  }
  // Each normal and its length are pure functions of the triangle's corners: form them once.
  auto form_normals = [&](uint32_t begin, uint32_t end) {
    for (uint32_t t = begin; t < end; ++t) {
      normals[t] = triangle_normal(conv, t);
      lengths[t] = vec_length(normals[t]);
    }
  };
  if (threads > 1) {
    const uint32_t half = triangle_count / 2;
    run_side_by_side([&] { form_normals(half, triangle_count); }, [&] { form_normals(0, half); });
  } else {
    form_normals(0, triangle_count);
  }
  const AngleTest test = make_angle_test(conv.smooth_angle);
  work.inputs.emplace(NormalInputs{
      normals, lengths, test,
      // Every cosine c lies in [-1, 1] or beyond; when all of them pass, every unit pair passes.
      test.min_cosine <= -1.0f && test.below_minus_one && test.above_one && test.zero_length,
      // The spread bound rests on "c above 1 and zero lengths pass"; both hold whenever some c in
      // [-1, 1] passes, since then the smoothing angle exceeds 0.
      test.min_cosine <= 1.0f && test.above_one && test.zero_length,
      (1.0 - kCosineMargin - static_cast<double>(test.min_cosine)) / 0.502});
  // Every corner belongs to one vertex, so the pieces write different corners.
  const uint32_t vertex_count = static_cast<uint32_t>(adjacency.first.size()) - 1;
  try {
    work.piece_first.push_back(0);
    for (uint32_t i = 1; i < pieces; ++i) {
      const uint32_t corners = static_cast<uint32_t>(
          static_cast<uint64_t>(adjacency.first[vertex_count]) * i / pieces);
      uint32_t v = static_cast<uint32_t>(
          std::upper_bound(adjacency.first.begin(), adjacency.first.end() - 1, corners) -
          adjacency.first.begin());
      v = std::clamp(v, work.piece_first.back(), vertex_count);
      work.piece_first.push_back(v);
    }
    work.piece_first.push_back(vertex_count);
    work.piece_sums.resize(pieces);
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for smooth triangles.\n");
  }
}

/// Forms the corner normals of pieces until none is left; any number of threads at once.
void take_pieces(Converter& conv, CornerNormalPieces& work) {
  const uint32_t pieces = static_cast<uint32_t>(work.piece_sums.size());
  try {
    for (uint32_t i = work.next_piece.fetch_add(1); i < pieces; i = work.next_piece.fetch_add(1)) {
      normals_for_vertices(conv, *work.inputs, work.piece_first[i], work.piece_first[i + 1],
                           work.piece_sums[i]);
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for smooth triangles.\n");
  }
}

/// Once every piece is done: their sums one after the other in `conv.adjacency.sums`, as forming
/// them in one run would have stored them, and each corner's index moved past the sums of the
/// pieces before its own.
void join_pieces(Converter& conv, CornerNormalPieces& work) {
  Adjacency& adjacency = conv.adjacency;
  try {
    size_t total = 0;
    for (const std::vector<Vector>& sums : work.piece_sums) total += sums.size();
    adjacency.sums.reserve(total);
    for (size_t i = 0; i < work.piece_sums.size(); ++i) {
      const uint32_t offset = static_cast<uint32_t>(adjacency.sums.size());
      if (offset > 0) {
        const uint32_t begin = adjacency.first[work.piece_first[i]];
        const uint32_t end = adjacency.first[work.piece_first[i + 1]];
        for (uint32_t c = begin; c < end; ++c) adjacency.corner_sum[adjacency.corners[c]] += offset;
      }
      adjacency.sums.insert(adjacency.sums.end(), work.piece_sums[i].begin(),
                            work.piece_sums[i].end());
      std::vector<Vector>().swap(work.piece_sums[i]);
    }
  } catch (const std::bad_alloc&) {
    fatal_error("Insufficient memory for smooth triangles.\n");
  }
}

}  // namespace

void compute_corner_normals(Converter& conv, unsigned threads) {
  if (conv.adjacency.first.empty()) return;
  const bool shared = threads > 1 && conv.triangles.size() > 4096;
  CornerNormalPieces work;
  prepare_pieces(conv, work, shared ? 2 : 1, shared ? 2 : 1);
  if (shared) {
    run_side_by_side([&] { take_pieces(conv, work); }, [&] { take_pieces(conv, work); });
  } else {
    take_pieces(conv, work);
  }
  join_pieces(conv, work);
}

struct SmoothingWork::State {
  enum Stage : int { kPreparing, kReady, kFailed };
  std::atomic<bool> claimed{false};
  std::atomic<int> stage{kPreparing};
  CornerNormalPieces pieces;
};

SmoothingWork::SmoothingWork(Converter& conv) : conv_(conv), state_(std::make_unique<State>()) {}

SmoothingWork::~SmoothingWork() = default;

void SmoothingWork::share() {
  State& s = *state_;
  if (!s.claimed.exchange(true, std::memory_order_acq_rel)) {
    // Pieces small enough that a thread coming to them late still finds some.
    constexpr uint32_t kPieces = 64;
    try {
      build_vertex_lists(conv_);
      if (!conv_.adjacency.first.empty()) prepare_pieces(conv_, s.pieces, 1, kPieces);
    } catch (...) {
      s.stage.store(State::kFailed, std::memory_order_release);
      s.stage.notify_all();
      throw;
    }
    s.stage.store(State::kReady, std::memory_order_release);
    s.stage.notify_all();
  } else {
    for (int stage = s.stage.load(std::memory_order_acquire); stage == State::kPreparing;
         stage = s.stage.load(std::memory_order_acquire)) {
      s.stage.wait(stage, std::memory_order_acquire);
    }
    if (s.stage.load(std::memory_order_acquire) == State::kFailed) return;
  }
  take_pieces(conv_, s.pieces);
}

void SmoothingWork::finish() {
  if (!state_->claimed.load(std::memory_order_acquire)) share();
  if (!conv_.adjacency.first.empty()) join_pieces(conv_, state_->pieces);
  release_vertex_lists(conv_);
  std::vector<Vector>().swap(state_->pieces.normals);
  std::vector<float>().swap(state_->pieces.lengths);
}

void corner_normals(const Converter& conv, uint32_t t, Vector normals[3]) {
  for (int k = 0; k < 3; ++k) normals[k] = conv.adjacency.sums[corner_sum_index(conv, t, k)];
}

uint32_t corner_sum_index(const Converter& conv, uint32_t t, int k) {
  return conv.adjacency.corner_sum[3 * size_t{t} + static_cast<size_t>(k)];
}
