#include "driver/number_scan.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// True when the validated token [p, end) (no sign, at least one digit, optional exponent with at
/// least one digit) is at least 1 in magnitude. Only called after the conversion reported a range
/// error, which for a nonzero number means it rounds to zero or beyond the largest float; the two
/// are told apart by the decimal exponent of the first nonzero digit, which is far from 0 in both.
static bool magnitude_at_least_one(const char* p, const char* end) {
  // Saturate long digit runs and exponents well inside int64_t; any saturated value is already
  // decisive, as the range error means the power of ten is below -38 or above 38.
  constexpr int64_t kCap = int64_t{1} << 50;
  bool seen_nonzero = false;
  bool in_fraction = false;
  int64_t integer_digits = 0;
  int64_t fraction_zeros = 0;
  for (; p != end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      in_fraction = true;
    } else if (!in_fraction) {
      if (seen_nonzero || *p != '0') {
        seen_nonzero = true;
        if (integer_digits < kCap) ++integer_digits;
      }
    } else if (!seen_nonzero) {
      if (*p != '0') {
        seen_nonzero = true;
      } else if (fraction_zeros < kCap) {
        ++fraction_zeros;
      }
    }
  }
  // The decimal exponent of the first nonzero digit, before the explicit exponent.
  int64_t lead = integer_digits > 0 ? integer_digits - 1 : -(fraction_zeros + 1);
  int64_t exponent = 0;
  if (p != end) {
    ++p;  // the exponent marker
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p != end; ++p) {
      if (exponent < kCap) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return lead + exponent >= 0;
}

ScanResult scan_float(const char* p, const char* end) {
  while (p != end && is_space(*p)) ++p;
  bool negative = false;
  // from_chars takes a '-' but not a '+', so a '+' is left out of what it reads.
  const char* number = p;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
    if (!negative) number = p;
  }
  const char* digits = p;
  bool any_digit = false;
  // The value of the first nine digits, the count of all digits and of the fraction digits,
  // for the common short number that needs no general conversion.
  uint32_t whole = 0;
  int digit_count = 0;
  int fraction_digits = 0;
  while (p != end && is_digit(*p)) {
    if (digit_count < 9) whole = whole * 10 + static_cast<uint32_t>(*p - '0');
    ++digit_count;
    ++p;
  }
  if (p != end && *p == '.') {
    ++p;
    const char* fraction = p;
    while (p != end && is_digit(*p)) {
      if (digit_count < 9) whole = whole * 10 + static_cast<uint32_t>(*p - '0');
      ++digit_count;
      ++p;
    }
    fraction_digits = static_cast<int>(p - fraction);
  }
  any_digit = digit_count > 0;
  // A NUL stops every loop above and below, since it is neither white space, sign, digit nor '.'.
  if (!any_digit) return {ScanStatus::kNone, 0.0f, p};
  const char* exponent_start = p;
  if (p != end && (*p == 'e' || *p == 'E')) {
    // The conversion has consumed the marker and any sign by the time it finds no digit and cannot
    // give them back, so a marker without digits fails the whole number.
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return {ScanStatus::kNone, 0.0f, p};
    while (p != end && is_digit(*p)) ++p;
  }
  // Up to 2^24 every integer is a float and so is every power of ten up to 1e10, so one float
  // division is the correctly rounded quotient: the same value as the general conversion.
  static constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                           1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (p == exponent_start && digit_count <= 9 && whole <= (uint32_t{1} << 24) &&
      fraction_digits <= 10) {
    float quotient = static_cast<float>(whole) / kPowersOfTen[fraction_digits];
    return {ScanStatus::kOk, negative ? -quotient : quotient, p};
  }
  float value = 0.0f;
  std::from_chars_result converted = std::from_chars(number, p, value, std::chars_format::general);
  if (converted.ec == std::errc()) return {ScanStatus::kOk, value, p};
  // The token was checked above, so no other error is expected; failing it is the safe answer.
  if (converted.ec != std::errc::result_out_of_range) return {ScanStatus::kNone, 0.0f, p};
  // A range error leaves `value` alone; the rounded result is ±0 (underflow, accepted) or
  // ±infinity.
  if (magnitude_at_least_one(digits, p)) {
    float infinity = std::numeric_limits<float>::infinity();
    return {ScanStatus::kOverflow, negative ? -infinity : infinity, p};
  }
  return {ScanStatus::kOk, negative ? -0.0f : 0.0f, p};
}
