#pragma once

#include <cstdint>
#include <memory>

#include "mesh/vector.h"

struct Mesh;
struct Settings;
struct Adjacency;
class Executor;

/// Degrees per radian, held at double precision.
inline constexpr double kDegreesPerRadian = 57.29577951308232;

/// The unit normal (V2 - V0) x (V1 - V0) of triangle number `triangle`, scaled by the reciprocal
/// of its 32-bit length rounded to float; the zero vector when that length is not positive.
Vector triangle_normal(const Mesh& mesh, uint32_t triangle);

/// The angle in degrees, 0 to 180, between two vectors whose 32-bit cosine is `c` (their dot
/// product over the product of their lengths, formed in extended precision and rounded to float):
/// 180 below -1, 0 above 1, else the arc cosine (double) times `kDegreesPerRadian` in extended
/// precision, rounded to float. Non-increasing in `c`. Vectors of length 0 have the angle 0.
float angle_from_cosine(float c);

/// Which neighbours pass the strict test angle(own, other) < smooth_angle, decided
/// without an arc cosine: for c in [-1, 1] the angle does not grow with c, so the test holds
/// exactly for c >= `min_cosine`.
struct AngleTest {
  /// The least 32-bit c in [-1, 1] whose angle is below the smoothing angle; 2 when there is none.
  float min_cosine = 2.0f;
  /// The test's outcome for c above 1 (angle 0), for c below -1 (angle 180), and for a vector of
  /// length 0 on either side (angle 0).
  bool above_one = false;
  bool below_minus_one = false;
  bool zero_length = false;
};

/// The test for `smooth_angle`, found by bisection over the 32-bit values of c.
AngleTest make_angle_test(float smooth_angle);

/// angle(a, b) < smooth_angle for unit-or-zero normals `a` and `b` of 32-bit lengths
/// `la` and `lb`, bit for bit as the angle itself would decide it.
bool angle_test_passes(const AngleTest& test, const Vector& a, float la, const Vector& b, float lb);

/// The smoothing tables built in steps that threads can share: `prepare` builds the vertex lists,
/// forms every triangle's normal and cuts the vertices into pieces of about equal corner counts;
/// `form_piece(i)` forms the corner normals of piece i, and any number of pieces may be formed at
/// once; `join` then joins the pieces' sums and releases the vertex lists. Every triangle's normal
/// is formed once; a vertex whose normals lie provably well inside the smoothing angle of each
/// other gets one sum shared by all its triangles; elsewhere each distinct own normal is tested
/// against the vertex's normals pairwise. The same tables as summing per corner with an arc
/// cosine per neighbour, bit for bit, for any number of pieces. Every step ends the run through
/// `fail_run` when memory runs out.
class CornerNormalWork {
 public:
  CornerNormalWork(const Mesh& mesh, const Settings& settings, Adjacency& adjacency);
  ~CornerNormalWork();
  CornerNormalWork(const CornerNormalWork&) = delete;
  CornerNormalWork& operator=(const CornerNormalWork&) = delete;

  /// With `executor`, the triangles' normals are formed on its threads, and so are the sums of a
  /// vertex of many triangles in `form_piece`. The same as `prepare_inputs` then
  /// `prepare_corners`.
  void prepare(uint32_t pieces, Executor* executor = nullptr);
  /// `prepare` but for the table of every corner's sum, which only the pieces fill.
  void prepare_inputs(uint32_t pieces, Executor* executor = nullptr);
  /// The rest of `prepare`: the table of every corner's sum.
  void prepare_corners();
  /// The number of pieces (0 without vertices).
  size_t piece_count() const;
  void form_piece(size_t i);
  void join();

 private:
  struct Pieces;
  void form_triangle_normals(uint32_t begin, uint32_t end);

  const Mesh& mesh_;
  const Settings& settings_;
  Adjacency& adjacency_;
  std::unique_ptr<Pieces> pieces_;
};

/// Where corner k of triangle t finds its normal: `adjacency.sums[corner_sum_index(...)]`.
/// Corners with the same index have the same normal.
uint32_t corner_sum_index(const Adjacency& adjacency, uint32_t t, int k);
