#pragma once

/// Three 32-bit floats: a position, a direction, a box corner or a color (red, green, blue in
/// x, y, z). Every operation computes in extended precision (`long double`) and rounds to 32 bits
/// only where a component is stored or a float is returned.
struct Vector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  float& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
  float operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
};

/// The smallest and largest values that every running minimum and maximum starts from.
inline constexpr float kEmptyMin = 1e37f;
inline constexpr float kEmptyMax = -1e37f;

inline void vec_set(Vector& target, float x, float y, float z) { target = Vector{x, y, z}; }
inline void vec_copy(Vector& target, const Vector& source) { target = source; }

/// Each component is read before it is written, so `result` may be `a` or `b`.
inline void vec_add(Vector& result, const Vector& a, const Vector& b) {
  result.x = static_cast<float>(static_cast<long double>(a.x) + b.x);
  result.y = static_cast<float>(static_cast<long double>(a.y) + b.y);
  result.z = static_cast<float>(static_cast<long double>(a.z) + b.z);
}

/// Each component is read before it is written, so `result` may be `a` or `b`.
inline void vec_sub(Vector& result, const Vector& a, const Vector& b) {
  result.x = static_cast<float>(static_cast<long double>(a.x) - b.x);
  result.y = static_cast<float>(static_cast<long double>(a.y) - b.y);
  result.z = static_cast<float>(static_cast<long double>(a.z) - b.z);
}

inline void vec_scale(Vector& v, float s) {
  v.x = static_cast<float>(static_cast<long double>(v.x) * s);
  v.y = static_cast<float>(static_cast<long double>(v.y) * s);
  v.z = static_cast<float>(static_cast<long double>(v.z) * s);
}

/// y·y + x·x, then + z·z in extended precision, rounded to double; the square root in double,
/// rounded to float.
float vec_length(const Vector& v);

/// y·y + x·x, then + z·z, in extended precision and not rounded.
inline long double vec_dot(const Vector& a, const Vector& b) {
  long double sum = static_cast<long double>(a.y) * b.y + static_cast<long double>(a.x) * b.x;
  return sum + static_cast<long double>(a.z) * b.z;
}

/// result = a × b, each component rounded when stored. `result` must differ from both operands.
inline void vec_cross(Vector& result, const Vector& a, const Vector& b) {
  result.x =
      static_cast<float>(static_cast<long double>(a.y) * b.z - static_cast<long double>(a.z) * b.y);
  result.y =
      static_cast<float>(static_cast<long double>(a.z) * b.x - static_cast<long double>(a.x) * b.z);
  result.z =
      static_cast<float>(static_cast<long double>(a.x) * b.y - static_cast<long double>(a.y) * b.x);
}

/// `b` when a >= b, else `a`: of two equal values (0.0 and -0.0) the second is returned.
inline float float_min(float a, float b) { return a >= b ? b : a; }
/// `a` when a > b, else `b`: of two equal values the second is returned.
inline float float_max(float a, float b) { return a > b ? a : b; }

/// True when the cross product of the edges (corner 1 - corner 2) and (corner 1 - corner 3) has
/// length 0 (or a length that is not a number): coincident corners, corners on one line so exactly
/// that the product rounds to zero, or edges so short that it underflows.
bool is_degenerate(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                   float z3);
