#include "writer/shared_formatting.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <vector>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "writer/scene_body.h"
#include "writer/scene_source.h"

namespace {

/// Cuts `window`, which holds `objects` objects, into `parts` consecutive runs of pieces holding
/// nearly equal numbers of objects (a run of objects cut in two where a boundary falls inside
/// it): run j is window[cuts[j] .. cuts[j + 1]). `spare` is room reused between windows.
void cut_window(std::vector<Piece>& window, uint32_t objects, size_t parts,
                std::vector<size_t>& cuts, std::vector<Piece>& spare) {
  spare.clear();
  cuts.assign(1, 0);
  auto boundary = [&](size_t j) { return static_cast<uint32_t>(uint64_t{objects} * j / parts); };
  size_t j = 1;
  uint32_t seen = 0;
  for (Piece piece : window) {
    if (piece.kind == Piece::kObjects) {
      while (j < parts && seen + (piece.end - piece.begin) > boundary(j)) {
        const uint32_t keep = boundary(j) - seen;
        if (keep > 0) {
          Piece head = piece;
          head.end = piece.begin + keep;
          spare.push_back(head);
          piece.begin += keep;
          seen += keep;
        }
        cuts.push_back(spare.size());
        ++j;
      }
      seen += piece.end - piece.begin;
    }
    spare.push_back(piece);
  }
  while (cuts.size() < parts) cuts.push_back(spare.size());
  cuts.push_back(spare.size());
  window.swap(spare);
}

}  // namespace

SharedFormatting::SharedFormatting(const SceneSource& conv, Executor& executor)
    : conv_(conv),
      executor_(executor),
      parts_(formatting_parts(executor.threads())),
      part_objects_(parts_),
      formatted_(parts_),
      scratch_(parts_) {
  for (size_t j = 1; j < parts_; ++j) {
    part_texts_.push_back(std::make_unique<SceneText>(nullptr, 512 << 10));
  }
  // A part's cache of normal texts need hold little more than the distinct sums of one part,
  // about half its objects on a closed mesh: two slots an object, from 512 to the 4,096 of one
  // thread formatting a window at a time, so that the caches of many parts take no more room
  // than those of a few.
  const uint32_t take = beside_optimizer_take(executor.threads(), window_objects(conv));
  const size_t part_objects = std::max<size_t>(1, take / parts_);
  const size_t slots = std::clamp<size_t>(std::bit_ceil(2 * part_objects), 512, 4096);
  for (FormatScratch& scratch : scratch_) scratch.normal_slots = slots;
}

SharedFormatting::~SharedFormatting() = default;

unsigned SharedFormatting::threads() const { return executor_.threads(); }

void SharedFormatting::format(const SceneTables& tables, std::vector<Piece>& window,
                              uint32_t objects, SceneText& text, uint32_t& objects_written) {
  cut_window(window, objects, parts_, cuts_, spare_);
  std::fill(part_objects_.begin(), part_objects_.end(), 0);
  std::fill(formatted_.begin(), formatted_.end(), 0);
  // Each part goes into `text` as soon as it and every part before it are formatted, taken in by
  // the thread that completes that run, so that writing goes on beside the formatting of the
  // later parts. The first part is formatted into `text` itself.
  std::mutex lock;
  size_t taken_in = 0;
  bool taking_in = false;
  executor_.run(parts_, [&](size_t j) {
    SceneText& into = j == 0 ? text : *part_texts_[j - 1];
    format_pieces(conv_, tables, into, window.data() + cuts_[j], window.data() + cuts_[j + 1],
                  nullptr, scratch_[j], part_objects_[j]);
    std::unique_lock<std::mutex> hold(lock);
    formatted_[j] = 1;
    if (taking_in) return;  // the thread taking parts in finds this one too
    taking_in = true;
    while (taken_in < parts_ && formatted_[taken_in] != 0) {
      const size_t next = taken_in;
      hold.unlock();
      if (next > 0) text.append(*part_texts_[next - 1]);
      hold.lock();
      taken_in = next + 1;
    }
    taking_in = false;
  });
  for (uint32_t n : part_objects_) objects_written += n;
}
