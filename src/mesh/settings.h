#pragma once

#include <cstdint>

/// What the preview window shows while the file is written.
enum class PreviewMode : uint8_t {
  kNone,
  kObject,
  kObjectAndBounds,
  kBoundsOnly,
};

/// True when the preview draws the triangles.
inline bool preview_shows_object(PreviewMode mode) {
  return mode == PreviewMode::kObject || mode == PreviewMode::kObjectAndBounds;
}

/// True when the preview draws the bounding boxes.
inline bool preview_shows_bounds(PreviewMode mode) {
  return mode == PreviewMode::kObjectAndBounds || mode == PreviewMode::kBoundsOnly;
}

/// The settings of one conversion, fixed once the command line is read; no stage changes them.
struct Settings {
  PreviewMode preview = PreviewMode::kNone;
  bool box_bounds = false;
  /// Smoothing angle in degrees; 0 (or less) for flat triangles.
  float smooth_angle = 0.0f;
  /// Cost of testing one bounding shape, in triangle tests: 1.6 for ellipsoids, 3.6 for boxes.
  float shape_cost = 1.6f;

  bool smoothing() const { return smooth_angle > 0.0f; }
};

/// The settings for these options, with the shape cost that the bounds imply.
inline Settings make_settings(PreviewMode preview, bool box_bounds, float smooth_angle) {
  return Settings{preview, box_bounds, smooth_angle, box_bounds ? 3.6f : 1.6f};
}
