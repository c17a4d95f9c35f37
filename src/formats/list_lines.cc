#include "formats/list_lines.h"

#include <cstring>
#include <vector>

#include "base/number_scan.h"
#include "mesh/vector.h"

namespace {

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// True when [p, end) could still grow into a number: a sign, digits, a '.', an exponent marker
/// and its sign, each where the number form allows it.
bool could_become_number(const char* p, const char* end) {
  if (p != end && (*p == '+' || *p == '-')) ++p;
  bool digits = false;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) digits = true;
  if (p != end && *p == '.') {
    for (++p; p != end && *p >= '0' && *p <= '9'; ++p) digits = true;
  }
  if (p == end) return true;
  if (!digits || (*p != 'e' && *p != 'E')) return false;
  ++p;
  if (p != end && (*p == '+' || *p == '-')) ++p;
  while (p != end && *p >= '0' && *p <= '9') ++p;
  return p == end;
}

}  // namespace

namespace {

/// `scan_line_numbers`, inlined into the reader's loop over whole lines.
template <bool kWholeLine>
[[gnu::always_inline]] inline const char* scan_numbers(LineNumbers& line, const char* p,
                                                       const char* end) {
  // The count and the flags are kept in locals: the scanner's calls would otherwise have them
  // stored and loaded again around every number.
  int count = line.count;
  bool overflow = line.overflow;
  bool malformed = false;
  bool done = line.done;
  while (!done) {
    ScanResult number = scan_float(p, end);
    if (number.status == ScanStatus::kNone) {
      // White space, then the end of the text, a NUL (which ends it too) or what starts no
      // number; or, unless the line is whole, the start of a number that the rest may finish.
      if constexpr (!kWholeLine) {
        while (p != end && is_white(*p)) ++p;
        if (p == end || (*p != '\0' && could_become_number(p, end))) break;
      }
      done = true;
      break;
    }
    // The digits may go on in what follows.
    if (!kWholeLine && number.next == end) break;
    const char* next = number.next;
    if (count < 11 && next != end && *next != '\0' && !is_white(*next)) {
      // Nothing matters after the ninth number unless a tenth follows; between the numbers
      // that are read, one running into the next ("1.5.5", "1-2") makes the line malformed.
      if (count + 1 == 9) {
        ScanResult tenth = scan_float(next, end);
        if (tenth.status == ScanStatus::kNone) {
          if (!kWholeLine && could_become_number(next, end)) break;
        } else if (!kWholeLine && tenth.next == end) {
          break;
        } else {
          malformed = true;
        }
      } else {
        malformed = true;
      }
      if (malformed) {
        done = true;
        p = next;
        break;
      }
    }
    if (number.status == ScanStatus::kOverflow) overflow = true;
    line.values[count++] = number.value;
    p = next;
    if (count == 12) done = true;
  }
  line.count = count;
  line.overflow = overflow;
  line.malformed = malformed;
  line.done = done;
  return p;
}

}  // namespace

template <bool kWholeLine>
const char* scan_line_numbers(LineNumbers& line, const char* p, const char* end) {
  return scan_numbers<kWholeLine>(line, p, end);
}

template const char* scan_line_numbers<true>(LineNumbers&, const char*, const char*);
template const char* scan_line_numbers<false>(LineNumbers&, const char*, const char*);

namespace {

/// `parse_triangle_line`, inlined into the reader's loop over whole lines. The same as
/// `scan_numbers<true>`, with the values stored where they are wanted.
[[gnu::always_inline]] inline int parse_line(const char* begin, const char* end, float values[12]) {
  const char* p = begin;
  int count = 0;
  bool overflow = false;
  while (count < 12) {
    ScanResult number = scan_float(p, end);
    if (number.status == ScanStatus::kNone) break;
    const char* next = number.next;
    if (count < 11 && next != end && *next != '\0' && !is_white(*next)) {
      if (count != 8 || scan_float(next, end).status != ScanStatus::kNone) return -1;
      // The ninth number, followed by what starts no number, ends the line's numbers.
      values[8] = number.value;
      if (number.status == ScanStatus::kOverflow) overflow = true;
      return overflow ? -1 : 9;
    }
    if (number.status == ScanStatus::kOverflow) overflow = true;
    values[count++] = number.value;
    p = next;
  }
  return overflow ? -1 : count;
}

}  // namespace

int parse_triangle_line(const char* begin, const char* end, float values[12]) {
  return parse_line(begin, end, values);
}

void mark_degenerate(ParsedLine& parsed) {
  const float* v = parsed.values;
  parsed.degenerate = (parsed.count == 9 || parsed.count == 12) &&
                      is_degenerate(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

void parse_lines(const char* begin, const char* end, bool any_cr, std::vector<ParsedLine>& lines) {
  lines.clear();
  const char* line = begin;
  while (line < end) {
    const char* stop = find_line_end(line, end, any_cr);
    ParsedLine& parsed = lines.emplace_back();
    parsed.count = parse_line(line, stop, parsed.values);
    mark_degenerate(parsed);
    line = stop == end ? end : after_line_end(stop, end);
  }
}
