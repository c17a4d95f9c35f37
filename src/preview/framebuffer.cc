#include "preview/framebuffer.h"

#include <algorithm>
#include <cstdlib>

namespace {

/// Integer quotients rounded down and up for a positive divisor.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0); }
int64_t ceil_div(int64_t a, int64_t b) { return a / b + (a % b != 0 && a > 0); }

}  // namespace

void rasterize_line(Framebuffer& framebuffer, int x1, int y1, int x2, int y2, uint8_t color) {
  // Work in major/minor terms: step i = 0..n along the longer axis, and the minor offset of step i
  // is q(i) = floor((2 i m + bias) / (2 n)), that is i m / n rounded to nearest, a tie going to the
  // smaller screen coordinate (bias = n - 1 when the minor coordinate grows, else n), so both
  // directions give the same pixels. Clipping then becomes a range of i, found in closed form, so
  // far-away ends cost nothing and shift no pixel.
  const bool x_major = std::abs(x2 - x1) >= std::abs(y2 - y1);
  const int64_t major_start = x_major ? x1 : y1;
  const int64_t minor_start = x_major ? y1 : x1;
  const int64_t major_step = (x_major ? x2 - x1 : y2 - y1) >= 0 ? 1 : -1;
  const int64_t minor_step = (x_major ? y2 - y1 : x2 - x1) >= 0 ? 1 : -1;
  const int64_t n = x_major ? std::abs(x2 - x1) : std::abs(y2 - y1);
  const int64_t m = x_major ? std::abs(y2 - y1) : std::abs(x2 - x1);
  const int64_t major_limit = (x_major ? kScreenWidth : kScreenHeight) - 1;
  const int64_t minor_limit = (x_major ? kScreenHeight : kScreenWidth) - 1;

  // Steps whose major coordinate lies on the screen.
  int64_t first = 0;
  int64_t last = n;
  if (major_step > 0) {
    first = std::max(first, -major_start);
    last = std::min(last, major_limit - major_start);
  } else {
    first = std::max(first, major_start - major_limit);
    last = std::min(last, major_start);
  }

  const int64_t bias = minor_step > 0 ? n - 1 : n;

  // Minor offsets that lie on the screen: q(i) in [q_low, q_high]; q never decreases with i.
  const int64_t q_low = minor_step > 0 ? -minor_start : minor_start - minor_limit;
  const int64_t q_high = minor_step > 0 ? minor_limit - minor_start : minor_start;
  if (q_high < 0) return;
  if (m == 0) {
    if (q_low > 0) return;
  } else {
    // q(i) >= k  <=>  2 i m >= 2 n k - bias;   q(i) <= k  <=>  2 i m <= 2 n (k + 1) - bias - 1.
    if (q_low > 0) first = std::max(first, ceil_div(2 * n * q_low - bias, 2 * m));
    last = std::min(last, floor_div(2 * n * (q_high + 1) - bias - 1, 2 * m));
  }

  for (int64_t i = first; i <= last; ++i) {
    const int64_t q = n == 0 ? 0 : (2 * i * m + bias) / (2 * n);
    const int64_t major = major_start + major_step * i;
    const int64_t minor = minor_start + minor_step * q;
    const int64_t x = x_major ? major : minor;
    const int64_t y = x_major ? minor : major;
    framebuffer.pixels[y * kScreenWidth + x] = color;
  }
}
