#include "writer/fixed_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

static std::string fixed(float v, int decimals) {
  char text[64];
  char* end = format_fixed(text, v, decimals);
  return std::string(text, end);
}

static std::string printf_fixed(float v, int decimals) {
  char text[80];
  int length = std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(v));
  return std::string(text, static_cast<size_t>(length));
}

static std::string plane(float d) {
  char text[64];
  char* end = format_plane_distance(text, d);
  return std::string(text, end);
}

/// Compares format_fixed with printf for one value, counting a mismatch and reporting the first
/// few, so that a sweep over millions of values stays readable when it fails.
struct Comparer {
  int mismatches = 0;
  void check(float v, int decimals) {
    std::string got = fixed(v, decimals);
    std::string want = printf_fixed(v, decimals);
    if (got != want && ++mismatches <= 10) {
      ADD_FAILURE() << "bits " << std::hex << std::bit_cast<uint32_t>(v) << std::dec << " with "
                    << decimals << " decimals: wrote \"" << got << "\", printf \"" << want << "\"";
    }
  }
};

TEST(FormatFixed, KnownTexts) {
  struct Case {
    float v;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, 4, "0.0000"},
      {-0.0f, 4, "-0.0000"},
      {-0.0f, 2, "-0.00"},
      {-0.00001f, 4, "-0.0000"},  // a negative value that rounds to zero keeps its sign
      {-0.004f, 2, "-0.00"},
      {0.03125f, 4, "0.0312"},  // exact tie, to even
      {0.09375f, 4, "0.0938"},  // exact tie, to even
      {0.0625f, 3, "0.062"},
      {0.125f, 2, "0.12"},
      {0.375f, 2, "0.38"},
      {-0.0625f, 3, "-0.062"},
      {1.0f, 4, "1.0000"},
      {-1.5f, 2, "-1.50"},
      {123.456f, 3, "123.456"},
      {0.99995f, 4, "0.9999"},  // the float is below 0.99995
      {0.9999951f, 4, "1.0000"},
      {9.99995f, 4, "10.0000"},  // the float is above 9.99995
      {8388607.5f, 2, "8388607.50"},
      {8388608.0f, 4, "8388608.0000"},
      {16777217.0f, 2, "16777216.00"},
      {1e30f, 4, "1000000015047466219876688855040.0000"},
      {-FLT_MAX, 2, "-340282346638528859811704183484516925440.00"},
      {3.5f, 0, "4"},
      {2.5f, 0, "2"},
      {0.1f, 9, "0.100000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fixed(c.v, c.decimals), c.text) << c.v << " with " << c.decimals << " decimals";
  }
}

TEST(FormatFixed, MatchesPrintfOnSpecialValues) {
  const float specials[] = {
      0.0f,
      -0.0f,
      std::numeric_limits<float>::denorm_min(),
      -std::numeric_limits<float>::denorm_min(),
      std::nextafter(FLT_MIN, 0.0f),
      FLT_MIN,
      -FLT_MIN,
      FLT_MAX,
      -FLT_MAX,
      std::nextafter(FLT_MAX, 0.0f),
      0.99995f,
      -0.99995f,
      9.99995f,
      -9.99995f,
      0.995f,
      0.9995f,
      0.005f,
      0.0005f,
      0.00005f,
      99.995f,
      999.9995f,
      8388607.5f,
      -8388607.5f,
      8388608.0f,
      std::nextafter(8388608.0f, 0.0f),
      1099511627776.0f,
      18446744073709551616.0f,
      std::nextafter(18446744073709551616.0f, 0.0f),
      std::nextafter(18446744073709551616.0f, FLT_MAX),
      -18446744073709551616.0f,
      1e30f,
  };
  Comparer comparer;
  for (float v : specials) {
    for (int decimals = 0; decimals <= 9; ++decimals) comparer.check(v, decimals);
  }
  EXPECT_EQ(comparer.mismatches, 0);
}

TEST(FormatFixed, MatchesPrintfOnRandomBitPatterns) {
  std::mt19937 rng(19937);
  Comparer comparer;
  for (int i = 0; i < 3000000 && comparer.mismatches < 10; ++i) {
    float v = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (!std::isfinite(v)) continue;
    comparer.check(v, 2 + i % 3);
  }
  // Most random patterns are far from 1; these stay within the range the writer meets most.
  std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
  for (int i = 0; i < 3000000 && comparer.mismatches < 10; ++i) {
    comparer.check(coordinate(rng), 2 + i % 3);
  }
  for (int i = 0; i < 200000 && comparer.mismatches < 10; ++i) {
    float v = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (std::isfinite(v)) comparer.check(v, i % 10);
  }
  EXPECT_EQ(comparer.mismatches, 0);
}

TEST(FormatFixed, MatchesPrintfAroundTies) {
  // With d decimals the exact ties (odd multiples of half a unit in the last place) that floats
  // can hold are the odd multiples of 2^-(d+1). Each is checked with its neighbours, for small
  // numerators and for those near 2^24 where the float spacing nears the tie spacing.
  Comparer comparer;
  for (int decimals = 2; decimals <= 4; ++decimals) {
    auto check_around = [&](uint32_t numerator) {
      for (float sign : {1.0f, -1.0f}) {
        float tie = sign * std::ldexp(static_cast<float>(numerator), -(decimals + 1));
        float below = tie;
        float above = tie;
        comparer.check(tie, decimals);
        for (int step = 0; step < 4; ++step) {
          below = std::nextafter(below, 0.0f);
          above = std::nextafter(above, 2 * tie);
          comparer.check(below, decimals);
          comparer.check(above, decimals);
        }
      }
    };
    for (uint32_t numerator = 1; numerator < 40000; numerator += 2) check_around(numerator);
    for (uint32_t numerator = (1u << 24) - 40001; numerator < (1u << 24); numerator += 2) {
      check_around(numerator);
    }
  }
  EXPECT_EQ(comparer.mismatches, 0);
}

TEST(FormatFixed, MatchesPrintfAroundPowersOfTen) {
  // Every float near 10^k and near 10^k - 0.5 × 10^-d, where a carry runs through all digits and
  // the text gains a digit (9.99995 → 10.0000).
  Comparer comparer;
  for (int decimals = 2; decimals <= 4; ++decimals) {
    for (int k = -4; k <= 9; ++k) {
      long double power = std::pow(10.0L, k);
      const long double centres[] = {power, power - 0.5L * std::pow(10.0L, -decimals)};
      for (long double centre : centres) {
        if (centre <= 0) continue;
        float v = static_cast<float>(centre);
        for (int step = 0; step < 3000; ++step) v = std::nextafter(v, 0.0f);
        for (int step = 0; step < 6000; ++step) {
          comparer.check(v, decimals);
          comparer.check(-v, decimals);
          v = std::nextafter(v, FLT_MAX);
        }
      }
    }
  }
  EXPECT_EQ(comparer.mismatches, 0);
}

TEST(FormatPlaneDistance, RoundsUpToHundredths) {
  struct Case {
    float d;
    const char* text;
  };
  const Case cases[] = {
      {1.004f, "1.01"},
      {1.0f, "1.00"},
      {0.3f, "0.30"},
      {-2.004f, "-2.00"},
      {-0.0f, "-0.00"},
      {0.0f, "0.00"},
      {2.00005f, "2.01"},
      {-1.0f, "-1.00"},
      {0.00004f, "0.00"},
      {-0.00004f, "-0.00"},
      {1.00996f, "1.01"},
      {-0.011f, "-0.01"},
      {-0.005f, "-0.00"},
      {0.00006f, "0.01"},
      {0.00005f, "0.00"},  // the float is below 0.00005, so its coordinate text is 0.0000
      {-0.9949f, "-0.99"},
      {0.99999f, "1.00"},
      {99.99011f, "100.00"},
      {-100.0f, "-100.00"},
      {8388607.5f, "8388607.50"},
      {8388608.0f, "8388608.00"},
      {-16777216.0f, "-16777216.00"},
      {1e30f, "1000000015047466219876688855040.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(plane(c.d), c.text) << c.d;
}

/// The value of a fixed-point text with `decimals` fraction digits, in units of its last digit.
static int64_t scaled_value(const std::string& text, int decimals) {
  size_t point = text.find('.');
  EXPECT_NE(point, std::string::npos) << text;
  EXPECT_EQ(text.size() - point - 1, static_cast<size_t>(decimals)) << text;
  std::string digits = text.substr(0, point) + text.substr(point + 1);
  return std::strtoll(digits.c_str(), nullptr, 10);
}

TEST(FormatPlaneDistance, IsTheSmallestHundredthNotBelowTheCoordinateText) {
  // The printed distance p must satisfy k4 <= 100 p < k4 + 100, where k4 is the coordinate text
  // in units of 0.0001, and it carries a '-' exactly when d does.
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> near(-3.0f, 3.0f);
  int failures = 0;
  for (int i = 0; i < 2000000 && failures < 10; ++i) {
    float d = i % 2 == 0 ? near(rng) : std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (!std::isfinite(d)) continue;
    std::string coordinate = fixed(d, 4);
    std::string distance = plane(d);
    bool ok = (distance[0] == '-') == std::signbit(d);
    if (std::fabs(d) < 1e12f) {
      int64_t k4 = scaled_value(coordinate, 4);
      int64_t p = scaled_value(distance, 2) * 100;
      ok = ok && k4 <= p && p < k4 + 100;
    } else {
      // Such floats are integers, which need no rounding.
      ok = ok && distance + "00" == coordinate;
    }
    if (!ok && ++failures <= 10) {
      ADD_FAILURE() << "bits " << std::hex << std::bit_cast<uint32_t>(d) << ": coordinate "
                    << coordinate << ", distance " << distance;
    }
  }
  EXPECT_EQ(failures, 0);
}
