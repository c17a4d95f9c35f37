#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/mesh_sink.h"
#include "mesh/color_intake.h"
#include "parallel/executor.h"

/// How a reader hands over the triangles of a file whose images are still being decoded,
/// without waiting for them: a sink that hands every triangle on to `sink` at once, for its
/// geometry, and puts its color into `colors` (what `sink.defer_colors()` gave) instead; a
/// textured fan's colors are made by `finish`, once the images are decoded, on the executor's
/// threads. The colors are those that taking the triangles in one by one gives once the images
/// are known: each depends on its triangle and its texture alone.
class DeferredTexturing final : public TriangleSink {
 public:
  DeferredTexturing(TriangleSink& sink, DeferredColors& colors, Executor& executor)
      : sink_(sink), colors_(colors), executor_(executor) {}

  /// Keeps the triangle's color and hands the triangle on.
  void take(const float values[12]) override;
  void ahead(const float values[12]) override { sink_.ahead(values); }
  /// Keeps the colors of the fan's triangles and hands the fan on by its indices.
  void take_fan(const IndexedVertices& vertices, const IndexedFan& fan, uint64_t& taken) override;
  /// Within take_textured_fan, keeps what the color of the fan's next triangle is made from;
  /// elsewhere makes the color now and takes the triangle.
  void take_textured(float values[12], const float uv[6], const TextureView& texture,
                     const float* factor) override;

  /// Hands over a fan that `*view` textures when its image is decoded, and that keeps the colors
  /// it has without the image when it is not: untextured(sink) must hand the fan's triangles to
  /// `sink` with those colors (emit_fan), textured(sink) the same triangles with their texture
  /// coordinates (emit_textured_fan, whose TextureView is not looked at). `*view` must outlive
  /// `finish`; its image is read there alone.
  template <class Untextured, class Textured>
  void take_textured_fan(const TextureView* view, Untextured&& untextured, Textured&& textured) {
    const uint64_t first = colors_.colors.size() / 3;
    untextured(static_cast<TriangleSink&>(*this));
    view_ = view;
    next_ = first;
    textured(static_cast<TriangleSink&>(*this));
    view_ = nullptr;
  }

  /// Makes room for `triangles` triangles, textured ones, so that keeping them moves nothing;
  /// only a help: nothing changes when there is no memory for it.
  void expect(size_t triangles);

  /// Makes the kept textured colors of the fans whose view has an image (the others keep their
  /// colors without it) on the executor's threads. Call once every image is decoded.
  void finish();

 private:
  /// Textured triangles handed over one after the other with one view and factor: the first's
  /// number among the triangles handed over, and where their texture coordinates begin.
  struct Run {
    uint64_t first_triangle;
    size_t first_pending;
    const TextureView* view;
    const float* factor;
  };

  TriangleSink& sink_;
  DeferredColors& colors_;
  Executor& executor_;
  const TextureView* view_ = nullptr;  ///< while take_textured_fan hands over textured triangles
  uint64_t next_ = 0;                  ///< the number of the next of them
  std::vector<float> uvs_;             ///< 6 a textured triangle, in the order of `runs_`
  std::vector<Run> runs_;
};
