#pragma once

#include <cstdint>

/// What the preview window (-d) or the picture file (-i) shows: nothing, the triangles, the
/// triangles with their groups' boxes, or the boxes alone (the levels 0 to 3 of the options).
enum class PreviewMode : uint8_t {
  kNone,
  kObject,
  kObjectAndBounds,
  kBoundsOnly,
};

/// The settings of one conversion, fixed once the command line is read; no stage changes them.
struct Settings {
  PreviewMode preview = PreviewMode::kNone;
  /// What the picture file beside the scene file shows.
  PreviewMode picture = PreviewMode::kNone;
  bool box_bounds = false;
  /// Smoothing angle in degrees; 0 (or less) for flat triangles.
  float smooth_angle = 0.0f;
  /// Cost of testing one bounding shape, in triangle tests: 1.6 for ellipsoids, 3.6 for boxes.
  float shape_cost = 1.6f;

  bool smoothing() const { return smooth_angle > 0.0f; }
  /// Something is drawn while the file is written: a window, a picture or both.
  bool draws() const { return preview != PreviewMode::kNone || picture != PreviewMode::kNone; }
};

/// The settings for these options, with the shape cost that the bounds imply.
inline Settings make_settings(PreviewMode preview, bool box_bounds, float smooth_angle,
                              PreviewMode picture = PreviewMode::kNone) {
  return Settings{preview, picture, box_bounds, smooth_angle, box_bounds ? 3.6f : 1.6f};
}
