#include "base/number_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

static uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

static ScanResult scan(const std::string& text) {
  return scan_float(text.data(), text.data() + text.size());
}

struct ScanCase {
  const char* text;
  ScanStatus status;
  float value;      // compared bit for bit, so the sign of zero counts
  size_t consumed;  // characters up to `next`; checked only when a number was read
};

static void expect_cases(const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    std::string text = c.text;
    ScanResult r = scan(text);
    EXPECT_EQ(r.status, c.status) << "\"" << text << "\"";
    if (r.status != ScanStatus::kNone && r.status == c.status) {
      EXPECT_EQ(bits(r.value), bits(c.value)) << "\"" << text << "\" read " << r.value;
      EXPECT_EQ(static_cast<size_t>(r.next - text.data()), c.consumed) << "\"" << text << "\"";
    }
  }
}

TEST(ScanFloat, NumberForms) {
  expect_cases({
      {"1", ScanStatus::kOk, 1.0f, 1},
      {"1.", ScanStatus::kOk, 1.0f, 2},
      {"1.5", ScanStatus::kOk, 1.5f, 3},
      {".5", ScanStatus::kOk, 0.5f, 2},
      {"-.5", ScanStatus::kOk, -0.5f, 3},
      {"+.5", ScanStatus::kOk, 0.5f, 3},
      {"+5", ScanStatus::kOk, 5.0f, 2},
      {"-0", ScanStatus::kOk, -0.0f, 2},
      {"0", ScanStatus::kOk, 0.0f, 1},
      {"-0.000", ScanStatus::kOk, -0.0f, 6},
      {"007.250", ScanStatus::kOk, 7.25f, 7},
      {"5e+3", ScanStatus::kOk, 5000.0f, 4},
      {"5E-1", ScanStatus::kOk, 0.5f, 4},
      {"1.e2", ScanStatus::kOk, 100.0f, 4},
      {".5e1", ScanStatus::kOk, 5.0f, 4},
      {"1e5x", ScanStatus::kOk, 100000.0f, 3},
      {"2.5e01", ScanStatus::kOk, 25.0f, 6},
      {"1e000000000000000000000000001", ScanStatus::kOk, 10.0f, 29},
      {"0e99999999999999999999", ScanStatus::kOk, 0.0f, 22},
      {"-0e-99999999999999999999", ScanStatus::kOk, -0.0f, 24},
      {"0.1", ScanStatus::kOk, 0.1f, 3},
      {"3.14159265358979323846", ScanStatus::kOk, 3.14159265358979323846f, 22},
      // One digit before the point, with nothing, a few or more than nineteen digits after it:
      // 1 + 2^-24 lies halfway between two floats and rounds to even, a digit more above it
      // does not.
      {"9.", ScanStatus::kOk, 9.0f, 2},
      {"0.", ScanStatus::kOk, 0.0f, 2},
      {"-8.125e1", ScanStatus::kOk, -81.25f, 8},
      {"1.000000059604644775390625", ScanStatus::kOk, 1.0f, 26},
      {"1.0000000596046447753906251", ScanStatus::kOk, 1.00000011920928955f, 27},
      // What follows the number is left for the next conversion.
      {"0x40", ScanStatus::kOk, 0.0f, 1},
      {"1.5.", ScanStatus::kOk, 1.5f, 3},
      {"7,", ScanStatus::kOk, 7.0f, 1},
      {"12e3.5", ScanStatus::kOk, 12000.0f, 4},
  });
}

TEST(ScanFloat, NotANumber) {
  expect_cases({
      {"", ScanStatus::kNone, 0.0f, 0},
      {" \t\n", ScanStatus::kNone, 0.0f, 0},
      {".", ScanStatus::kNone, 0.0f, 0},
      {"-", ScanStatus::kNone, 0.0f, 0},
      {"+", ScanStatus::kNone, 0.0f, 0},
      {"+.", ScanStatus::kNone, 0.0f, 0},
      {"-.e5", ScanStatus::kNone, 0.0f, 0},
      {".e5", ScanStatus::kNone, 0.0f, 0},
      {"+-5", ScanStatus::kNone, 0.0f, 0},
      {"--5", ScanStatus::kNone, 0.0f, 0},
      {"- 5", ScanStatus::kNone, 0.0f, 0},
      {"e5", ScanStatus::kNone, 0.0f, 0},
      {"x1", ScanStatus::kNone, 0.0f, 0},
      {"inf", ScanStatus::kNone, 0.0f, 0},
      {"-inf", ScanStatus::kNone, 0.0f, 0},
      {"infinity", ScanStatus::kNone, 0.0f, 0},
      {"nan", ScanStatus::kNone, 0.0f, 0},
      {"NAN(1)", ScanStatus::kNone, 0.0f, 0},
      // An exponent marker without digits spoils the number that came before it.
      {"1e", ScanStatus::kNone, 0.0f, 0},
      {"2e+", ScanStatus::kNone, 0.0f, 0},
      {"3.5E-", ScanStatus::kNone, 0.0f, 0},
      {"4ex", ScanStatus::kNone, 0.0f, 0},
      {"5e-x", ScanStatus::kNone, 0.0f, 0},
      {"6e 1", ScanStatus::kNone, 0.0f, 0},
      {"7e+-1", ScanStatus::kNone, 0.0f, 0},
  });
}

TEST(ScanFloat, SkipsExactlyTheSixWhiteSpaceCharacters) {
  expect_cases({
      {" \t\n\v\f\r-2.5", ScanStatus::kOk, -2.5f, 10},
      {"\b1", ScanStatus::kNone, 0.0f, 0},
      {"\x1c"
       "1",
       ScanStatus::kNone, 0.0f, 0},
      {"\xa0"
       "1",
       ScanStatus::kNone, 0.0f, 0},
  });
}

TEST(ScanFloat, NulEndsTheText) {
  std::string nul_first(
      "\0"
      "5",
      2);
  EXPECT_EQ(scan(nul_first).status, ScanStatus::kNone);
  std::string spaces_then_nul(
      " \0"
      "5",
      3);
  EXPECT_EQ(scan(spaces_then_nul).status, ScanStatus::kNone);
  std::string sign_then_nul(
      "-\0"
      "5",
      3);
  EXPECT_EQ(scan(sign_then_nul).status, ScanStatus::kNone);
  std::string marker_then_nul(
      "1e\0"
      "5",
      4);
  EXPECT_EQ(scan(marker_then_nul).status, ScanStatus::kNone);
  std::string number_then_nul(
      "12\0"
      "34",
      5);
  ScanResult r = scan(number_then_nul);
  ASSERT_EQ(r.status, ScanStatus::kOk);
  EXPECT_EQ(r.value, 12.0f);
  EXPECT_EQ(r.next, number_then_nul.data() + 2);
  std::string fraction_then_nul(
      "1.\0"
      "5",
      4);
  r = scan(fraction_then_nul);
  ASSERT_EQ(r.status, ScanStatus::kOk);
  EXPECT_EQ(r.value, 1.0f);
  EXPECT_EQ(r.next, fraction_then_nul.data() + 2);
}

TEST(ScanFloat, StopsAtEndWithoutLookingPastIt) {
  // The characters past `end` would change every result if they were read.
  struct EndCase {
    const char* text;
    size_t length;
    ScanStatus status;
    float value;
  };
  const EndCase cases[] = {
      {"12345", 2, ScanStatus::kOk, 12.0f}, {"1.5", 1, ScanStatus::kOk, 1.0f},
      {"1.5", 2, ScanStatus::kOk, 1.0f},    {"1e5", 2, ScanStatus::kNone, 0.0f},
      {"1e-5", 3, ScanStatus::kNone, 0.0f}, {"-5", 1, ScanStatus::kNone, 0.0f},
      {".5", 1, ScanStatus::kNone, 0.0f},   {"   7", 3, ScanStatus::kNone, 0.0f},
      {"1e-50", 4, ScanStatus::kOk, 1e-5f}, {"2e39", 3, ScanStatus::kOk, 2e3f},
  };
  for (const EndCase& c : cases) {
    // A copy in a buffer of its own, so that a read past `end` is also seen by the sanitizers.
    std::vector<char> buffer(c.text, c.text + c.length);
    ScanResult r = scan_float(buffer.data(), buffer.data() + buffer.size());
    EXPECT_EQ(r.status, c.status) << c.text << " cut at " << c.length;
    if (r.status == ScanStatus::kOk && c.status == ScanStatus::kOk) {
      EXPECT_EQ(bits(r.value), bits(c.value)) << c.text << " cut at " << c.length;
      EXPECT_EQ(r.next, buffer.data() + buffer.size()) << c.text << " cut at " << c.length;
    }
  }
}

TEST(ScanFloat, ReadsALineNumberAfterNumber) {
  struct LineCase {
    const char* text;
    std::vector<float> values;
  };
  const LineCase cases[] = {
      {"1-2", {1.0f, -2.0f}},
      {"1.2.3", {1.2f, 0.3f}},
      {"1e2e3", {100.0f}},  // the second marker has no number before it
      {"+1+2 -3\t4e1", {1.0f, 2.0f, -3.0f, 40.0f}},
      {" 0 -0 .5 5. 1e-3 ", {0.0f, -0.0f, 0.5f, 5.0f, 1e-3f}},
  };
  for (const LineCase& c : cases) {
    std::string text = c.text;
    const char* p = text.data();
    const char* end = p + text.size();
    std::vector<float> read;
    for (;;) {
      ScanResult r = scan_float(p, end);
      if (r.status != ScanStatus::kOk) break;
      read.push_back(r.value);
      p = r.next;
    }
    ASSERT_EQ(read.size(), c.values.size()) << text;
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(bits(read[i]), bits(c.values[i])) << text << " number " << i;
    }
  }
}

TEST(ScanFloat, LargestFloatAndOverflow) {
  float inf = std::numeric_limits<float>::infinity();
  // 2^128 - 2^103 lies halfway between FLT_MAX and 2^128; a tie goes to the even 2^128, which
  // does not exist as a float.
  expect_cases({
      {"3.4028234663852886e38", ScanStatus::kOk, FLT_MAX, 21},
      {"3.40282356e38", ScanStatus::kOk, FLT_MAX, 13},
      {"340282356779733661637539395458142568447", ScanStatus::kOk, FLT_MAX, 39},
      {"340282356779733661637539395458142568447.99999999999999999999999999", ScanStatus::kOk,
       FLT_MAX, 66},
      {"-340282356779733661637539395458142568447", ScanStatus::kOk, -FLT_MAX, 40},
      {"340282356779733661637539395458142568448", ScanStatus::kOverflow, inf, 39},
      {"-340282356779733661637539395458142568448", ScanStatus::kOverflow, -inf, 40},
      {"3.40282357e38", ScanStatus::kOverflow, inf, 13},
      {"1e39", ScanStatus::kOverflow, inf, 4},
      {"-1e39", ScanStatus::kOverflow, -inf, 5},
      {"+1e39,", ScanStatus::kOverflow, inf, 5},
      {"0.000000000000000000000000000000000000000001e81", ScanStatus::kOverflow, inf, 47},
      {"1e99999999999999999999999", ScanStatus::kOverflow, inf, 25},
      {"-1e99999999999999999999999", ScanStatus::kOverflow, -inf, 26},
  });
}

TEST(ScanFloat, UnderflowIsAcceptedAndRounded) {
  float tiny = std::numeric_limits<float>::denorm_min();
  // 2^-150 lies halfway between 0 and the smallest subnormal 2^-149; a tie goes to the even 0.
  const std::string half_tiny =
      "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094"
      "181060791015625e-46";
  const std::string above_half = half_tiny.substr(0, half_tiny.size() - 4) + "1e-46";
  const std::string below_half = half_tiny.substr(0, 40) + "e-46";
  struct Case {
    std::string text;
    ScanStatus status;
    float value;
  };
  const Case cases[] = {
      {half_tiny, ScanStatus::kOk, 0.0f},
      {"-" + half_tiny, ScanStatus::kOk, -0.0f},
      {above_half, ScanStatus::kOk, tiny},
      {"-" + above_half, ScanStatus::kOk, -tiny},
      {below_half, ScanStatus::kOk, 0.0f},
      {"1.40129846432481707e-45", ScanStatus::kOk, tiny},
      {"1e-45", ScanStatus::kOk, tiny},
      {"1e-40", ScanStatus::kOk, 1e-40f},
      {"1.1754942e-38", ScanStatus::kOk, std::nextafter(FLT_MIN, 0.0f)},
      {"1.17549435e-38", ScanStatus::kOk, FLT_MIN},
      {"1e-50", ScanStatus::kOk, 0.0f},
      {"-1e-50", ScanStatus::kOk, -0.0f},
      {"1e-99999999999999999999999", ScanStatus::kOk, 0.0f},
      {"-1e-99999999999999999999999", ScanStatus::kOk, -0.0f},
      {"100000000000000000000000000000000000000000e-90", ScanStatus::kOk, 0.0f},
  };
  for (const Case& c : cases) {
    ScanResult r = scan(c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(bits(r.value), bits(c.value)) << c.text;
    EXPECT_EQ(r.next, c.text.data() + c.text.size()) << c.text;
  }
  EXPECT_NE(bits(scan("1e-40").value), 0u);
  EXPECT_EQ(bits(scan("1e-40").value) >> 23, 0u) << "1e-40 is subnormal";
}

TEST(ScanFloat, LongDigitStrings) {
  // 2^24 + 1 is a tie between 2^24 and 2^24 + 2; any nonzero digit far behind decides it.
  const std::string zeros(3000, '0');
  struct Case {
    std::string text;
    float value;
  };
  const Case cases[] = {
      {"16777217", 16777216.0f},
      {"16777217." + zeros, 16777216.0f},
      {"16777217." + zeros + "1", 16777218.0f},
      {"16777216." + zeros + "1", 16777216.0f},
      {"16777218." + zeros + "1", 16777218.0f},
      {"16777219", 16777220.0f},
      {"16777218.99999999999999999999999999999999999999999999999999", 16777218.0f},
      {"1" + zeros + "e-3000", 1.0f},
      {"1" + zeros + zeros + "e-5999", 10.0f},
      {"0." + zeros + "1e3001", 1.0f},
      {"-0." + zeros + "25e3001", -2.5f},
      {"1" + zeros, std::numeric_limits<float>::infinity()},
      {"0." + zeros + "1", 0.0f},
      {std::string(5000, '9') + "e-5000", 1.0f},
      {"0." + std::string(4000, '3'), 1.0f / 3.0f},
  };
  for (const Case& c : cases) {
    ScanResult r = scan(c.text);
    EXPECT_EQ(r.status, std::isinf(c.value) ? ScanStatus::kOverflow : ScanStatus::kOk)
        << c.text.substr(0, 40);
    EXPECT_EQ(bits(r.value), bits(c.value)) << c.text.substr(0, 40) << "... read " << r.value;
    EXPECT_EQ(r.next, c.text.data() + c.text.size()) << c.text.substr(0, 40);
  }
}

/// The exact decimal value of a double in float range, as digits and an exponent: "d.ddd...e±x"
/// with no trailing zeros in the mantissa. 160 digits hold every such value exactly.
static std::string exact_decimal(double v) {
  char text[256];
  std::snprintf(text, sizeof text, "%.160e", v);
  std::string s = text;
  size_t e = s.find('e');
  size_t last = s.find_last_not_of('0', e - 1);
  if (s[last] == '.') --last;
  return s.substr(0, last + 1) + s.substr(e);
}

TEST(ScanFloat, HalfwayDecimalsRoundToEven) {
  // Ties are where a reader that rounds twice or keeps too few digits goes wrong. Each case is
  // the exact midpoint of two neighbouring floats, then the same digits nudged either side.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<uint32_t> pattern(1, 0x7f7ffffe);
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 10; ++i) {
    float low = std::bit_cast<float>(pattern(rng));
    float high = std::nextafter(low, std::numeric_limits<float>::infinity());
    double midpoint = (static_cast<double>(low) + static_cast<double>(high)) / 2;
    float even = (bits(low) & 1) == 0 ? low : high;
    std::string tie = exact_decimal(midpoint);
    // Nudges of 10^-20 of the last digit's place: far below half an ulp even for a midpoint
    // with few digits, such as 48828125 × 2^11 = 1e11.
    size_t e = tie.find('e');
    bool has_point = tie.find('.') < e;
    std::string above =
        tie.substr(0, e) + (has_point ? "" : ".") + "00000000000000000001" + tie.substr(e);
    std::string below = tie.substr(0, e);
    --below.back();  // the last digit is not 0, as exact_decimal drops trailing zeros
    below += (has_point ? "" : ".") + std::string(20, '9') + tie.substr(e);
    const std::pair<std::string, float> cases[] = {{tie, even}, {above, high}, {below, low}};
    for (const auto& [text, expected] : cases) {
      ScanResult r = scan(text);
      if (r.status != ScanStatus::kOk || bits(r.value) != bits(expected)) {
        ++failures;
        ADD_FAILURE() << text << " read " << r.value << " (bits " << std::hex << bits(r.value)
                      << "), expected bits " << bits(expected);
      }
    }
  }
}

/// A random decimal number of the accepted form, with as many digits before and after the point
/// and an exponent as makes the value range over subnormals, normals and overflow.
static std::string random_number(std::mt19937& rng) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  auto digits = [&](int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + digit(rng));
    return s;
  };
  std::string s;
  int sign = percent(rng);
  if (sign < 30) {
    s += '-';
  } else if (sign < 40) {
    s += '+';
  }
  int longest = percent(rng) < 3 ? 120 : 12;
  std::uniform_int_distribution<int> length(0, longest);
  int whole = length(rng);
  int fraction = percent(rng) < 70 ? length(rng) : -1;  // -1: no point
  if (whole == 0 && fraction <= 0) whole = 1;
  s += digits(whole);
  if (fraction >= 0) s += '.' + digits(fraction);
  if (percent(rng) < 60) {
    s += percent(rng) < 50 ? 'e' : 'E';
    int exponent_sign = percent(rng);
    std::uniform_int_distribution<int> exponent(0, 60);
    int value = exponent(rng);
    if (exponent_sign < 50) {
      s += '-';
    } else if (exponent_sign < 70) {
      s += '+';
    }
    if (percent(rng) < 5) s += "00";
    s += std::to_string(value);
  }
  return s;
}

TEST(ScanFloat, MatchesStrtofOnRandomDecimals) {
  // strtof is the reference reader for this form (the test runs in the "C" locale); a character
  // that ends the number follows it, to check where reading stops.
  std::mt19937 rng(7321);
  const char stops[] = " ,x;-+.";
  std::uniform_int_distribution<int> stop(0, sizeof stops - 2);
  int failures = 0;
  for (int i = 0; i < 300000 && failures < 10; ++i) {
    std::string number = random_number(rng);
    std::string text = number + stops[stop(rng)];
    errno = 0;
    char* strtof_end = nullptr;
    float expected = std::strtof(text.c_str(), &strtof_end);
    bool overflow = errno == ERANGE && std::isinf(expected);
    ScanResult r = scan(text);
    ScanStatus expected_status = overflow ? ScanStatus::kOverflow : ScanStatus::kOk;
    if (r.status != expected_status || bits(r.value) != bits(expected) || r.next != strtof_end) {
      ++failures;
      ADD_FAILURE() << "\"" << text << "\": read " << r.value << " bits " << std::hex
                    << bits(r.value) << " after " << std::dec << (r.next - text.data())
                    << " chars; strtof " << expected << " bits " << std::hex << bits(expected)
                    << " after " << std::dec << (strtof_end - text.c_str());
    }
  }
}

// Short numbers (at most 2^24 as digits, at most ten fraction digits) are converted by one float
// division; it must give strtof's value for every such number, signs and zeros included.
TEST(ScanFloat, ShortNumbersMatchStrtof) {
  std::mt19937_64 random(77);
  char text[48];
  for (int i = 0; i < 2000000; ++i) {
    uint64_t digits = random() % (i % 3 == 0 ? 16777217u : 100000000u);
    int fraction = static_cast<int>(random() % 12);
    bool negative = random() % 2 == 0;
    std::string body = std::to_string(digits);
    if (fraction > 0) {
      if (static_cast<int>(body.size()) <= fraction)
        body.insert(0, fraction - body.size() + 1, '0');
      body.insert(body.size() - fraction, ".");
    }
    std::snprintf(text, sizeof text, "%s%s", negative ? "-" : (i % 5 == 0 ? "+" : ""),
                  body.c_str());
    ScanResult scanned = scan_float(text, text + std::strlen(text));
    float expected = std::strtof(text, nullptr);
    ASSERT_EQ(scanned.status, ScanStatus::kOk) << text;
    ASSERT_EQ(std::bit_cast<uint32_t>(scanned.value), std::bit_cast<uint32_t>(expected)) << text;
  }
}

// Numbers of up to nineteen digits without an exponent are divided in double or extended
// precision and rounded to float once more. Random ones are checked against strtof; so are
// midpoints of floats from 2^14 to 2^24 (exact decimals of at most eighteen digits), which must
// round to even, and the nineteen-digit numbers just above and below each, which must not.
TEST(ScanFloat, NineteenDigitNumbersMatchStrtof) {
  std::mt19937_64 random(1913);
  char text[64];
  for (int i = 0; i < 2000000; ++i) {
    int digit_count = 10 + static_cast<int>(random() % 10);
    std::string body;
    for (int d = 0; d < digit_count; ++d) body += static_cast<char>('0' + random() % 10);
    int fraction = static_cast<int>(random() % (digit_count + 1));
    if (fraction > 0) body.insert(body.size() - fraction, ".");
    if (body.front() == '.') body.insert(0, "0");
    std::snprintf(text, sizeof text, "%s%s", random() % 2 == 0 ? "-" : "", body.c_str());
    ScanResult scanned = scan_float(text, text + std::strlen(text));
    float expected = std::strtof(text, nullptr);
    ASSERT_EQ(scanned.status, ScanStatus::kOk) << text;
    ASSERT_EQ(bits(scanned.value), bits(expected)) << text;
  }
  // Numbers whose quotient, rounded to double (the first four) or to extended precision (the
  // last two), lands exactly on a float midpoint that the number itself is not on.
  for (const char* number :
       {"79.33161544799805", "79.33162307739258", "0.004764856072142720", "-0.004764856072142720",
        "9.322461605072021484", "9.322462558746337891"}) {
    ScanResult r = scan(number);
    ASSERT_EQ(r.status, ScanStatus::kOk) << number;
    EXPECT_EQ(bits(r.value), bits(std::strtof(number, nullptr))) << number << " read " << r.value;
  }
  std::uniform_int_distribution<uint32_t> pattern(bits(16384.0f), bits(16777216.0f) - 1);
  for (int i = 0; i < 200000; ++i) {
    float low = std::bit_cast<float>(pattern(random));
    float high = std::nextafter(low, std::numeric_limits<float>::infinity());
    float even = (bits(low) & 1) == 0 ? low : high;
    std::snprintf(text, sizeof text, "%.10f", (static_cast<double>(low) + high) / 2);
    std::string tie = text;
    tie.erase(tie.find_last_not_of('0') + 1);
    std::string above = tie;
    std::string below = tie;
    --below.back();
    while (above.size() < 19) {
      above += '0';
      below += '9';
    }
    above.back() = '1';
    const std::pair<std::string, float> cases[] = {{tie, even}, {above, high}, {below, low}};
    for (const auto& [number, expected] : cases) {
      ScanResult r = scan(number);
      ASSERT_EQ(r.status, ScanStatus::kOk) << number;
      ASSERT_EQ(bits(r.value), bits(expected)) << number << " read " << r.value;
    }
  }
}
