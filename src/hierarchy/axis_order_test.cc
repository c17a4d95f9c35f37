#include "hierarchy/axis_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "axis_order_literal.h"

namespace {

/// A small fixed-seed generator, so that the lists are the same with every standard library.
struct TestRandom {
  uint64_t state;
  uint64_t next() {
    state += 0x9e3779b97f4a7c15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  /// A value in 0..bound-1 (bound > 0).
  uint32_t below(size_t bound) { return static_cast<uint32_t>(next() % bound); }
};

std::vector<uint32_t> identity_order(size_t n) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  return order;
}

/// The ids as letters A, B, C, ... for readable failures.
std::string letters(const std::vector<uint32_t>& order) {
  std::string text;
  for (uint32_t id : order) text += static_cast<char>('A' + id);
  return text;
}

struct KnownCase {
  const char* name;
  std::vector<float> keys;  // keys[id]; the list starts as A, B, C, ...
  const char* expected;
};

TEST(SortAxisRange, KnownArrangements) {
  const KnownCase cases[] = {
      {"two ties each, falling first", {2, 1, 2, 1}, "DBCA"},
      {"three and two ties", {5, 3, 5, 3, 5}, "DBCAE"},
      {"falling", {3, 2, 1}, "CBA"},
      {"middle largest", {2, 3, 1}, "CAB"},
      {"all equal", {4, 4, 4, 4, 4}, "ABCDE"},
      {"ascending", {1, 2, 3, 4}, "ABCD"},
      {"two falling", {2, 1}, "BA"},
      {"single", {7}, "A"},
      {"empty", {}, ""},
      // 0.0 and -0.0 compare equal: an equal pair is not exchanged whichever sign comes first.
      {"zero before negative zero", {0.0f, -0.0f}, "AB"},
      {"negative zero before zero", {-0.0f, 0.0f}, "AB"},
  };
  for (const KnownCase& c : cases) {
    std::vector<uint32_t> literal = identity_order(c.keys.size());
    sort_axis_range_literal(literal, c.keys.data());
    EXPECT_EQ(letters(literal), c.expected) << "literal: " << c.name;
    std::vector<uint32_t> fast = identity_order(c.keys.size());
    sort_axis_range(fast, c.keys.data());
    EXPECT_EQ(letters(fast), c.expected) << "fast: " << c.name;
  }
}

TEST(SortAxisRange, SortsIdsThroughTheirKeys) {
  // The list holds ids in any order and the keys are looked up by id, not by position.
  const std::vector<float> keys = {30, 10, 20, 10};
  const std::vector<uint32_t> start = {2, 0, 3, 1};  // keys along the list: 20, 30, 10, 10
  // Pivot 20 (id 2): the back scan stops at id 1 (position 3), exchanged with the pivot; the
  // front scan stops at id 0 (30, position 1), exchanged with the pivot; the back scan stops at
  // id 3 (10, position 2), exchanged with the pivot, which rests at position 2. The two tens
  // before it are equal and stay: ids 1, 3, 2, 0.
  const std::vector<uint32_t> expected = {1, 3, 2, 0};
  std::vector<uint32_t> literal = start;
  sort_axis_range_literal(literal, keys.data());
  EXPECT_EQ(literal, expected);
  std::vector<uint32_t> fast = start;
  sort_axis_range(fast, keys.data());
  EXPECT_EQ(fast, expected);
}

/// How a test list's keys are drawn.
enum class KeyDraw {
  kOneToThree,
  kOneToTen,
  kOneToSize,
  kSignedZeros,
  kWide,
  kRareOutliers,
  kFewRepeats,
  kTwoValues
};

float draw_key(TestRandom& random, KeyDraw draw, size_t n) {
  switch (draw) {
    case KeyDraw::kOneToThree:
      return static_cast<float>(1 + random.below(3));
    case KeyDraw::kOneToTen:
      return static_cast<float>(1 + random.below(10));
    case KeyDraw::kOneToSize:
      return static_cast<float>(1 + random.below(n));
    case KeyDraw::kSignedZeros: {
      const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.0f, -0.0f};
      return values[random.below(6)];
    }
    case KeyDraw::kWide: {
      const float values[] = {-3e38f, -1e20f, -0.0f, 0.0f, 1e-40f, 7.0f, 1e30f, 3e38f};
      return values[random.below(8)];
    }
    case KeyDraw::kRareOutliers:
      // Mostly one key: the scans pass long stretches and stop at scattered entries.
      return random.below(20) == 0 ? static_cast<float>(1 + random.below(9)) : 5.0f;
    case KeyDraw::kFewRepeats:
      // Like a mesh's centroids: nearly all keys distinct, a few equal ones (zeros of both
      // signs among them), so that most runs come to hold distinct keys only.
      if (random.below(2000) == 0) return random.below(2) == 0 ? 0.0f : -0.0f;
      return (static_cast<float>(random.below(400 * n + 1)) - static_cast<float>(200 * n)) * 0.25f;
    case KeyDraw::kTwoValues:
      // Two values, the lower one twice as often and written as zeros of either sign.
      if (random.below(3) == 0) return 2.5f;
      return random.below(2) == 0 ? 0.0f : -0.0f;
  }
  return 0.0f;
}

/// How the drawn keys are laid out along the list before sorting.
enum class Layout { kAsDrawn, kSorted, kReversed, kOrganPipe, kSortedOneOut, kRuns };

/// Keys for ids 0..n-1 and a starting list of those ids (shuffled, so that ids and positions
/// differ) whose keys along the list follow `layout`.
void make_case(TestRandom& random, KeyDraw draw, Layout layout, size_t n, std::vector<float>& keys,
               std::vector<uint32_t>& order) {
  std::vector<float> along(n);
  for (float& key : along) key = draw_key(random, draw, n);
  auto ascending = [](float a, float b) { return a < b; };
  switch (layout) {
    case Layout::kAsDrawn:
      break;
    case Layout::kSorted:
      std::stable_sort(along.begin(), along.end(), ascending);
      break;
    case Layout::kReversed:
      std::stable_sort(along.begin(), along.end(), ascending);
      std::reverse(along.begin(), along.end());
      break;
    case Layout::kOrganPipe: {
      // Every other key of the sorted list rising, then the rest falling.
      std::stable_sort(along.begin(), along.end(), ascending);
      std::vector<float> pipe;
      for (size_t i = 0; i < n; i += 2) pipe.push_back(along[i]);
      for (size_t i = n - (n % 2 == 0 ? 1 : 2); i < n; i -= 2) pipe.push_back(along[i]);
      along = pipe;
      break;
    }
    case Layout::kSortedOneOut:
      // Sorted except for one entry moved to a random place.
      std::stable_sort(along.begin(), along.end(), ascending);
      if (n > 1) {
        const auto from = static_cast<std::ptrdiff_t>(random.below(n));
        const auto to = static_cast<std::ptrdiff_t>(random.below(n));
        const float moved = along[from];
        along.erase(along.begin() + from);
        along.insert(along.begin() + to, moved);
      }
      break;
    case Layout::kRuns:
      // Stretches of one repeated key, as a grid written row by row gives.
      for (size_t i = 0; i < n;) {
        const size_t length = 1 + random.below(40);
        const float key = along[i];
        for (size_t j = i; j < n && j < i + length; ++j) along[j] = key;
        i += length;
      }
      break;
  }
  ASSERT_EQ(along.size(), n);
  order = identity_order(n);
  for (size_t i = n; i > 1; --i) std::swap(order[i - 1], order[random.below(i)]);
  keys.assign(n, 0.0f);
  for (size_t p = 0; p < n; ++p) keys[order[p]] = along[p];
}

/// Sorts `start` both ways and compares the whole arrangements.
void expect_same_as_literal(const std::vector<float>& keys, const std::vector<uint32_t>& start,
                            const std::string& label, AxisSortScratch* scratch = nullptr) {
  std::vector<uint32_t> literal = start;
  sort_axis_range_literal(literal, keys.data());
  std::vector<uint32_t> fast = start;
  if (scratch != nullptr) {
    sort_axis_range(fast, keys.data(), *scratch);
  } else {
    sort_axis_range(fast, keys.data());
  }
  ASSERT_EQ(fast, literal) << label;
  for (size_t p = 1; p < literal.size(); ++p) {
    ASSERT_FALSE(keys[literal[p]] < keys[literal[p - 1]]) << label << " not ascending at " << p;
  }
}

const KeyDraw kDraws[] = {KeyDraw::kOneToThree,  KeyDraw::kOneToTen, KeyDraw::kOneToSize,
                          KeyDraw::kSignedZeros, KeyDraw::kWide,     KeyDraw::kRareOutliers,
                          KeyDraw::kFewRepeats,  KeyDraw::kTwoValues};
const Layout kLayouts[] = {Layout::kAsDrawn,   Layout::kSorted,       Layout::kReversed,
                           Layout::kOrganPipe, Layout::kSortedOneOut, Layout::kRuns};

/// Every draw in every layout, `rounds` times, with sizes from `min_size` to `max_size`.
void compare_random_lists(uint64_t seed, int rounds, size_t min_size, size_t max_size) {
  TestRandom random{seed};
  std::vector<float> keys;
  std::vector<uint32_t> order;
  for (int round = 0; round < rounds; ++round) {
    for (KeyDraw draw : kDraws) {
      for (Layout layout : kLayouts) {
        const size_t n = min_size + random.below(max_size - min_size + 1);
        make_case(random, draw, layout, n, keys, order);
        expect_same_as_literal(keys, order,
                               "round " + std::to_string(round) + ", draw " +
                                   std::to_string(static_cast<int>(draw)) + ", layout " +
                                   std::to_string(static_cast<int>(layout)) + ", n " +
                                   std::to_string(n));
      }
    }
  }
}

TEST(SortAxisRange, MatchesLiteralOnSmallLists) { compare_random_lists(12345, 100, 0, 200); }

TEST(SortAxisRange, MatchesLiteralOnListsOfThousands) {
  compare_random_lists(987654321, 2, 1000, 5000);
}

TEST(SortAxisRange, MatchesLiteralOnMeshSizedListsOfNearlyDistinctKeys) {
  // Lists long enough to be ranked, and keys of a draw that repeats too often to be ranked (they
  // must come out the same all the same). One scratch goes from call to call, growing and then
  // serving smaller lists.
  TestRandom random{4242};
  std::vector<float> keys;
  std::vector<uint32_t> order;
  AxisSortScratch scratch;
  for (KeyDraw draw : {KeyDraw::kFewRepeats, KeyDraw::kOneToSize}) {
    for (Layout layout : kLayouts) {
      for (size_t n : {size_t{2047}, size_t{2048}, size_t{9000}, size_t{5000}}) {
        make_case(random, draw, layout, n, keys, order);
        const std::string label = "draw " + std::to_string(static_cast<int>(draw)) + ", layout " +
                                  std::to_string(static_cast<int>(layout)) + ", n " +
                                  std::to_string(n);
        expect_same_as_literal(keys, order, label);
        expect_same_as_literal(keys, order, label + ", kept scratch", &scratch);
      }
    }
  }
}

TEST(SortAxisRange, MatchesLiteralOnShapedLists) {
  // Lists built to lead the partitions into long sorted stretches, long lopsided chains and
  // alternations of lopsided and even splits.
  const size_t n = 3000;
  TestRandom random{2024};
  struct Shape {
    const char* name;
    std::function<float(size_t)> key_at;
  };
  const Shape shapes[] = {
      {"ascending, smallest last", [&](size_t i) { return i < n - 1 ? i + 1.0f : 0.0f; }},
      {"alternating two keys", [](size_t i) { return static_cast<float>(i % 2); }},
      {"two keys, the higher first and every third",
       [](size_t i) { return i % 3 == 0 ? 2.0f : 1.0f; }},
      {"two keys, the lower in a block at the end",
       [&](size_t i) { return i < n - 100 ? 2.0f : 1.0f; }},
      {"sawtooth", [](size_t i) { return static_cast<float>((i * 7919) % 61); }},
      {"rows of 50", [](size_t i) { return static_cast<float>(i / 50); }},
      {"columns of 50", [](size_t i) { return static_cast<float>(i % 50); }},
      {"ascending with jitter",
       [&](size_t i) { return static_cast<float>(i) + static_cast<float>(random.below(9)); }},
      {"rise then fall", [&](size_t i) { return static_cast<float>(i < n / 2 ? i : n - i); }},
      {"sorted ties, small keys at the end",
       [&](size_t i) { return i < n - 5 ? static_cast<float>(1 + i / 700) : 0.0f; }},
      {"sorted with scattered zeros",
       [](size_t i) { return i % 300 == 0 ? 0.0f : static_cast<float>(i); }},
  };
  for (const Shape& shape : shapes) {
    std::vector<float> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = shape.key_at(i);
    expect_same_as_literal(keys, identity_order(n), shape.name);
  }
}

TEST(SortAxisRange, MatchesLiteralWhenExchangesLieFarInside) {
  // The first partition (pivot 10) only moves 10 to the end. The second (pivot 8) exchanges the
  // three 9s deep inside the list with 5s from the end; the third (pivot 5) finds the 1 near the
  // end and then asks whether any key above 5 is left in the wide middle, where the 9s were.
  const size_t n = 12000;
  std::vector<float> keys(n, 5.0f);
  keys[0] = 10.0f;
  keys[n - 1] = 8.0f;
  keys[4500] = keys[6000] = keys[7500] = 9.0f;
  keys[n - 12] = 1.0f;
  expect_same_as_literal(keys, identity_order(n), "9s far inside");
}

TEST(SortAxisRange, MillionEntriesWithoutDeepNesting) {
  // The literal steps nest about as deep as each list is long; only the fast version runs here,
  // and the expected arrangements follow from the steps by hand.
  const size_t n = 1000000;
  struct Deep {
    const char* name;
    std::function<float(size_t)> key_at;
    std::function<uint32_t(size_t)> id_at;  // the expected id at each position
  };
  const auto last = static_cast<uint32_t>(n - 1);
  const Deep cases[] = {
      // A non-decreasing list keeps its order.
      {"sorted with ties", [](size_t i) { return static_cast<float>(i / 3); },
       [](size_t p) { return static_cast<uint32_t>(p); }},
      {"all equal", [](size_t) { return 2.5f; }, [](size_t p) { return static_cast<uint32_t>(p); }},
      // Distinct keys have one ascending arrangement only.
      {"falling", [](size_t i) { return static_cast<float>(n - i); },
       [last](size_t p) { return last - static_cast<uint32_t>(p); }},
      {"ascending, smallest last", [](size_t i) { return i < n - 1 ? i + 1.0f : 0.0f; },
       [last](size_t p) { return p == 0 ? last : static_cast<uint32_t>(p - 1); }},
      // The smaller last key changes places with the first entry, the front scan runs through
      // to the end, and the rest is non-decreasing.
      {"equal, smallest last", [](size_t i) { return i < n - 1 ? 1.0f : 0.0f; },
       [last](size_t p) {
         if (p == 0) return last;
         return p == last ? 0u : static_cast<uint32_t>(p);
       }},
  };
  std::vector<float> keys(n);
  std::vector<uint32_t> expected(n);
  for (const Deep& c : cases) {
    for (size_t i = 0; i < n; ++i) keys[i] = c.key_at(i);
    for (size_t p = 0; p < n; ++p) expected[p] = c.id_at(p);
    std::vector<uint32_t> order = identity_order(n);
    sort_axis_range(order, keys.data());
    EXPECT_EQ(order, expected) << c.name;
  }
}

}  // namespace
