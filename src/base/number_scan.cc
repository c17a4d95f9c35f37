#include "base/number_scan.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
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

/// Reads the run of digits at p (up to `end`), adds it to `digit_count` and, while the count stays
/// within nineteen, appends the digits to `whole`; returns the first character after the run.
/// Eight characters at a time where that many are left: the first non-digit among them ends the
/// run, and the digits before it are converted together. Always inlined, so that `whole` and
/// `digit_count` stay in registers rather than going through memory at every step.
[[gnu::always_inline]] static inline const char* read_digits(const char* p, const char* end,
                                                             uint64_t& whole, int& digit_count) {
  constexpr uint64_t kZeros = 0x3030303030303030;
  static constexpr uint64_t kScale[] = {1,      10,      100,      1000,     10000,
                                        100000, 1000000, 10000000, 100000000};
  while (end - p >= 8 && digit_count <= 19 - 8) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, p, 8);  // little-endian: the first character is the lowest byte
    // A byte is a digit when its upper half is 3 and it stays so with 6 added. A carry out of a
    // byte of FA or more reaches only later bytes, and that byte is already not a digit.
    uint64_t not_digit = ((chunk & 0xF0F0F0F0F0F0F0F0) ^ kZeros) |
                         (((chunk + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) ^ kZeros);
    int count = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
    if (count == 0) return p;
    // The digits moved to the top bytes (zeros below act as leading zeros), then combined in
    // pairs, fours and the eight.
    uint64_t value = (chunk - kZeros) << (8 * (8 - count));
    value = value * 10 + (value >> 8);
    value = (((value & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
             (((value >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
            32;
    whole = whole * kScale[count] + value;
    digit_count += count;
    p += count;
    if (count < 8) return p;
  }
  while (p != end && is_digit(*p)) {
    if (digit_count < 19) whole = whole * 10 + static_cast<uint64_t>(*p - '0');
    ++digit_count;
    ++p;
  }
  return p;
}

// Every power of ten up to 10^27 is exact in extended precision: 5^27 < 2^64.
constexpr int kMaxExactFraction = 27;

/// Sets `quotient` to whole / 10^fraction_digits rounded to the nearest float, for whole < 10^19
/// and fraction_digits <= kMaxExactFraction, and returns true; returns false in the rare case
/// this way cannot decide. Both operands are exact in extended precision, so the quotient there
/// is correctly rounded to 64 bits; rounding it again to float's 24 bits gives the same float as
/// rounding the exact quotient once, unless it landed exactly halfway between two floats (every
/// such midpoint has 25 significant bits, so a quotient on either side of one stays on that side
/// or lands on it). Nonzero quotients lie between 1e-27 and 1e19, well inside float's normal
/// range, where a float keeps the upper 24 of the 64 bits.
static bool divide_to_float(uint64_t whole, int fraction_digits, float& quotient) {
  static_assert(std::numeric_limits<long double>::digits == 64, "x87 extended precision expected");
  static const long double kPowers[kMaxExactFraction + 1] = {
      1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
      1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
      1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
  if (whole == 0) {
    quotient = 0.0f;
    return true;
  }
  // The same holds in double for up to 2^53 and 10^22, with float keeping 24 of 53 bits; double
  // division is the quicker of the two.
  static const double kDoublePowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (whole <= (uint64_t{1} << 53) && fraction_digits <= 22) {
    double near = static_cast<double>(whole) / kDoublePowers[fraction_digits];
    constexpr uint64_t kDroppedFromDouble = (uint64_t{1} << 29) - 1;
    if ((std::bit_cast<uint64_t>(near) & kDroppedFromDouble) == (uint64_t{1} << 28)) return false;
    quotient = static_cast<float>(near);
    return true;
  }
  long double exact = static_cast<long double>(whole) / kPowers[fraction_digits];
  uint64_t significand = 0;
  std::memcpy(&significand, &exact, sizeof significand);  // the 64 stored bits, integer bit first
  constexpr uint64_t kDropped = (uint64_t{1} << 40) - 1;
  if ((significand & kDropped) == (uint64_t{1} << 39)) return false;
  quotient = static_cast<float>(exact);
  return true;
}

namespace {

/// One number's text as scan_float reads it: where the conversion starts (past a '+'), where its
/// digits start, where it ends (past its exponent), its sign, the value of its first nineteen
/// digits, the count of all digits and of the fraction digits, and whether it has an exponent.
struct NumberText {
  const char* number;
  const char* digits;
  const char* next;
  uint64_t whole;
  int digit_count;
  int fraction_digits;
  bool negative;
  bool exponent;
};

/// Reads the text of a number from [p, end) after any white space into `text`; false, with
/// `text.next` where the reading stopped, when it is no number. Inlined into scan_float: it is
/// the reader's innermost loop.
[[gnu::always_inline]] inline bool read_number_text(const char* p, const char* end,
                                                    NumberText& text) {
  while (p != end && is_space(*p)) ++p;
  text.negative = false;
  // from_chars takes a '-' but not a '+', so a '+' is left out of what it reads.
  text.number = p;
  if (p != end && (*p == '+' || *p == '-')) {
    text.negative = *p == '-';
    ++p;
    if (!text.negative) text.number = p;
  }
  text.digits = p;
  text.whole = 0;
  text.digit_count = 0;
  text.fraction_digits = 0;
  // A single digit before the point, as most coordinates have, is taken as it stands rather than
  // through a step of eight that would find one.
  if (end - p >= 2 && is_digit(p[0]) && p[1] == '.') {
    text.whole = static_cast<uint64_t>(p[0] - '0');
    text.digit_count = 1;
    ++p;
  } else {
    p = read_digits(p, end, text.whole, text.digit_count);
  }
  if (p != end && *p == '.') {
    ++p;
    const char* fraction = p;
    p = read_digits(p, end, text.whole, text.digit_count);
    text.fraction_digits = static_cast<int>(p - fraction);
  }
  text.next = p;
  // A NUL stops every loop above and below, since it is neither white space, sign, digit nor '.'.
  if (text.digit_count == 0) return false;
  text.exponent = p != end && (*p == 'e' || *p == 'E');
  if (text.exponent) {
    // The conversion has consumed the marker and any sign by the time it finds no digit and cannot
    // give them back, so a marker without digits fails the whole number.
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    text.next = p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
    text.next = p;
  }
  return true;
}

/// The value of `text` by the general conversion, for what the quick divisions cannot give.
ScanResult convert_number_text(const NumberText& text) {
  const char* p = text.next;
  float value = 0.0f;
  std::from_chars_result converted =
      std::from_chars(text.number, p, value, std::chars_format::general);
  if (converted.ec == std::errc()) return {ScanStatus::kOk, value, p};
  // The token was checked above, so no other error is expected; failing it is the safe answer.
  if (converted.ec != std::errc::result_out_of_range) return {ScanStatus::kNone, 0.0f, p};
  // A range error leaves `value` alone; the rounded result is ±0 (underflow, accepted) or
  // ±infinity.
  if (magnitude_at_least_one(text.digits, p)) {
    float infinity = std::numeric_limits<float>::infinity();
    return {ScanStatus::kOverflow, text.negative ? -infinity : infinity, p};
  }
  return {ScanStatus::kOk, text.negative ? -0.0f : 0.0f, p};
}

}  // namespace

ScanResult scan_float(const char* p, const char* end) {
  NumberText text;
  if (!read_number_text(p, end, text)) return {ScanStatus::kNone, 0.0f, text.next};
  // Up to 2^24 every integer is a float and so is every power of ten up to 1e10, so one float
  // division is the correctly rounded quotient: the same value as the general conversion.
  static constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                           1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (!text.exponent && text.digit_count <= 19 && text.whole <= (uint64_t{1} << 24) &&
      text.fraction_digits <= 10) {
    float quotient = static_cast<float>(text.whole) / kPowersOfTen[text.fraction_digits];
    return {ScanStatus::kOk, text.negative ? -quotient : quotient, text.next};
  }
  if (!text.exponent && text.digit_count <= 19 && text.fraction_digits <= kMaxExactFraction) {
    float quotient = 0.0f;
    if (divide_to_float(text.whole, text.fraction_digits, quotient)) {
      return {ScanStatus::kOk, text.negative ? -quotient : quotient, text.next};
    }
  }
  return convert_number_text(text);
}
