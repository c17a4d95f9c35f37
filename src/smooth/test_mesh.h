#pragma once

// Helpers for the smoothing tests: a converter filled by hand, and the corner normals computed the
// slow, literal way (every normal recomputed, an arc cosine per neighbour) to compare against.

#include <cmath>
#include <cstdint>
#include <vector>

#include "conversion_parts.h"
#include "mesh/vector.h"
#include "smooth/corner_normals.h"

/// Fills `conv.mesh.vertices` and `conv.mesh.triangles` as intake would, merging exactly equal
/// corners.
struct TestMesh {
  Conversion conv;

  explicit TestMesh(float smooth_angle) { conv.settings.smooth_angle = smooth_angle; }

  uint32_t vertex(const Vector& p) {
    for (uint32_t i = 0; i < conv.mesh.vertices.entries.size(); ++i) {
      const Vector& q = conv.mesh.vertices.entries[i];
      if (q.x == p.x && q.y == p.y && q.z == p.z) return static_cast<uint32_t>(i);
    }
    conv.mesh.vertices.entries.push_back(p);
    return static_cast<uint32_t>(conv.mesh.vertices.entries.size() - 1);
  }

  /// Appends a triangle and returns its number.
  uint32_t add(const Vector& a, const Vector& b, const Vector& c) {
    // One statement each, so that new corners are numbered in corner order.
    uint32_t ia = vertex(a);
    uint32_t ib = vertex(b);
    uint32_t ic = vertex(c);
    return add_indices(ia, ib, ic);
  }

  uint32_t add_indices(uint32_t a, uint32_t b, uint32_t c) {
    conv.mesh.triangles.push_back(Triangle{{a, b, c}, 0});
    return static_cast<uint32_t>(conv.mesh.triangles.size() - 1);
  }
};

/// 1 / `length` (positive and finite) rounded as an extended-precision quotient is, to 64
/// significant bits with ties to even, then to float; worked out by integer division of the
/// length's significand rather than by dividing floating-point numbers.
inline float exact_reciprocal(float length) {
  int exponent;
  const float fraction = std::frexp(length, &exponent);
  // length = m 2^(exponent - 24) with m in [2^23, 2^24), so
  // 1 / length = (2^88 / m) 2^(-64 - exponent), and 2^88 / m lies in (2^64, 2^65].
  const uint64_t m = static_cast<uint64_t>(std::ldexp(fraction, 24));
  const unsigned __int128 numerator = static_cast<unsigned __int128>(1) << 88;
  unsigned __int128 quotient = numerator / m;
  const bool inexact = numerator % m != 0;
  int scale = -64 - exponent;
  int bits = 0;
  while (quotient >> bits != 0) ++bits;
  if (bits > 64) {
    const int dropped_bits = bits - 64;
    const unsigned __int128 dropped =
        quotient & ((static_cast<unsigned __int128>(1) << dropped_bits) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (dropped_bits - 1);
    quotient >>= dropped_bits;
    scale += dropped_bits;
    if (dropped > half || (dropped == half && (inexact || (quotient & 1) != 0))) ++quotient;
  }
  // At most 2^64: exact in extended precision, rounded once more to float.
  return static_cast<float>(std::ldexp(static_cast<long double>(quotient), scale));
}

/// `n` scaled by the reciprocal of its 32-bit length (as `vec_length` measures it) rounded to
/// float; zero when the length is not positive or not finite, or when the reciprocal is beyond
/// the float range. Computed apart from the product code: the reciprocal by `exact_reciprocal`,
/// each component's product with it exactly in double (two 24-bit significands) and then
/// rounded once to float.
inline Vector exact_normalized(const Vector& n) {
  const float length = vec_length(n);
  if (!(length > 0.0f) || std::isinf(length)) return Vector{};
  const float reciprocal = exact_reciprocal(length);
  if (std::isinf(reciprocal)) return Vector{};
  auto scaled = [reciprocal](float c) {
    return static_cast<float>(static_cast<double>(c) * static_cast<double>(reciprocal));
  };
  return Vector{scaled(n.x), scaled(n.y), scaled(n.z)};
}

/// The unit normal (V2 - V0) x (V1 - V0), normalized by `exact_normalized`.
inline Vector literal_normal(const Vector& v0, const Vector& v1, const Vector& v2) {
  Vector a;
  Vector b;
  Vector n;
  vec_sub(a, v1, v0);
  vec_sub(b, v2, v0);
  vec_cross(n, b, a);
  return exact_normalized(n);
}

inline Vector literal_normal(const Conversion& conv, uint32_t t) {
  const Triangle& tri = conv.mesh.triangles[t];
  return literal_normal(conv.mesh.vertices.entries[tri.vertex[0]],
                        conv.mesh.vertices.entries[tri.vertex[1]],
                        conv.mesh.vertices.entries[tri.vertex[2]]);
}

/// The angle between `a` and `b` in degrees, 0 to 180, through `angle_from_cosine`; 0 when
/// either has length 0.
inline float vector_angle(const Vector& a, const Vector& b) {
  float la = vec_length(a);
  float lb = vec_length(b);
  long double product = static_cast<long double>(la) * lb;
  if (!(product > 0.0L)) return 0.0f;
  return angle_from_cosine(static_cast<float>(vec_dot(a, b) / product));
}

/// The angle exactly as described, with an arc cosine.
inline float literal_angle(const Vector& a, const Vector& b) {
  float la = vec_length(a);
  float lb = vec_length(b);
  if (!(static_cast<long double>(la) * lb > 0.0L)) return 0.0f;
  float c = static_cast<float>(vec_dot(a, b) / (static_cast<long double>(la) * lb));
  if (c < -1.0f) return 180.0f;
  if (c > 1.0f) return 0.0f;
  return static_cast<float>(static_cast<long double>(std::acos(static_cast<double>(c))) *
                            57.29577951308232);
}

/// The three corner normals of triangle `t`, in stored vertex order: at each corner, the sum in
/// list order (32-bit store after every addition) of the normals of the vertex's triangles whose
/// angle with t's own normal is below `smooth_angle`, normalized like `triangle_normal` and zero
/// when its length is 0. Reads only what `build_adjacency` computed, so it is safe to call from
/// several threads at once.
inline void corner_normals(const Adjacency& adjacency, uint32_t t, Vector normals[3]) {
  for (int k = 0; k < 3; ++k) normals[k] = adjacency.sums[corner_sum_index(adjacency, t, k)];
}

/// Corner normals of every triangle, computed literally from lists built by pushing at the head
/// in intake order: for each corner, every neighbour's normal recomputed and its angle taken.
inline std::vector<Vector> literal_corner_normals(const Conversion& conv) {
  std::vector<std::vector<uint32_t>> pushed(conv.mesh.vertices.entries.size());
  for (uint32_t t = 0; t < conv.mesh.triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k) pushed[conv.mesh.triangles[t].vertex[k]].push_back(t);
  }
  std::vector<Vector> result(conv.mesh.triangles.size() * 3);
  for (uint32_t t = 0; t < conv.mesh.triangles.size(); ++t) {
    Vector own = literal_normal(conv, t);
    for (int k = 0; k < 3; ++k) {
      const std::vector<uint32_t>& list = pushed[conv.mesh.triangles[t].vertex[k]];
      Vector sum;
      for (size_t i = list.size(); i-- > 0;) {
        Vector other = literal_normal(conv, list[i]);
        if (literal_angle(own, other) < conv.settings.smooth_angle) vec_add(sum, sum, other);
      }
      result[3 * t + k] = exact_normalized(sum);
    }
  }
  return result;
}
