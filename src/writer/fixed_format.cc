#include "writer/fixed_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

/// Floats from 2^23 up are integers; below 2^23, v × 10^9 stays below 2^53.
static constexpr float kIntegerFloats = 8388608.0f;
/// Integers below 2^64 fit the digit writer; larger floats go through snprintf.
static constexpr float kUnsignedLimit = 18446744073709551616.0f;

// The exact products below need the 64-bit significand of the x87 extended format.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be x87 extended");

/// Rounds 0 <= x < 2^62 to an integer in the current rounding mode (half to even by default),
/// like llrintl but inline: in [2^63, 2^64) the long double spacing is 1, so adding 2^63 rounds.
static uint64_t round_to_integer(long double x) {
  constexpr long double kShift = 9223372036854775808.0L;
  return static_cast<uint64_t>(static_cast<int64_t>((x + kShift) - kShift));
}

/// "00" to "99".
static constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

static constexpr double kDoublePowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

/// Rounds 0 <= x < 2^53 to an integer, half to even: below 2^52, adding 2^52 leaves a spacing of
/// 1, so the sum is rounded there; from 2^52 on every double is an integer.
static uint64_t round_double_to_integer(double x) {
  constexpr double kShift = 4503599627370496.0;  // 2^52
  return static_cast<uint64_t>(x < kShift ? (x + kShift) - kShift : x);
}

/// Writes n / 10^decimals with exactly `decimals` fraction digits, and no '.' for none. The
/// digits are produced from the right, two at a time, so that only divisions by the constant
/// 100 are needed.
static char* write_scaled_digits(char* out, uint64_t n, int decimals) {
  char digits[32];
  char* end = digits + sizeof digits;
  char* p = end;
  int left = decimals;
  for (; left >= 2; left -= 2) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (left == 1) {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  if (decimals > 0) *--p = '.';
  while (n >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * n, 2);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  size_t count = static_cast<size_t>(end - p);
  std::memcpy(out, p, count);
  return out + count;
}

/// `write_scaled_digits` for the decimals that the scene writes (2, 3 and 4) and an integer
/// part below 100, as most coordinates, normals and colors have: the digits go straight to
/// `out`, the divisions are by constants. Anything else takes the general way.
static char* write_scaled(char* out, uint64_t n, int decimals) {
  uint64_t whole = 0;
  uint32_t fraction = 0;
  switch (decimals) {
    case 2:
      whole = n / 100;
      fraction = static_cast<uint32_t>(n % 100);
      break;
    case 3:
      whole = n / 1000;
      fraction = static_cast<uint32_t>(n % 1000);
      break;
    case 4:
      whole = n / 10000;
      fraction = static_cast<uint32_t>(n % 10000);
      break;
    default:
      return write_scaled_digits(out, n, decimals);
  }
  if (whole >= 100) return write_scaled_digits(out, n, decimals);
  if (whole >= 10) {
    std::memcpy(out, kDigitPairs + 2 * whole, 2);
    out += 2;
  } else {
    *out++ = static_cast<char>('0' + whole);
  }
  *out++ = '.';
  if (decimals == 3) {
    *out++ = static_cast<char>('0' + fraction / 100);
    fraction %= 100;
  } else if (decimals == 4) {
    std::memcpy(out, kDigitPairs + 2 * (fraction / 100), 2);
    out += 2;
    fraction %= 100;
  }
  std::memcpy(out, kDigitPairs + 2 * fraction, 2);
  return out + 2;
}

static char* format_with_snprintf(char* out, float v, int decimals) {
  // 2^128 has 39 integer digits; with the sign, the point and 9 decimals that fits in 50.
  char text[64];
  int length = std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(v));
  if (length < 0) return out;
  size_t count =
      static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1;
  std::memcpy(out, text, count);
  return out + count;
}

char* format_fixed(char* out, float v, int decimals) {
  float magnitude = std::fabs(v);
  if (decimals < 0 || decimals > 9 || !(magnitude < kUnsignedLimit)) {
    return format_with_snprintf(out, v, decimals);
  }
  if (std::signbit(v)) *out++ = '-';
  if (magnitude >= kIntegerFloats) {
    out = write_scaled(out, static_cast<uint64_t>(magnitude), 0);
    if (decimals == 0) return out;
    *out++ = '.';
    std::memset(out, '0', static_cast<size_t>(decimals));
    return out + decimals;
  }
  // A 24-bit significand times 10^decimals (at most 21 odd bits) is exact in the 53-bit
  // significand of double, so the one rounding is the round half to even of the exact value to
  // an integer, which is what printf does to the exact binary value.
  double scaled = static_cast<double>(magnitude) * kDoublePowersOfTen[decimals];
  return write_scaled(out, round_double_to_integer(scaled), decimals);
}

char* format_plane_distance(char* out, float d) {
  // Below 2^40, d × 10000 (below 2^54) is exact in long double and rounds within uint64_t.
  // Larger floats are integers, for which the rounded value is d itself.
  if (!(std::fabs(d) < 1099511627776.0f)) return format_fixed(out, d, 2);
  // Rounding the magnitude is the same as rounding d, as half to even is symmetric. Rounding up
  // moves a positive value away from zero and a negative one toward zero.
  uint64_t k4 = round_to_integer(static_cast<long double>(std::fabs(d)) * 10000);
  bool negative = std::signbit(d);
  uint64_t hundredths = negative ? k4 / 100 : (k4 + 99) / 100;
  // A negative d whose result is zero still prints "-0.00", as printf prints a negative zero.
  if (negative) *out++ = '-';
  return write_scaled(out, hundredths, 2);
}
