#include "hierarchy/group_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "hierarchy/ready_position.h"

namespace {

Group group_of(uint32_t i) {
  Group g;
  g.begin = i;
  g.end = i + 1;
  g.parent = i / 2;
  return g;
}

TEST(GroupStore, GroupsKeepTheirPlaceAndValuesAsTheStoreGrows) {
  // Past the borders of several chunks (256, 768, 1792, ...).
  constexpr uint32_t kCount = 5000;
  GroupStore store;
  std::vector<const Group*> places;
  for (uint32_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(store.add(group_of(i)), i);
    places.push_back(&store[i]);
  }
  ASSERT_EQ(store.size(), kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(&store[i], places[i]) << i;
    EXPECT_EQ(store[i].begin, i) << i;
    EXPECT_EQ(store[i].parent, i / 2) << i;
  }

  // A copy holds the same groups in places of its own; a move takes them over.
  GroupStore copy = store;
  ASSERT_EQ(copy.size(), kCount);
  for (uint32_t i : {0u, 255u, 256u, 767u, 768u, kCount - 1}) {
    EXPECT_NE(&copy[i], &store[i]) << i;
    EXPECT_EQ(copy[i].end, i + 1) << i;
  }
  GroupStore moved = std::move(copy);
  EXPECT_EQ(moved.size(), kCount);
  EXPECT_EQ(moved[kCount - 1].begin, kCount - 1);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.add(group_of(7)), 0u);
  EXPECT_EQ(moved[0].begin, 7u);
}

TEST(ReadyPosition, TheLeafStartIsPublishedInStepsAndNeverDecreases) {
  ReadyPosition ready;
  struct Step {
    uint32_t leaf_start;
    uint32_t published;
  };
  // With a step of 100: a start is published once it lies 100 or more past the last one.
  for (Step s : {Step{0, 0}, Step{99, 0}, Step{100, 100}, Step{150, 100}, Step{199, 100},
                 Step{200, 200}, Step{1000, 1000}}) {
    ready.take_up_leaf(s.leaf_start, 100);
    EXPECT_EQ(ready.load(), s.published) << s.leaf_start;
  }
  ready.publish_all();
  EXPECT_EQ(ready.load(), UINT32_MAX);
}

#ifndef NDEBUG
TEST(ReadyPositionDeathTest, DebugBuildsStopAWriteOrReadThatBreaksTheContract) {
  ReadyPosition ready;
  ready.take_up_leaf(2048, 1024);  // published: 2048
  Group final_leaf;
  final_leaf.begin = 1000;
  final_leaf.end = 2048;
  Group current;
  current.begin = 2048;
  current.end = 4000;
  // The optimizer may change the leaf it works on, not one that ends at the published position.
  ready.check_write(current);
  EXPECT_DEATH(ready.check_write(final_leaf), "");
  // The writer may read the finished leaf, not the links or the box of the one in work.
  ready.check_links_read(final_leaf);
  ready.check_box_read(final_leaf);
  EXPECT_DEATH(ready.check_links_read(current), "");
  EXPECT_DEATH(ready.check_box_read(current), "");
}
#endif

}  // namespace
