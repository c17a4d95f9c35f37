/*
 * Each triangle is a row of 12 floats in one array, and a textured row's floats from index 9 on
 * are made only in flush.
 */
#include "formats/textured_batch.h"

#include <cstring>

namespace {

/// Colors made by one task: enough that a task's start costs little beside its work.
constexpr size_t kColorsPerTask = 2048;

}  // namespace

void TexturedBatch::take(const float values[12]) {
  values_.insert(values_.end(), values, values + 12);
}

void TexturedBatch::take_textured(float values[12], const float uv[6], const TextureView& texture,
                                  const float* factor) {
  // Taken before the insert: with 24 floats kept, this triangle is row 2. `factor` is kept as a
  // pointer, so its target must live until flush.
  Pending pending{values_.size() / 12, {}, texture, factor};
  std::memcpy(pending.uv, uv, sizeof pending.uv);
  pending_.push_back(pending);
  values_.insert(values_.end(), values, values + 12);
}

void TexturedBatch::flush() {
  // Rounds up: 2049 colors make 2 tasks.
  const size_t tasks = (pending_.size() + kColorsPerTask - 1) / kColorsPerTask;
  executor_.for_ranges(pending_.size(), tasks, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const Pending& p = pending_[k];
      triangle_texture_color(p.texture, p.uv, p.factor, &values_[12 * p.triangle + 9]);
    }
  });
  for (size_t t = 0; t < values_.size(); t += 12) sink_.take(&values_[t]);
  values_.clear();
  pending_.clear();
}
