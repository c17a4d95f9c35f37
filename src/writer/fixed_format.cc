// Placeholder; the exact fast formatter replaces this file.
#include "writer/fixed_format.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
char* format_fixed(char* out, float v, int decimals) {
  return out + std::snprintf(out, 64, "%.*f", decimals, static_cast<double>(v));
}
char* format_plane_distance(char* out, float d) {
  char four[64];
  std::snprintf(four, sizeof four, "%.4f", static_cast<double>(d));
  long double k4 = std::round(std::strtold(four, nullptr) * 10000.0L);
  long double k2 = std::ceil(k4 / 100.0L);
  if (k2 == 0 && std::signbit(d)) return out + std::snprintf(out, 64, "-0.00");
  return out + std::snprintf(out, 64, "%.2Lf", k2 / 100.0L);
}
