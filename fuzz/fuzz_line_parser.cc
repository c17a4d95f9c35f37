// Fuzz target for the number scanner and the triangle line parser.
//
// Each input is one block of text, held in a heap block of exactly its size so that a read past
// its end is an AddressSanitizer report. Both functions are compared with a plain reference of
// the number form (optional sign, digits with an optional '.' and fraction, optional exponent
// with at least one digit; decimal only) whose values come from strtof on a NUL-terminated copy.
// Any disagreement aborts with the input and both answers on stderr.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/number_scan.h"
#include "formats/list_lines.h"

namespace {

/// The reference answer for one scan from `p`.
struct Expected {
  ScanStatus status = ScanStatus::kNone;
  float value = 0.0f;
  const char* next = nullptr;  // end of the number; only meaningful when one was converted
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

Expected reference_scan(const char* p, const char* end) {
  Expected e;
  while (p < end && is_space(*p)) ++p;
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  size_t digits = 0;
  while (q < end && is_digit(*q)) ++q, ++digits;
  if (q < end && *q == '.') {
    ++q;
    while (q < end && is_digit(*q)) ++q, ++digits;
  }
  if (digits == 0) return e;
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* x = q + 1;
    if (x < end && (*x == '+' || *x == '-')) ++x;
    // A marker without exponent digits makes the whole number unconverted.
    if (!(x < end && is_digit(*x))) return e;
    while (x < end && is_digit(*x)) ++x;
    q = x;
  }
  std::string token(p, q);
  errno = 0;
  float v = std::strtof(token.c_str(), nullptr);
  e.status = (errno == ERANGE && std::isinf(v)) ? ScanStatus::kOverflow : ScanStatus::kOk;
  e.value = v;
  e.next = q;
  return e;
}

uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

const char* status_name(ScanStatus s) {
  switch (s) {
    case ScanStatus::kNone:
      return "none";
    case ScanStatus::kOk:
      return "ok";
    case ScanStatus::kOverflow:
      return "overflow";
  }
  return "?";
}

[[noreturn]] void report(const char* what, const char* begin, const char* end, const char* at) {
  std::fprintf(stderr, "fuzz_line_parser: %s at offset %td of %td bytes: \"", what, at - begin,
               end - begin);
  for (const char* c = at; c < end && c < at + 80; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    if (u >= 0x20 && u < 0x7f && u != '"' && u != '\\') {
      std::fputc(u, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", u);
    }
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

/// Scans [begin, end) number by number, stepping one character past every place where no number
/// starts, and compares every scan with the reference.
void check_scans(const char* begin, const char* end) {
  const char* p = begin;
  while (p <= end) {
    ScanResult got = scan_float(p, end);
    Expected want = reference_scan(p, end);
    if (got.next < p || got.next > end) {
      report("scan_float's next lies outside [p, end]", begin, end, p);
    }
    if (got.status != want.status) {
      std::fprintf(stderr, "status %s, expected %s\n", status_name(got.status),
                   status_name(want.status));
      report("scan_float's status differs from the reference", begin, end, p);
    }
    if (want.status == ScanStatus::kNone) {
      if (p == end) break;
      ++p;
      continue;
    }
    if (got.next != want.next) {
      std::fprintf(stderr, "next at +%td, expected +%td\n", got.next - p, want.next - p);
      report("scan_float ends the number elsewhere than the reference", begin, end, p);
    }
    // An overflow's value is the infinity of its sign, as strtof's is.
    if (bits_of(got.value) != bits_of(want.value)) {
      std::fprintf(stderr, "value %.9g (0x%08x), strtof gives %.9g (0x%08x)\n",
                   static_cast<double>(got.value), bits_of(got.value),
                   static_cast<double>(want.value), bits_of(want.value));
      report("scan_float's value differs from strtof's", begin, end, p);
    }
    p = want.next;
  }
}

/// Parses [begin, end) as one line and compares the count and values with the reference: up to
/// 12 numbers one after another, each but the twelfth followed by white space, a NUL or the end
/// (the ninth may be followed by anything that starts no number); -1 when any of them overflows
/// or runs into the next.
void check_line(const char* begin, const char* end) {
  // A heap block of exactly 12 floats, so that a write past the last one is reported.
  std::unique_ptr<float[]> values(new float[12]);
  for (int i = 0; i < 12; ++i) values[i] = -7.0f;
  int count = parse_triangle_line(begin, end, values.get());

  float want_values[12];
  int want = 0;
  bool overflow = false;
  bool joined = false;
  const char* p = begin;
  while (want < 12) {
    Expected e = reference_scan(p, end);
    if (e.status == ScanStatus::kNone) break;
    if (e.status == ScanStatus::kOverflow) overflow = true;
    want_values[want++] = e.value;
    p = e.next;
    if (want < 12 && p != end && *p != '\0' && !is_space(*p)) {
      if (want == 9 && reference_scan(p, end).status == ScanStatus::kNone) break;
      joined = true;
      break;
    }
  }
  if (overflow || joined) want = -1;
  if (count < -1 || count > 12) {
    std::fprintf(stderr, "count %d\n", count);
    report("parse_triangle_line's count is outside -1..12", begin, end, begin);
  }
  if (count != want) {
    std::fprintf(stderr, "count %d, expected %d\n", count, want);
    report("parse_triangle_line's count differs from the reference", begin, end, begin);
  }
  // Read in two parts, as the reader reads a long line: the same count and values.
  LineNumbers parts;
  const char* cut = begin + (end - begin) / 2;
  const char* keep = scan_line_numbers<false>(parts, begin, cut);
  if (keep < begin || keep > cut) {
    report("scan_line_numbers keeps text from outside the part", begin, end, begin);
  }
  if (!parts.done) {
    const std::string rest(keep, end);
    scan_line_numbers<true>(parts, rest.data(), rest.data() + rest.size());
  }
  if (parts.result() != count) {
    std::fprintf(stderr, "count %d in two parts, %d whole\n", parts.result(), count);
    report("a line read in two parts counts differently", begin, end, cut);
  }
  for (int i = 0; i < count; ++i) {
    if (bits_of(parts.values[i]) != bits_of(values[i])) {
      report("a line read in two parts has other values", begin, end, cut);
    }
  }
  for (int i = 0; i < count; ++i) {
    if (bits_of(values[i]) != bits_of(want_values[i])) {
      std::fprintf(stderr, "value %d is %.9g, expected %.9g\n", i, static_cast<double>(values[i]),
                   static_cast<double>(want_values[i]));
      report("parse_triangle_line's value differs from strtof's", begin, end, begin);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy: the fuzzer's own buffer may have slack after the input.
  std::unique_ptr<char[]> text(new char[size]);
  if (size > 0) std::memcpy(text.get(), data, size);
  const char* begin = text.get();
  const char* end = begin + size;
  check_scans(begin, end);
  // The reader hands the parser one line at a time, without its '\n'; the whole block is tried
  // too, where a '\n' is only more white space.
  const char* newline = static_cast<const char*>(std::memchr(begin, '\n', size));
  if (newline != nullptr) {
    std::unique_ptr<char[]> line(new char[newline - begin]);
    if (newline > begin) std::memcpy(line.get(), begin, newline - begin);
    check_line(line.get(), line.get() + (newline - begin));
  }
  check_line(begin, end);
  return 0;
}
