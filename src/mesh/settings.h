#pragma once

#include <cstdint>

/// What the preview window (-d) or the picture file (-i) shows: nothing, the triangles, the
/// triangles with their groups' boxes, or the boxes alone (the levels 0 to 3 of the options);
/// the picture also the triangles filled and shaded (level 4).
enum class PreviewMode : uint8_t {
  kNone,
  kObject,
  kObjectAndBounds,
  kBoundsOnly,
  kSolid,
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
  /// The most distinct colors in the scene (color_budget.h); 0 for the colors as they are.
  uint32_t color_budget = 0;

  bool smoothing() const { return smooth_angle > 0.0f; }
  /// Something is drawn while the file is written: a window, a picture or both.
  bool draws() const { return preview != PreviewMode::kNone || picture != PreviewMode::kNone; }
};

/// What the command line asks of one conversion's stages; `make_settings` derives the rest.
struct ConversionOptions {
  /// From -d: what the preview window shows.
  PreviewMode preview = PreviewMode::kNone;
  /// From -i: what the picture file beside the output shows, with the levels of -d.
  PreviewMode picture = PreviewMode::kNone;
  /// From -b: boxes instead of ellipsoids.
  bool box_bounds = false;
  /// From -s: the smoothing angle in degrees.
  float smooth_angle = 0.0f;
  /// From -cN: the most distinct colors; 0 when not given.
  uint32_t color_budget = 0;
};

/// The settings for these options, with the shape cost that the bounds imply.
inline Settings make_settings(const ConversionOptions& options) {
  Settings settings{options.preview, options.picture, options.box_bounds, options.smooth_angle,
                    options.box_bounds ? 3.6f : 1.6f};
  settings.color_budget = options.color_budget;
  return settings;
}
