#pragma once

#include <cstdint>
#include <vector>

struct SceneSource;
class ReadyPosition;

/// One step of the scene's body in file order: a composite's opening line, a run of objects of
/// the x list, or a composite's bounding block and closing line.
struct Piece {
  enum Kind : uint8_t { kOpen, kObjects, kClose } kind;
  /// The composite's nesting level, 1 for the root (open and close).
  int level;
  /// The group opened or closed, or the leaf whose objects these are.
  uint32_t group;
  /// The objects' run of the x list, [begin, end) (objects only).
  uint32_t begin;
  uint32_t end;
};

/// Walks the hierarchy depth first and hands out its pieces in file order, a window at a time, so
/// that the pieces never have to be held all at once. It keeps only where it stands: each group's
/// children are found one after the other through their sibling links.
///
/// With `ready`, the hierarchy may still be growing behind the walk, and the walk keeps the
/// reader's side of the contract in hierarchy/ready_position.h: it opens a group only once the
/// group starts below the published position, and it returns early when it must wait.
class PieceWalk {
 public:
  PieceWalk(const SceneSource& conv, uint32_t g, int level, const ReadyPosition* ready = nullptr)
      : conv_(conv), root_(g), ready_(ready) {
    pending_ = Step{Step::kOpen, g, level};
  }

  bool done() const { return finished_; }

  /// Appends pieces to `window` until it holds at least `objects` objects, the walk ends, or it
  /// reaches a group that is not final yet; returns the number of objects added.
  uint32_t next(std::vector<Piece>& window, uint32_t objects);

 private:
  struct Step {
    enum Kind : uint8_t { kOpen, kAfter } kind;
    uint32_t group;
    int level;
  };

  /// Emits the close of group `g` and goes on after it.
  void close(uint32_t g, int level, std::vector<Piece>& window);

  const SceneSource& conv_;
  uint32_t root_;
  const ReadyPosition* ready_;
  Step pending_{};
  bool finished_ = false;
  uint32_t run_first_ = 0;
  uint32_t run_last_ = 0;
  uint32_t run_group_ = 0;
  int run_level_ = 0;
};
