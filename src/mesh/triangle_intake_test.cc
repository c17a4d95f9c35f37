#include "mesh/triangle_intake.h"

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/vertex_table.h"
#include "mesh_with_tables.h"

namespace {

/// An empty mesh, fed triangles one at a time.
struct Intake : MeshWithTables {
  void add(std::initializer_list<float> corners, float r = 1, float g = 1, float b = 1) {
    float v[12];
    int i = 0;
    for (float c : corners) v[i++] = c;
    v[9] = r;
    v[10] = g;
    v[11] = b;
    add_triangle(mesh, v);
  }
  std::vector<uint32_t> corners(size_t t) const {
    const Triangle& tri = mesh.triangles.at(t);
    return {tri.vertex[0], tri.vertex[1], tri.vertex[2]};
  }
};

using Corners = std::vector<uint32_t>;

TEST(AddTriangle, SharedCornersShareIndicesInOrderOfAppearance) {
  Intake in;
  // A = (0,0,0), B = (1,0,0), C = (0,1,0), D = (1,1,0): (A, B, C) then (B, D, A).
  in.add({0, 0, 0, 1, 0, 0, 0, 1, 0});
  in.add({1, 0, 0, 1, 1, 0, 0, 0, 0});
  // (C, B, A): the same three vertices, a triangle of its own.
  in.add({0, 1, 0, 1, 0, 0, 0, 0, 0});
  ASSERT_EQ(in.mesh.triangles.size(), 3u);
  EXPECT_EQ(in.corners(0), (Corners{0, 1, 2}));
  EXPECT_EQ(in.corners(1), (Corners{1, 3, 0}));
  EXPECT_EQ(in.corners(2), (Corners{2, 1, 0}));
  EXPECT_EQ(in.mesh.vertices.count(), 4u);
}

TEST(AddTriangle, TheSameTriangleTwiceIsStoredTwice) {
  Intake in;
  in.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, 1, 0, 0);
  in.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, 1, 0, 0);
  ASSERT_EQ(in.mesh.triangles.size(), 2u);
  EXPECT_EQ(in.corners(0), in.corners(1));
  EXPECT_EQ(in.mesh.triangles[1].color, 0);
  EXPECT_EQ(in.mesh.vertices.count(), 3u);
}

TEST(AddTriangle, DegenerateTrianglesLeaveEveryTableUnchanged) {
  Intake in;
  in.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, 1, 1, 1);
  // Two equal corners with a new third one, collinear corners, vanishing edges: each with a
  // color of its own that must not enter the palette.
  in.add({0, 0, 0, 0, 0, 0, 7, 8, 9}, 0, 0, 1);
  in.add({5, 5, 5, 6, 6, 6, 7, 7, 7}, 0, 1, 0);
  in.add({0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f, 0}, 1, 0, 1);
  EXPECT_EQ(in.mesh.triangles.size(), 1u);
  EXPECT_EQ(in.mesh.vertices.count(), 3u);
  EXPECT_EQ(in.mesh.palette.count(), 1u);
  // The next color seen on a kept triangle takes the next index.
  in.add({2, 0, 0, 3, 0, 0, 2, 1, 0}, 0, 1, 0);
  EXPECT_EQ(in.mesh.triangles.back().color, 1);
  EXPECT_EQ(in.corners(1), (Corners{3, 4, 5}));
}

TEST(AddTriangle, ColorsTakeIndicesInOrderOfFirstAppearance) {
  Intake in;
  const float blue[3] = {0, 0, 1}, red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
  const float* order[] = {blue, red, blue, green};
  for (int i = 0; i < 4; ++i) {
    float x = static_cast<float>(2 * i);
    in.add({x, 0, 0, x + 1, 0, 0, x, 1, 0}, order[i][0], order[i][1], order[i][2]);
  }
  std::vector<uint32_t> colors;
  for (const Triangle& t : in.mesh.triangles) colors.push_back(t.color);
  EXPECT_EQ(colors, (std::vector<uint32_t>{0, 1, 0, 2}));
}

/// One triangle as the readers hand it over.
struct Values {
  float v[12];
};

Values triangle(std::initializer_list<float> corners, float r = 1, float g = 1, float b = 1) {
  Values t{};
  int i = 0;
  for (float c : corners) t.v[i++] = c;
  t.v[9] = r;
  t.v[10] = g;
  t.v[11] = b;
  return t;
}

/// What taking triangles in left behind: the tables bit for bit, the triangles, the failure.
struct Outcome {
  std::vector<uint32_t> vertex_bits;
  std::vector<uint32_t> color_bits;
  std::vector<uint32_t> numbers;  // each triangle's three corners and color
  std::string failure;

  bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const Intake& in, const std::string& failure) {
  Outcome o;
  for (const Vector& v : in.mesh.vertices.entries) {
    for (float c : {v.x, v.y, v.z}) o.vertex_bits.push_back(std::bit_cast<uint32_t>(c));
  }
  for (const Vector& v : in.mesh.palette.entries) {
    for (float c : {v.x, v.y, v.z}) o.color_bits.push_back(std::bit_cast<uint32_t>(c));
  }
  for (const Triangle& t : in.mesh.triangles) {
    o.numbers.insert(o.numbers.end(), {t.vertex[0], t.vertex[1], t.vertex[2], t.color});
  }
  o.failure = failure;
  return o;
}

struct Limits {
  uint32_t vertices = kMaxVertices;
  uint32_t colors = kMaxColors;
};

/// The triangles taken in one at a time.
Outcome one_at_a_time(const std::vector<Values>& triangles, Limits limits) {
  Intake in;
  in.mesh.vertices.limit = limits.vertices;
  in.mesh.palette.limit = limits.colors;
  std::string failure;
  try {
    for (const Values& t : triangles) add_proper_triangle(in.mesh, t.v);
  } catch (const RunFailure& f) {
    failure = f.text;
  }
  return outcome_of(in, failure);
}

/// The triangles in blocks of `block` as the list reader takes them in on several threads:
/// block n is looked up once block n - 2 is in, before block n - 1 is taken in (while it is,
/// in the reader), then taken in itself. Returns the outcome and, in `found`, how many corners
/// the lookups found.
Outcome looked_up_ahead(const std::vector<Values>& triangles, size_t block, Limits limits,
                        size_t& found) {
  Intake in;
  in.mesh.vertices.limit = limits.vertices;
  in.mesh.palette.limit = limits.colors;
  std::vector<KnownIndices> known(triangles.size());
  std::vector<MeshLookup> seen(triangles.size());
  std::string failure;
  found = 0;
  auto look_up_block = [&](size_t first) {
    const MeshLookup lookup = lookup_of(in.mesh);
    for (size_t i = first; i < std::min(first + block, triangles.size()); ++i) {
      look_up_triangle(lookup, triangles[i].v, known[i]);
      seen[i] = lookup;
      for (uint32_t v : known[i].vertex) found += v != kNotFound ? 1 : 0;
    }
  };
  try {
    look_up_block(0);
    for (size_t first = 0; first < triangles.size(); first += block) {
      make_room_for_triangles(in.mesh, block);
      if (first + block < triangles.size()) look_up_block(first + block);
      for (size_t i = first; i < std::min(first + block, triangles.size()); ++i) {
        const Triangle& t = add_looked_up_triangle(in.mesh, triangles[i].v, known[i], seen[i]);
        EXPECT_EQ(&t, &in.mesh.triangles.back());
      }
    }
  } catch (const RunFailure& f) {
    failure = f.text;
  }
  return outcome_of(in, failure);
}

TEST(AddLookedUpTriangle, NumbersAsOneAtATimeHoweverLateTheLookupsAre) {
  // A strip of quads along x: each vertex is met again one and two triangles later, so that
  // in blocks of every size the repeats fall within a block, in the next one (looked up before
  // this one was taken in) and beyond. Signed zeros and colors seen first in either order.
  std::vector<Values> strip;
  for (int i = 0; i < 30; ++i) {
    const float x = static_cast<float>(i), y = i % 4 == 0 ? -0.0f : 0.0f;
    strip.push_back(triangle({x, y, 0, x + 1, 0, 0, x, 1, 0}, i % 3 == 0 ? -0.0f : 0.0f, 1, 0));
    strip.push_back(
        triangle({x + 1, 0, -0.0f, x + 1, 1, 0, x, 1, 0}, 0, 1, i % 5 == 0 ? -0.0f : 0));
  }
  std::vector<Values> zeros = {
      triangle({-0.0f, 0, 0, 1, 0, 0, 0, 1, 0}, -0.0f, 0, 0),
      triangle({0, 0, 0, 0, 1, 0, 1, 0, 0}, 0, -0.0f, 0),
      triangle({1, -0.0f, 0, 0, 1, -0.0f, 0, -0.0f, -0.0f}, 0, 0, -0.0f),
  };
  // More distinct vertices than the hash starts with room for: it grows between the lookups
  // and the intake, and the places where the probes stopped no longer hold.
  std::vector<Values> many;
  for (int i = 0; i < 5000; ++i) {
    const float x = static_cast<float>(i / 70), y = static_cast<float>(i % 70);
    many.push_back(triangle({x, y, 0, x + 1, y, 0, x, y + 1, 0}, x, y, 0));
  }
  struct Case {
    const char* what;
    std::vector<Values> triangles;
  };
  const Case cases[] = {{"a strip", strip}, {"signed zeros", zeros}, {"a grid", many}};
  for (const Case& c : cases) {
    const Outcome one = one_at_a_time(c.triangles, {});
    ASSERT_TRUE(one.failure.empty()) << c.what;
    for (size_t block : {1, 2, 3, 7, 64, 1000, 100000}) {
      size_t found = 0;
      EXPECT_EQ(looked_up_ahead(c.triangles, block, {}, found), one) << c.what << " " << block;
      // The lookups do find what the tables held: nothing in one block, most corners in many.
      if (block >= c.triangles.size()) {
        EXPECT_EQ(found, 0u) << c.what;
      }
      if (c.triangles.size() > 1000 && block <= 7) {
        EXPECT_GT(found, 3 * c.triangles.size() / 2) << c.what << " " << block;
      }
    }
  }
  // The value seen first is kept: -0.0 for the first corner's x, +0.0 for the third's.
  const Outcome z = one_at_a_time(zeros, {});
  ASSERT_EQ(z.vertex_bits.size(), 9u);
  EXPECT_EQ(z.vertex_bits[0], 0x80000000u);
  EXPECT_EQ(z.vertex_bits[6], 0u);
  EXPECT_EQ(z.numbers, (std::vector<uint32_t>{0, 1, 2, 0, 0, 2, 1, 0, 1, 2, 0, 0}));
  EXPECT_EQ(z.color_bits, (std::vector<uint32_t>{0x80000000u, 0, 0}));
}

TEST(AddLookedUpTriangle, TheLimitsEndTheRunWhereOneAtATimeDoes) {
  std::vector<Values> triangles;
  for (int i = 0; i < 40; ++i) {
    const float x = static_cast<float>(i);
    triangles.push_back(triangle({x, 0, 0, x + 1, 0, 0, x, 1, 0}, 0, 0, static_cast<float>(i / 3)));
  }
  const Limits limits[] = {{1, kMaxColors},   {3, kMaxColors},   {4, kMaxColors}, {41, kMaxColors},
                           {kMaxVertices, 1}, {kMaxVertices, 5}, {60, 10}};
  for (const Limits& limit : limits) {
    const Outcome one = one_at_a_time(triangles, limit);
    EXPECT_FALSE(one.failure.empty()) << limit.vertices << " " << limit.colors;
    for (size_t block : {1, 4, 9, 100}) {
      size_t found = 0;
      EXPECT_EQ(looked_up_ahead(triangles, block, limit, found), one)
          << limit.vertices << " " << limit.colors << " in blocks of " << block;
    }
  }
  EXPECT_EQ(one_at_a_time(triangles, {41, kMaxColors}).failure,
            "\nToo many vertices (at most 4294967295).\n");
  EXPECT_EQ(one_at_a_time(triangles, {kMaxVertices, 5}).failure,
            "\nToo many colors (at most 4294967295).\n");
}

TEST(MakeRoomForTriangles, NeitherTableNorIndexMovesWhileThoseComeIn) {
  // The lookups beside the intake read the arrays where they were when room was made.
  for (size_t held : {0, 1, 999, 5000}) {
    for (size_t more : {1, 100, 3000}) {
      Intake in;
      for (size_t i = 0; i < held; ++i) {
        const float x = static_cast<float>(i);
        in.add({x, 0, 0, x, 1, 0, x, 2, 0}, x, 0, 0);
      }
      const uint32_t vertices = in.mesh.vertices.count(), colors = in.mesh.palette.count();
      make_room_for_triangles(in.mesh, more);
      EXPECT_EQ(in.mesh.vertices.count(), vertices);
      EXPECT_EQ(in.mesh.palette.count(), colors);
      const MeshLookup before = lookup_of(in.mesh);
      for (size_t i = 0; i < more; ++i) {
        const float x = static_cast<float>(held + i);
        in.add({x, 0, 0, x, 1, 0, x, 2, 0}, x, 0, 0);
      }
      const MeshLookup after = lookup_of(in.mesh);
      EXPECT_EQ(before.vertices.slots, after.vertices.slots) << held << " " << more;
      EXPECT_EQ(before.vertices.slot_count, after.vertices.slot_count) << held << " " << more;
      EXPECT_EQ(before.vertices.entries, after.vertices.entries) << held << " " << more;
      EXPECT_EQ(before.colors.slots, after.colors.slots) << held << " " << more;
      EXPECT_EQ(before.colors.entries, after.colors.entries) << held << " " << more;
    }
  }
}

}  // namespace
