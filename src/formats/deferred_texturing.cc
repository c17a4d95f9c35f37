/*
 * Passes triangles on to another sink at once while their colors gather in a separate array, three
 * floats a triangle in hand-over order. A textured fan comes through twice: the untextured pass
 * fills its color slots and hands on the geometry, the textured pass only records coordinates.
 * `finish` then overwrites those slots in parallel, so it must follow the last fan.
 */
#include "formats/deferred_texturing.h"

#include <algorithm>
#include <new>

namespace {

/// Colors made by one task: enough that a task's start costs little beside its work.
constexpr size_t kColorsPerTask = 2048;

}  // namespace

void DeferredTexturing::take(const float values[12]) {
  colors_.colors.insert(colors_.colors.end(), values + 9, values + 12);
  sink_.take(values);
}

void DeferredTexturing::take_fan(const IndexedVertices& vertices, const IndexedFan& fan,
                                 uint64_t& taken) {
  const std::span<const uint32_t> corners = fan.corners;
  for (size_t k = 1; k + 1 < corners.size(); ++k) {
    const uint32_t triangle[3] = {corners[0], corners[k], corners[k + 1]};
    float color[3];
    fan_color(vertices, triangle, fan.face_color, fan.fallback, color);
    colors_.colors.insert(colors_.colors.end(), color, color + 3);
  }
  sink_.take_fan(vertices, fan, taken);
}

void DeferredTexturing::take_textured(float values[12], const float uv[6],
                                      const TextureView& texture, const float* factor) {
  if (view_ == nullptr) {
    TriangleSink::take_textured(values, uv, texture, factor);
    return;
  }
  const size_t pending = uvs_.size() / 6;
  // A run goes on only while triangle numbers and pending indices advance in step. With a run
  // starting at triangle 10 and pending 4, pending 6 must be triangle 12; any other number starts
  // a new run.
  const bool goes_on =
      !runs_.empty() && runs_.back().view == view_ && runs_.back().factor == factor &&
      runs_.back().first_triangle + (pending - runs_.back().first_pending) == next_;
  if (!goes_on) runs_.push_back(Run{next_, pending, view_, factor});
  uvs_.insert(uvs_.end(), uv, uv + 6);
  ++next_;
}

void DeferredTexturing::expect(size_t triangles) {
  try {
    colors_.colors.reserve(colors_.colors.size() + 3 * triangles);
    uvs_.reserve(uvs_.size() + 6 * triangles);
  } catch (const std::bad_alloc&) {
    // The vectors grow as they go instead.
  }
}

void DeferredTexturing::finish() {
  const size_t count = uvs_.size() / 6;
  const size_t tasks = (count + kColorsPerTask - 1) / kColorsPerTask;
  // The tasks share this pointer, which holds because nothing is appended while they run.
  float* colors = colors_.colors.data();
  executor_.for_ranges(count, tasks, [&](size_t begin, size_t end) {
    // The run of `begin`: the last that starts at or before it.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), begin,
                                [](size_t p, const Run& r) { return p < r.first_pending; }) -
               1;
    for (size_t p = begin; p < end; ++p) {
      while (run + 1 != runs_.end() && run[1].first_pending <= p) ++run;
      // The colors from the untextured pass stay in place.
      if (run->view->image == nullptr) continue;
      const uint64_t triangle = run->first_triangle + (p - run->first_pending);
      triangle_texture_color(*run->view, &uvs_[6 * p], run->factor, colors + 3 * triangle);
    }
  });
  // Swapping with empty vectors gives the memory back, which `clear` would not.
  std::vector<float>().swap(uvs_);
  std::vector<Run>().swap(runs_);
}
