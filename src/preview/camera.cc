#include "preview/camera.h"

#include <cmath>

namespace {

/// Scales `v` by the reciprocal of its length, the reciprocal rounded to 32 bits first.
void normalize(Vector& v) { vec_scale(v, static_cast<float>(1.0L / vec_length(v))); }

/// Truncates toward zero into the 16-bit range; a value that is not a number (0 / 0 on the eye's
/// plane) becomes 0.
int16_t to_pixel(long double value) {
  if (std::isnan(value)) return 0;
  if (value >= 32767.0L) return 32767;
  if (value <= -32768.0L) return -32768;
  return static_cast<int16_t>(value);
}

}  // namespace

PreviewCamera place_camera(const Vector& min_corner, const Vector& max_corner) {
  Vector center;
  Vector size;
  for (int axis = 0; axis < 3; ++axis) {
    center[axis] =
        static_cast<float>((static_cast<long double>(min_corner[axis]) + max_corner[axis]) / 2.0L);
    size[axis] = static_cast<float>(static_cast<long double>(max_corner[axis]) - min_corner[axis]);
  }

  PreviewCamera camera;
  // Each component steps back from the center by the box's extent across that axis, so the whole
  // box fits the view whatever its position.
  camera.eye.z = static_cast<float>(static_cast<long double>(center.z) - float_max(size.x, size.y));
  camera.eye.y = static_cast<float>(center.y + static_cast<long double>(size.y) * 0.5L);
  camera.eye.x = static_cast<float>(center.x + 1.0L * float_max(size.y, size.z));
  camera.look_at = center;

  vec_sub(camera.forward, camera.look_at, camera.eye);
  normalize(camera.forward);

  // Gram-Schmidt step against world up; the dot product is formed rather than taken as 1 because
  // the normalized `forward` is only close to unit length.
  Vector along = camera.forward;
  vec_scale(along, static_cast<float>(camera.forward.y / vec_dot(camera.forward, camera.forward)));
  vec_set(camera.up, 0.0f, 1.0f, 0.0f);
  vec_sub(camera.up, camera.up, along);
  normalize(camera.up);

  vec_cross(camera.right, camera.up, camera.forward);
  return camera;
}

ProjectedPoint project_point(const PreviewCamera& camera, int maxx, int maxy, const Vector& point) {
  Vector d;
  vec_sub(d, point, camera.eye);
  const float r = static_cast<float>(vec_dot(d, camera.right));
  const float u = static_cast<float>(vec_dot(d, camera.up));
  const float f = static_cast<float>(vec_dot(d, camera.forward));

  ProjectedPoint projected{0, 0, f};
  // On the eye's plane the quotients are infinite or undefined; the caller leaves such a point
  // out, so only a defined result matters here.
  if (f != 0.0f) {
    const long double x = maxx * (static_cast<long double>(r) * 0.75L / f + 0.5L);
    const long double y = maxy * (0.5L - static_cast<long double>(u) / f);
    projected.x = to_pixel(x);
    projected.y = to_pixel(y);
  }
  return projected;
}
