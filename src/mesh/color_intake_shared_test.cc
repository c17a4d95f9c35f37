#include "mesh/color_intake_shared.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/triangle_intake.h"
#include "mesh/vertex_table.h"
#include "mesh_with_tables.h"
#include "parallel/thread_plan.h"

namespace {

using Intake = MeshWithTables;

/// Triangle `n` of a strip (degenerate when `flat`) in color number `c` of a few thousand, some
/// with -0.0 where others have 0.0.
void strip_triangle(int n, int c, bool flat, float v[12]) {
  const float x = static_cast<float>(n);
  const float values[12] = {x,
                            0,
                            0,
                            x + 1,
                            0,
                            0,
                            x + 2,
                            flat ? 0.0f : 1.0f,
                            0,
                            c % 7 == 0 ? (c % 2 ? -0.0f : 0.0f) : static_cast<float>(c % 97) / 97,
                            static_cast<float>(c / 97) / 97,
                            0.5f};
  std::memcpy(v, values, sizeof values);
}

/// The palette (bits of every entry) and the triangles' colors.
std::string described(const Mesh& mesh) {
  std::string text;
  for (const Vector& c : mesh.palette.entries) {
    uint32_t bits[3];
    std::memcpy(bits, &c, sizeof bits);
    text += std::to_string(bits[0]) + " " + std::to_string(bits[1]) + " " +
            std::to_string(bits[2]) + "\n";
  }
  for (const Triangle& t : mesh.triangles) text += std::to_string(t.color) + ",";
  return text + "\ncapacity " + std::to_string(mesh.palette.capacity);
}

/// A mesh of `count` triangles taken in with deferred colors from triangle `from` on, the
/// colors taken in on `threads` threads.
std::string deferred_mesh(int count, int from, unsigned threads, int colors) {
  Intake in;
  DeferredColors deferred;
  for (int k = 0; k < count; ++k) {
    float v[12];
    // Colors repeat, in an order that is not their first occurrences'; a few are degenerate.
    strip_triangle(k, (k * 7919) % colors, k % 1000 == 3, v);
    if (k == from) begin_deferring_colors(in.mesh, deferred);
    if (!deferred.deferring) {
      add_triangle(in.mesh, v);
      continue;
    }
    deferred.colors.insert(deferred.colors.end(), v + 9, v + 12);
    add_triangle_without_color(in.mesh, v, deferred);
  }
  Executor executor(threads);
  take_deferred_colors(in.mesh, deferred, executor);
  return described(in.mesh);
}

TEST(SharedColorIntake, GivesWhatOneThreadGives) {
  const int count = static_cast<int>(kLeastSharedColorIntake) + 5000;
  for (int colors : {3000, count}) {
    for (int from : {0, 20000}) {
      const std::string one = deferred_mesh(count, from, 1, colors);
      for (unsigned threads : {2u, 5u}) {
        EXPECT_EQ(deferred_mesh(count, from, threads, colors), one)
            << colors << " colors from " << from << " on " << threads << " threads";
      }
    }
  }
}

TEST(SharedColorIntake, MoreColorsThanThePaletteTakesFail) {
  for (unsigned threads : {1u, 4u}) {
    Intake in;
    in.mesh.palette.limit = 1000;
    DeferredColors deferred;
    begin_deferring_colors(in.mesh, deferred);
    for (int k = 0; k < static_cast<int>(kLeastSharedColorIntake); ++k) {
      float v[12];
      strip_triangle(k, k, false, v);
      deferred.colors.insert(deferred.colors.end(), v + 9, v + 12);
      add_triangle_without_color(in.mesh, v, deferred);
    }
    Executor executor(threads);
    try {
      take_deferred_colors(in.mesh, deferred, executor);
      ADD_FAILURE() << threads;
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.text, message::kTooManyColors) << threads;
    }
  }
}

}  // namespace
