// Placeholder; the exact fast scanner replaces this file.
#include "driver/number_scan.h"
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
ScanResult scan_float(const char* p, const char* end) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (p < end && space(*p)) ++p;
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  const char* digits = q;
  while (q < end && digit(*q)) ++q;
  size_t count = q - digits;
  if (q < end && *q == '.') {
    ++q;
    const char* f = q;
    while (q < end && digit(*q)) ++q;
    count += q - f;
  }
  if (count == 0) return {ScanStatus::kNone, 0, p};
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    if (!(e < end && digit(*e))) return {ScanStatus::kNone, 0, p};
    while (e < end && digit(*e)) ++e;
    q = e;
  }
  std::string token(p, q);
  errno = 0;
  float v = std::strtof(token.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(v)) return {ScanStatus::kOverflow, v, q};
  return {ScanStatus::kOk, v, q};
}
