#pragma once

#include <cstddef>
#include <vector>

#include "formats/mesh_sink.h"
#include "parallel/executor.h"

/// How the textured triangles of the readers that parse in blocks get their colors side by side:
/// a sink that keeps every triangle handed to it (a textured one with what its color is made
/// from), and on `flush` makes the kept colors on the executor's threads, then hands all the kept
/// triangles to `sink` in the order they came. The colors are those that taking them one by one
/// gives: each depends on its triangle alone.
class TexturedBatch final : public TriangleSink {
 public:
  TexturedBatch(TriangleSink& sink, Executor& executor) : sink_(sink), executor_(executor) {}

  void take(const float values[12]) override;
  void take_textured(float values[12], const float uv[6], const TextureView& texture,
                     const float* factor) override;

  /// Makes the kept colors and hands every kept triangle on; keeps nothing after.
  void flush();

 private:
  /// A kept triangle's color still to be made: the triangle's number among those kept, and what
  /// triangle_texture_color takes.
  struct Pending {
    size_t triangle;
    float uv[6];
    TextureView texture;
    const float* factor;
  };

  TriangleSink& sink_;
  Executor& executor_;
  // Kept from flush to flush so that their room is reused.
  std::vector<float> values_;  ///< 12 a triangle
  std::vector<Pending> pending_;
};
