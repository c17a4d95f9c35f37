#include "hierarchy/axis_lists_shared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hierarchy/axis_lists.h"
#include "hierarchy/axis_lists_test_support.h"
#include "hierarchy/hierarchy.h"
#include "mesh/triangle_intake.h"
#include "parallel/executor.h"

namespace {

/// Inputs on which the shared ordering cuts each list more than once: coarse random coordinates
/// (many tied keys), y rising with a few entries out of place, y falling (every step lopsided),
/// y all equal, y already in order, y rising then falling, y random and nearly distinct.
std::vector<std::pair<const char*, std::vector<Corners>>> ordering_inputs() {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> coordinate(-40, 40);
  std::uniform_real_distribution<float> fine(-1000.0f, 1000.0f);
  const int count = 40000;
  auto make = [&](auto y_of) {
    std::vector<Corners> triangles;
    for (int i = 0; i < count; ++i) {
      Corners c;
      for (float& v : c) v = static_cast<float>(coordinate(random)) / 4;
      const float y = y_of(i);
      c[1] = y;
      c[4] = y + 1;
      c[7] = y + static_cast<float>(i % 3);
      triangles.push_back(c);
    }
    return triangles;
  };
  return {
      {"coarse", make([&](int) { return static_cast<float>(coordinate(random)) / 4; })},
      {"rising, a few out of place",
       make([&](int i) { return static_cast<float>(i % 97 == 0 ? count - i : i); })},
      {"falling", make([&](int i) { return static_cast<float>(count - i); })},
      {"all equal", make([&](int) { return 1.0f; })},
      {"in order", make([&](int i) { return static_cast<float>(i); })},
      {"organ pipe", make([&](int i) { return static_cast<float>(std::min(i, count - i)); })},
      {"random", make([&](int) { return fine(random); })},
  };
}

/// Expects the lists and extents of `got` to be those of `reference`, and each extent to be that
/// of its own entry, computed from the triangle.
void expect_same_ordering(const Intake& got, const Intake& reference, const std::string& label) {
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(got.list(a), reference.list(a)) << label << ", axis " << a;
    EXPECT_EQ(got.conv.hierarchy.extents.lo[a], reference.conv.hierarchy.extents.lo[a])
        << label << ", axis " << a;
    EXPECT_EQ(got.conv.hierarchy.extents.hi[a], reference.conv.hierarchy.extents.hi[a])
        << label << ", axis " << a;
    ASSERT_EQ(got.conv.hierarchy.extents.lo[a].size(), got.list(a).size()) << label;
    for (size_t p = 0; p < got.list(a).size(); p += 997) {
      EXPECT_EQ(got.conv.hierarchy.extents.lo[a][p],
                triangle_min_along(got.conv.mesh, got.list(a)[p], a));
      EXPECT_EQ(got.conv.hierarchy.extents.hi[a][p],
                triangle_max_along(got.conv.mesh, got.list(a)[p], a));
    }
  }
}

/// The lists and extents made on one thread by the sequential steps themselves.
Intake ordered_in_sequence(const std::vector<Corners>& triangles) {
  Intake reference(triangles);
  sort_axis_lists(reference.conv.mesh, reference.conv.hierarchy, reference.conv.hierarchy.root);
  compute_axis_extents(reference.conv.mesh, reference.conv.hierarchy);
  return reference;
}

TEST(OrderAxisLists, EveryThreadCountGivesTheListsAndExtentsOfOne) {
  // On several threads each list is cut into runs by its first partition steps, and the runs of
  // the three lists are ordered at the same time.
  for (const auto& [name, triangles] : ordering_inputs()) {
    const Intake reference = ordered_in_sequence(triangles);
    for (unsigned threads = 1; threads <= 8; ++threads) {
      Intake got(triangles);
      ASSERT_GT(got.conv.mesh.triangles.size(), 30000u) << name;
      Executor executor(threads);
      order_axis_lists(got.conv.mesh, got.conv.hierarchy, executor);
      expect_same_ordering(got, reference, std::string(name) + ", " + std::to_string(threads));
    }
  }
}

/// What side work saw of the ordering while it ran, and how it ended.
struct SideWorkRecord {
  std::atomic<int> prepared{0};
  std::atomic<int> pieces_run{0};
  std::atomic<int> pieces_before_lists{0};
  std::atomic<int> pieces_beside_extents{0};
  int finished = 0;
  int pieces_at_finish = -1;
  bool extents_at_finish = true;
  std::exception_ptr failure;
};

/// Which stages of the side work fail: none, the preparation, pieces 2 and 5 (different
/// messages), the finish.
enum class SideFault { kNone, kPreparation, kPieces, kFinish };

/// Orders `got` on `threads` threads with side work of 7 pieces that records into `record` what
/// it sees of the ordering (compared with `reference`) and fails as `fault` says.
void order_with_side_work(Intake& got, const Intake& reference, unsigned threads, SideFault fault,
                          SideWorkRecord& record) {
  StagedWork work{[&] {
                    ++record.prepared;
                    if (fault == SideFault::kPreparation) throw std::runtime_error("preparation");
                  },
                  [] { return size_t{7}; },
                  [&](size_t i) {
                    ++record.pieces_run;
                    for (int a = 0; a < 3; ++a) {
                      if (got.list(a) != reference.list(a)) ++record.pieces_before_lists;
                    }
                    if (got.any_extents()) ++record.pieces_beside_extents;
                    if (fault == SideFault::kPieces && (i == 2 || i == 5)) {
                      throw std::runtime_error("piece " + std::to_string(i));
                    }
                  },
                  [&] {
                    ++record.finished;
                    record.pieces_at_finish = record.pieces_run;
                    record.extents_at_finish = got.any_extents();
                    if (fault == SideFault::kFinish) throw std::runtime_error("finish");
                  }};
  Executor executor(threads);
  order_axis_lists(got.conv.mesh, got.conv.hierarchy, executor, &work, &record.failure);
}

std::string failure_text(const std::exception_ptr& failure) {
  if (!failure) return "";
  try {
    std::rethrow_exception(failure);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(OrderAxisLists, SideWorkRunsItsStagesAroundTheOrdering) {
  // On several threads the side work's preparation goes beside the sorting, its pieces and its
  // finish come once the lists are in order and before any extent is made, so that the side
  // work's tables and the extents never take memory at once; on one thread it all comes first.
  // A failure is kept for the caller (the first failed stage's; of the pieces, the lowest
  // numbered), ends the later stages and leaves the ordering to complete.
  struct Case {
    SideFault fault;
    const char* failure;
    int pieces_run;
    int finished;
  };
  const Case cases[] = {{SideFault::kNone, "", 7, 1},
                        {SideFault::kPreparation, "preparation", 0, 0},
                        {SideFault::kPieces, "piece 2", 7, 0},
                        {SideFault::kFinish, "finish", 7, 1}};
  for (const auto& [name, triangles] : ordering_inputs()) {
    const Intake reference = ordered_in_sequence(triangles);
    for (unsigned threads : {1u, 2u, 5u}) {
      for (const Case& tc : cases) {
        const std::string label = std::string(name) + ", " + std::to_string(threads) +
                                  " threads, failure \"" + tc.failure + "\"";
        Intake got(triangles);
        SideWorkRecord record;
        order_with_side_work(got, reference, threads, tc.fault, record);
        EXPECT_EQ(failure_text(record.failure), tc.failure) << label;
        EXPECT_EQ(record.prepared, 1) << label;
        EXPECT_EQ(record.pieces_run, tc.pieces_run) << label;
        EXPECT_EQ(record.finished, tc.finished) << label;
        if (threads > 1) {
          EXPECT_EQ(record.pieces_before_lists, 0) << label;
        }
        EXPECT_EQ(record.pieces_beside_extents, 0) << label;
        if (tc.finished == 1) {
          EXPECT_EQ(record.pieces_at_finish, 7) << label;
          EXPECT_FALSE(record.extents_at_finish) << label;
        }
        expect_same_ordering(got, reference, label);
      }
    }
  }
}

}  // namespace
