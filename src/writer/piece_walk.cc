#include "writer/piece_walk.h"

#include <algorithm>

#include "hierarchy/ready_position.h"
#include "writer/scene_source.h"

uint32_t PieceWalk::next(std::vector<Piece>& window, uint32_t objects) {
  uint32_t added = 0;
  while (added < objects && !finished_) {
    if (run_first_ < run_last_) {
      uint32_t take = std::min(run_last_ - run_first_, objects - added);
      window.push_back({Piece::kObjects, 0, run_group_, run_first_, run_first_ + take});
      run_first_ += take;
      added += take;
      if (run_first_ == run_last_) close(run_group_, run_level_, window);
      continue;
    }
    const Group& group = conv_.hierarchy.groups[pending_.group];
    if (pending_.kind == Step::kOpen) {
      // A group's start never changes; once the optimizer works beyond it, nothing else of
      // the group that the walk reads changes either.
      if (ready_ != nullptr) {
        if (!(group.begin < ready_->load())) break;
        ready_->check_links_read(group);
      }
      window.push_back({Piece::kOpen, pending_.level, pending_.group, 0, 0});
      if (!group.is_leaf) {
        pending_ = Step{Step::kOpen, group.first_child, pending_.level + 1};
      } else if (group.begin == group.end) {
        close(pending_.group, pending_.level, window);
      } else {
        run_first_ = group.begin;
        run_last_ = group.end;
        run_group_ = pending_.group;
        run_level_ = pending_.level;
      }
      continue;
    }
    // After a closed group: its next sibling, or, after the last one, its parent's close.
    if (pending_.group == root_) {
      finished_ = true;
    } else if (group.next_sibling != kNoGroup) {
      pending_ = Step{Step::kOpen, group.next_sibling, pending_.level};
    } else {
      close(group.parent, pending_.level - 1, window);
    }
  }
  return added;
}

void PieceWalk::close(uint32_t g, int level, std::vector<Piece>& window) {
  if (ready_ != nullptr) ready_->check_box_read(conv_.hierarchy.groups[g]);
  window.push_back({Piece::kClose, level, g, 0, 0});
  pending_ = Step{Step::kAfter, g, level};
}
