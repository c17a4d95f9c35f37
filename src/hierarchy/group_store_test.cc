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

TEST(ReadyPosition, LanesPublishTheLeastPositionOfTheOpenOnes) {
  // A subtree from 0 (lane a), one handed over at 5000 (lane b) and, from b, one at 9000 (lane
  // c); steps of 100. Each row: the lane that takes up a leaf (or closes, at UINT32_MAX), and
  // the position published after it.
  ReadyPosition ready;
  ReadyPosition::Lane lanes[3] = {ready.open_lane(0), ready.open_lane(5000), {}};
  struct Step {
    int lane;
    uint32_t leaf_start;
    uint32_t published;
  };
  const Step steps[] = {
      {0, 50, 0},             // a: not a step past its last position yet
      {0, 3000, 3000},        // a leads: the least
      {1, 7000, 3000},        // b moves on, a is still least
      {-1, 9000, 3000},       // c opens at 9000
      {0, 4999, 4999},        // a below b's start still
      {2, 9050, 4999},        // c: not a step
      {0, UINT32_MAX, 7000},  // a closes: b's published position is the least
      {1, UINT32_MAX, 9000},  // b closes: c's opening position
      {2, 20000, 20000},
  };
  for (const Step& s : steps) {
    if (s.lane < 0) {
      lanes[2] = ready.open_lane(s.leaf_start);
    } else if (s.leaf_start == UINT32_MAX) {
      ready.close_lane(lanes[s.lane]);
    } else {
      ready.take_up_leaf_in(lanes[s.lane], s.leaf_start, 100);
    }
    EXPECT_EQ(ready.load(), s.published) << "lane " << s.lane << " at " << s.leaf_start;
  }
  // With no lane open, the position stays where it is until every group is published.
  ready.close_lane(lanes[2]);
  EXPECT_EQ(ready.load(), 20000u);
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
