#pragma once

#include <cstddef>

/// Writes exactly what printf("%.*f", decimals, (double)v) writes in the default rounding mode,
/// for `decimals` 0 to 9 and every float v except NaN and infinities, and returns the end of the
/// text (no NUL is written). The exact binary value is rounded half to even; a negative value,
/// -0.0 included, keeps its '-' even when it prints as zero. `out` needs room for 48 characters,
/// 51 with more than 6 decimals (-FLT_MAX has 39 integer digits).
char* format_fixed(char* out, float v, int decimals);

/// The fewest characters that `format_fixed` writes with `decimals` decimals: those of zero,
/// "0" or "0." and the decimals.
constexpr size_t least_fixed_size(int decimals) {
  return decimals > 0 ? 2 + static_cast<size_t>(decimals) : 1;
}

/// Writes the plane distance `d` of a bounding box with two decimals, rounded outward (up) so that
/// it is at least the four-decimal value that the file writes for coordinates: with k4 the
/// integer 10000 × that four-decimal value, it writes ceil(k4 / 100) / 100. A result of zero
/// prints "-0.00" when d is negative or -0.0, as printf prints a negative zero, and "0.00"
/// otherwise. `d` is finite; `out` needs room for 48 characters. Returns the end of the text (no
/// NUL is written).
char* format_plane_distance(char* out, float d);
