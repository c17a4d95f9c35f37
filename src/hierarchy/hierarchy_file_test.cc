// The hierarchy as the scene file and the console show it: whole conversions of generated inputs.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_parts.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/group.h"
#include "hierarchy/group_cost.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/split.h"
#include "hierarchy/split_test_support.h"
#include "mesh/triangle_intake.h"
#include "parallel/executor.h"
#include "test_support.h"
#include "writer/scene_writer.h"

namespace {

/// What the nesting of a scene file's composites says about the tree.
struct SceneTree {
  /// A leaf is its object count, a composite with children is "(" its children ")".
  std::string shape;
  int max_level = 0;
  int composites = 0;
  /// Composites holding two or more objects in all, and bounding blocks written.
  int composites_with_two = 0;
  int blocks = 0;
  /// The object lines, in file order.
  std::vector<std::string> objects;
  /// Empty when the nesting is sound; otherwise what was wrong first.
  std::string error;
};

SceneTree read_scene_tree(const std::string& text) {
  struct Open {
    int level;
    int objects = 0;
    int triangles = 0;
    std::string children;
  };
  SceneTree tree;
  std::vector<Open> open;
  std::istringstream in(text);
  std::string line;
  bool block_just_closed = false;
  auto fail = [&tree](const std::string& why) {
    if (tree.error.empty()) tree.error = why;
  };
  while (std::getline(in, line)) {
    const bool closing = line.rfind("END_COMPOSITE { level ", 0) == 0;
    if (block_just_closed && !closing) fail("a bounding block not followed by END_COMPOSITE");
    block_just_closed = false;
    int level = 0;
    if (line.rfind("COMPOSITE { level ", 0) == 0) {
      std::sscanf(line.c_str(), "COMPOSITE { level %d }", &level);
      if (level != static_cast<int>(open.size()) + 1) fail("opened level " + line);
      open.push_back(Open{level, 0, 0, std::string()});
      ++tree.composites;
      if (level > tree.max_level) tree.max_level = level;
    } else if (closing) {
      std::sscanf(line.c_str(), "END_COMPOSITE { level %d }", &level);
      if (open.empty() || open.back().level != level) {
        fail("closed level " + line);
        return tree;
      }
      Open done = open.back();
      open.pop_back();
      if (done.objects > 0 && !done.children.empty()) fail("objects beside children");
      const std::string shape =
          done.children.empty() ? std::to_string(done.objects) : "(" + done.children + ")";
      if (done.triangles >= 2) ++tree.composites_with_two;
      if (open.empty()) {
        tree.shape = shape;
      } else {
        Open& parent = open.back();
        if (!parent.children.empty()) parent.children += ' ';
        parent.children += shape;
        parent.triangles += done.triangles;
      }
    } else if (line.rfind("\tOBJECT ", 0) == 0) {
      if (open.empty()) {
        fail("object outside a composite");
        continue;
      }
      ++open.back().objects;
      ++open.back().triangles;
      tree.objects.push_back(line);
    } else if (line == "BOUNDED_BY") {
      ++tree.blocks;
    } else if (line == "END_BOUND") {
      block_just_closed = true;
    }
  }
  if (!open.empty()) fail("composites left open");
  return tree;
}

/// The part of the console between the ordering line and the writing line.
std::string optimizing_lines(const std::string& console) {
  const std::string head = "Building indexes\n";
  const size_t begin = console.find(head);
  const size_t end = console.find("\nWriting file ");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "?";
  return console.substr(begin + head.size(), end - begin - head.size());
}

std::string progress_after_first(const std::vector<int>& counts) {
  std::string s = "Optimizing (Bounds = 1)\r";
  for (int n : counts) s += "Optimizing (Bounds = " + std::to_string(n) + ")  \r";
  return s;
}

std::string summary_tail(const std::string& console) {
  const size_t p = console.find("Bounding shapes = ");
  return p == std::string::npos ? std::string() : console.substr(p);
}

std::string triangle_line(float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                          float y3, float z3) {
  char line[256];
  std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", x1, y1, z1, x2,
                y2, z2, x3, y3, z3);
  return line;
}

/// T(x): corners (x,0,0), (x+1,0,0), (x,1,0).
std::string t_line(float x) { return triangle_line(x, 0, 0, x + 1, 0, 0, x, 1, 0); }

struct Converted {
  ConverterRun run;
  std::string scene;
  SceneTree tree;
};

Converted convert(const std::string& input, bool box_bounds) {
  TempDir dir;
  dir.write("in.txt", input);
  std::vector<std::string> args{"in.txt", "out.dat"};
  if (box_bounds) args.push_back("-b");
  Converted c;
  c.run = run_in(dir.path(), args);
  c.scene = read_file(dir.file("out.dat"));
  c.tree = read_scene_tree(c.scene);
  return c;
}

/// The first corner's x of an object line.
float first_x(const std::string& object_line) {
  float x = 0;
  std::sscanf(object_line.c_str(), "\tOBJECT TRIANGLE <%f", &x);
  return x;
}

// ---------------------------------------------------------------------------------------------

struct RowCase {
  int triangles;
  bool box_bounds;
  std::string shape;
  std::vector<int> progress;
  const char* summary;
};

const RowCase kRows[] = {
    {8, false, "(4 4)", {3}, "Bounding shapes = 3\nBounding index = 1.15\n"},
    {8, true, "8", {}, "Bounding shapes = 1\nBounding index = 1.00\n"},
    {16, false, "(4 4 4 4)", {3, 4, 5}, "Bounding shapes = 5\nBounding index = 1.60\n"},
    {64,
     false,
     "((4 4) (4 4) (4 4) (4 4) (4 4) (4 4) (4 4) (4 4))",
     {3, 4, 5, 7, 9, 10, 12, 14, 15, 16, 18, 20, 21, 23, 25},
     "Bounding shapes = 25\nBounding index = 3.31\n"},
};

class RowInFile : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowInFile, NestingProgressAndSummary) {
  const RowCase& row = GetParam();
  // T(0), T(2), ... taken in with odd and even places interleaved (T(2), T(0), T(6), T(4), ...)
  // so that only the ordering puts them in x order.
  std::string input;
  for (int i = 0; i < row.triangles; ++i) input += t_line(2.0f * (i ^ 1));
  const Converted c = convert(input, row.box_bounds);
  ASSERT_EQ(c.run.status, 0) << c.run.console;
  EXPECT_EQ(c.tree.error, "");
  EXPECT_EQ(c.tree.shape, row.shape);
  EXPECT_EQ(optimizing_lines(c.run.console), progress_after_first(row.progress));
  EXPECT_EQ(summary_tail(c.run.console), row.summary);
  // Every composite of two or more triangles gets a bounding block, no other.
  EXPECT_EQ(c.tree.blocks, c.tree.composites_with_two);
  // A depth-first walk meets the triangles in ascending x, leaf after leaf.
  ASSERT_EQ(c.tree.objects.size(), static_cast<size_t>(row.triangles));
  for (int i = 0; i < row.triangles; ++i) EXPECT_EQ(first_x(c.tree.objects[i]), 2.0f * i) << i;
}

INSTANTIATE_TEST_SUITE_P(Rows, RowInFile, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RowCase>& param) {
                           return std::to_string(param.param.triangles) +
                                  (param.param.box_bounds ? "Boxes" : "Ellipsoids");
                         });

TEST(HierarchyInFile, SweepExampleSplitsAfterTheFourth) {
  std::string input;
  const float xs[][2] = {{0, 2}, {1, 4}, {2, 2}, {3, 1}, {6, 1}, {11, 6}};
  for (const auto& t : xs) input += triangle_line(t[0], 0, 0, t[0] + t[1], 0, 0, t[0], 1, 0);
  const Converted c = convert(input, false);
  ASSERT_EQ(c.run.status, 0) << c.run.console;
  EXPECT_EQ(c.tree.error, "");
  EXPECT_EQ(c.tree.shape, "(4 2)");
  EXPECT_EQ(c.tree.max_level, 2);
  // 6 / 5.670588
  EXPECT_EQ(summary_tail(c.run.console), "Bounding shapes = 3\nBounding index = 1.06\n");
}

TEST(HierarchyInFile, UnsplitRootKeepsThePivotArrangementOfEqualKeys) {
  // With boxes four triangles are never split, so the file shows the root's x list as ordered.
  // A and C have the x key 2, B and D the key 1; they end D, B, C, A.
  std::string input;
  const float keys[] = {2, 1, 2, 1};
  for (int i = 0; i < 4; ++i) {
    const float k = keys[i];
    const float y = 10.0f * i;
    input += triangle_line(k - 1, y, 0, k, y, 0, k + 1, y + 1, 0);
  }
  const Converted c = convert(input, true);
  ASSERT_EQ(c.run.status, 0) << c.run.console;
  EXPECT_EQ(c.tree.shape, "4");
  ASSERT_EQ(c.tree.objects.size(), 4u);
  std::string order;
  for (const std::string& object : c.tree.objects) {
    float x = 0;
    float y = 0;
    std::sscanf(object.c_str(), "\tOBJECT TRIANGLE <%f %f", &x, &y);
    order += static_cast<char>('A' + static_cast<int>(y) / 10);
  }
  EXPECT_EQ(order, "DBCA");
}

TEST(HierarchyInFile, RootsOfOneOrTwoTrianglesAreOneComposite) {
  const std::string inputs[] = {t_line(0), t_line(0) + t_line(1e6f), t_line(5) + t_line(-5)};
  for (const std::string& input : inputs) {
    for (bool box_bounds : {false, true}) {
      const Converted c = convert(input, box_bounds);
      ASSERT_EQ(c.run.status, 0) << c.run.console;
      EXPECT_EQ(c.tree.max_level, 1) << input;
      EXPECT_EQ(c.tree.composites, 1) << input;
      EXPECT_EQ(c.tree.blocks, c.tree.objects.size() == 2 ? 1 : 0) << input;
      EXPECT_EQ(optimizing_lines(c.run.console), progress_after_first({})) << input;
      EXPECT_NE(summary_tail(c.run.console).find("Bounding shapes = 1\nBounding index = 1.00\n"),
                std::string::npos);
    }
  }
}

TEST(HierarchyInFile, AnInputWithoutTrianglesEndsNormally) {
  // Only a degenerate triangle: nothing is taken in.
  const Converted c = convert(triangle_line(0, 0, 0, 1, 1, 1, 2, 2, 2), false);
  ASSERT_EQ(c.run.status, 0) << c.run.console;
  EXPECT_EQ(c.tree.shape, "0");
  EXPECT_EQ(c.tree.blocks, 0);
  EXPECT_EQ(optimizing_lines(c.run.console), progress_after_first({}));
  EXPECT_EQ(summary_tail(c.run.console).rfind("Bounding shapes = 1\nBounding index = ", 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// A hierarchy thousands of levels deep.

/// Runs `work` on a thread with a stack of `bytes`, so that anything that recurses once per
/// level of a deep tree overflows it.
void run_on_small_stack(size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(DeepHierarchy, ThousandsOfLevelsCostAndWriteOnASmallStack) {
  // Splits that take one triangle off the front at a time: the root is deepened, its back half
  // widened twice, then deepened, and so on, so every three triangles add a level. No input
  // makes the cost-driven search peel this way for long (a balanced cut always prices lower
  // once a leaf holds more than a handful of triangles), so the cuts are made directly.
  constexpr int kTriangles = 9000;
  TempDir dir;
  const std::string path = dir.file("deep.dat");
  float cost = -1;
  uint32_t shapes = 0;
  std::string console;
  run_on_small_stack(128 * 1024, [&] {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
      Conversion conv;
      begin_conversion(conv, make_settings({}));
      conv.console = out;
      for (int i = 0; i < kTriangles; ++i) {
        const float x = 2.0f * i;
        const float values[12] = {x, 0, 0, x + 1, 0, 0, x, 1, 0, 1, 1, 1};
        add_triangle(conv.mesh, values);
      }
      start_hierarchy(conv.hierarchy, static_cast<uint32_t>(conv.mesh.triangles.size()));
      sort_axis_lists(conv.mesh, conv.hierarchy, conv.hierarchy.root);
      compute_axis_extents(conv.mesh, conv.hierarchy);
      update_group(conv.mesh, conv.hierarchy, conv.hierarchy.root);
      uint32_t leaf = conv.hierarchy.root;
      while (conv.hierarchy.groups[leaf].triangle_count > 1)
        leaf = split_group(conv.mesh, conv.hierarchy, conv.console, LeafCut{leaf, 0, 1}).back;
      // The last leaf of one triangle is left alone by the optimizer.
      split_greedily({conv.mesh, conv.settings, conv.console}, conv.hierarchy, leaf);
      cost = group_cost(conv.settings, conv.hierarchy, conv.hierarchy.root);
      shapes = conv.hierarchy.bounding_shape_count;
      Executor one(1);
      write_scene_file(conv, path, one);
    }
    std::fclose(out);
    console.assign(text, size);
    std::free(text);
  });
  ASSERT_FALSE(console.empty());
  // 8999 splits: 3000 deepenings (2 groups each) and 5999 widenings (1 each).
  EXPECT_EQ(shapes, 1u + 2 * 3000 + 5999);
  EXPECT_GT(cost, 0.0f);
  EXPECT_LT(cost, 1e30f);
  const SceneTree tree = read_scene_tree(read_file(path));
  EXPECT_EQ(tree.error, "");
  EXPECT_EQ(tree.max_level, 3001);
  EXPECT_EQ(tree.composites, static_cast<int>(shapes));
  EXPECT_EQ(tree.objects.size(), static_cast<size_t>(kTriangles));
  EXPECT_EQ(tree.blocks, tree.composites_with_two);
  for (int i = 0; i < kTriangles; i += 997) EXPECT_EQ(first_x(tree.objects[i]), 2.0f * i) << i;
  EXPECT_NE(console.find("Bounding shapes = " + std::to_string(shapes) + "\n"), std::string::npos);
}

}  // namespace
