/*
 * Checks that tables filled by several threads at once end up as a sequential pass would leave
 * them. For first occurrences, each part claims room, publishes its values and offers them; the
 * references are read after the run and compared with a plain search in part order. A
 * single-threaded test covers the room limit and the reset. The vector index is filled from ranges
 * of one shared array, then each entry is looked up.
 */
#include "mesh/first_occurrences.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "mesh/vector.h"
#include "mesh/vector_index.h"
#include "parallel/executor.h"

namespace {

/// Parts of distinct values each, drawn from few values (so that most come again in other
/// parts), 0.0 and -0.0 both among them.
std::vector<std::vector<Vector>> parts_of_repeats(size_t parts, size_t per_part, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::vector<Vector>> result(parts);
  for (std::vector<Vector>& part : result) {
    // Ends only if `per_part` is at most 120: 40 first coordinates times 3 third ones, since the
    // second is zero of either sign.
    while (part.size() < per_part) {
      const float a = static_cast<float>(random() % 40);
      const float z = random() % 2 == 0 ? 0.0f : -0.0f;
      const Vector v{a == 0 ? z : a, z, static_cast<float>(random() % 3)};
      bool held = false;
      // Float equality, as in the table: a part never holds two values that differ only in the
      // sign of a zero, so each of its values is offered once.
      for (const Vector& w : part) held = held || (w.x == v.x && w.y == v.y && w.z == v.z);
      if (!held) part.push_back(v);
    }
  }
  return result;
}

TEST(FirstOccurrences, EachValueKeepsItsSmallestReferenceOnEveryThreadCount) {
  for (unsigned threads : {1u, 2u, 5u, 8u}) {
    Executor executor(threads);
    for (unsigned seed = 0; seed < 20; ++seed) {
      const std::vector<std::vector<Vector>> parts = parts_of_repeats(12, 30, seed);
      FirstOccurrences table;
      // A fresh table gets 2048 slots even for 0 values, so the 12 * 30 = 360 claims fit within
      // the 1024 allowed.
      reset_first_occurrences(table, 0, parts.size());
      std::vector<std::vector<uint32_t>> slots(parts.size());
      executor.run(parts.size(), [&](size_t p) {
        ASSERT_TRUE(claim_occurrence_room(table, parts[p].size()));
        // Must precede the part's offers: another thread that meets one of its references in a
        // slot reads the value through this pointer.
        table.parts[p] = parts[p].data();
        for (uint32_t i = 0; i < parts[p].size(); ++i) {
          slots[p].push_back(offer_occurrence(table, static_cast<uint32_t>(p), i));
        }
      });
      // The expectation by a walk over every earlier value, in part order.
      for (uint32_t p = 0; p < parts.size(); ++p) {
        for (uint32_t i = 0; i < parts[p].size(); ++i) {
          const Vector& v = parts[p][i];
          uint64_t first = occurrence_reference(p, i);
          // Stops at the first part with an equal value; at q == p the value finds only itself,
          // which leaves its own reference.
          for (uint32_t q = 0; q <= p && first == occurrence_reference(p, i); ++q) {
            for (uint32_t j = 0; j < parts[q].size(); ++j) {
              const Vector& w = parts[q][j];
              if (w.x == v.x && w.y == v.y && w.z == v.z) {
                first = occurrence_reference(q, j);
                break;
              }
            }
          }
          ASSERT_EQ(first_occurrence(table, slots[p][i]), first)
              << threads << " threads, seed " << seed << ", part " << p << " value " << i;
          // Equal values must share one slot, whichever thread took it.
          ASSERT_EQ(slots[p][i], slots[first >> 32][first & 0xFFFFFFFFu]);
        }
      }
    }
  }
}

TEST(FirstOccurrences, RoomIsRefusedPastHalfTheSlotsAndGrowsOnReset) {
  FirstOccurrences table;
  reset_first_occurrences(table, 0, 1);
  const size_t half = table.slots.size() / 2;
  EXPECT_TRUE(claim_occurrence_room(table, half - 1));
  // With 1023 of 1024 claimed, 2 more are refused and leave the count alone, so the single claim
  // that follows still fits.
  EXPECT_FALSE(claim_occurrence_room(table, 2));
  EXPECT_TRUE(claim_occurrence_room(table, 1));
  EXPECT_FALSE(claim_occurrence_room(table, 1));
  // Room for 3072 values needs at least 6144 slots: 2048 doubles to 8192, then once more to 16384,
  // and the claims start again from 0.
  reset_first_occurrences(table, 3 * half, 2);
  EXPECT_GE(table.slots.size() / 2, 3 * half);
  EXPECT_EQ(table.numbers.size(), table.slots.size());
  EXPECT_TRUE(claim_occurrence_room(table, 3 * half));
  for (uint64_t slot : table.slots) ASSERT_EQ(slot, 0u);
}

TEST(InsertAbsentVector, EntriesRecordedAtOnceAreFoundAsOneByOne) {
  // Many entries whose probes begin in few slots, so that the threads meet on them.
  std::vector<Vector> entries;
  for (int i = 0; i < 3000; ++i) {
    // 50 by 60 distinct positions, so each lookup has one right answer.
    entries.push_back(Vector{static_cast<float>(i % 50), static_cast<float>(i / 50), 0.5f});
  }
  for (unsigned threads : {1u, 3u, 8u}) {
    Executor executor(threads);
    VectorIndex index;
    reset_vector_index(index, 8192);
    executor.for_ranges(entries.size(), 16, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        insert_absent_vector(index, entries.data(), static_cast<uint32_t>(i));
      }
    });
    size_t taken = 0;
    for (uint32_t slot : index.slots) taken += slot != 0 ? 1 : 0;
    // An entry lost to a race or recorded twice would change this count.
    EXPECT_EQ(taken, entries.size()) << threads;
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t slot = 0;
      const Vector& v = entries[i];
      ASSERT_EQ(find_vector(index, entries, v.x, v.y, v.z, slot), static_cast<int64_t>(i))
          << threads << " threads, entry " << i;
    }
    size_t slot = 0;
    EXPECT_EQ(find_vector(index, entries, -0.0f, 0.0f, 0.5f, slot), 0) << threads;
    EXPECT_EQ(find_vector(index, entries, 0.0f, 0.0f, 0.25f, slot), -1) << threads;
  }
}

}  // namespace
