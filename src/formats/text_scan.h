#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

/// Helpers for the text formats, which read their numbers with the list reader's scanner
/// (base/number_scan.h) and their counts and indices with `scan_integer`.

/// True for the white space that separates numbers within a line: ' ', '\t', '\v', '\f', '\r'.
inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_space(char c) { return is_blank(c) || c == '\n'; }

/// The outcome of scan_integer: `ok` when digits were found; `value` saturates at ±2^62 so that a
/// huge index is still an index out of range, never a wrapped one. `start` is where the number
/// (its sign, if any) begins.
struct IntegerScan {
  bool ok;
  int64_t value;
  const char* next;
  const char* start;
};

/// The longest run of a file's text that a message quotes; a longer one is cut and gets "...".
constexpr size_t kLongestQuote = 40;

/// The text [begin, end) as a message quotes it: at most kLongestQuote characters, then "...".
inline std::string as_written(const char* begin, const char* end) {
  if (static_cast<size_t>(end - begin) <= kLongestQuote) return std::string(begin, end);
  return std::string(begin, kLongestQuote) + "...";
}

/// The text [begin, end) in double quotes, as `as_written` cuts it.
inline std::string quoted_as_written(const char* begin, const char* end) {
  std::string quoted(1, '"');
  quoted.append(as_written(begin, end)).push_back('"');
  return quoted;
}

/// The number that `scan` read as a message names it: its value, or its text as written when it
/// was too large to hold.
inline std::string integer_as_written(const IntegerScan& scan) {
  constexpr int64_t kLimit = int64_t{1} << 62;
  if (scan.value != kLimit && scan.value != -kLimit) return std::to_string(scan.value);
  return as_written(scan.start, scan.next);
}

/// Whether the number that ends at `next` is followed by what may follow a number within a line:
/// a blank, a line end, or the end of the line's text at `stop`.
inline bool ends_number(const char* next, const char* stop) {
  return next == stop || is_space(*next);
}

/// The end of the line that starts at `p`: the first '\n' or '\r' of [p, end), or `end`.
inline const char* line_end(const char* p, const char* end) {
  // Looked for a window at a time, so that a file whose lines end in a lone '\r' is not searched
  // for a '\n' to its end at every line.
  constexpr ptrdiff_t kWindow = 256;
  while (p < end) {
    const char* stop = end - p > kWindow ? p + kWindow : end;
    const char* newline = static_cast<const char*>(std::memchr(p, '\n', stop - p));
    const char* limit = newline != nullptr ? newline : stop;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', limit - p));
    if (cr != nullptr) return cr;
    if (newline != nullptr) return newline;
    p = stop;
  }
  return end;
}

/// The start of the line after the one that ends at `stop` (from line_end): past its '\n', its
/// lone '\r' or its "\r\n".
inline const char* after_line_end(const char* stop, const char* end) {
  if (stop == end) return end;
  return *stop == '\r' && stop + 1 < end && stop[1] == '\n' ? stop + 2 : stop + 1;
}

/// Skips blanks (and line ends too when `lines` is set), then reads an optional sign and decimal
/// digits from [p, end).
inline IntegerScan scan_integer(const char* p, const char* end, bool lines) {
  while (p < end && (is_blank(*p) || (lines && *p == '\n'))) ++p;
  const char* start = p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* digits = p;
  constexpr int64_t kLimit = int64_t{1} << 62;
  int64_t value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    value = value <= (kLimit - 9) / 10 ? value * 10 + (*p - '0') : kLimit;
    ++p;
  }
  return {p != digits, negative ? -value : value, p, start};
}

/// The number of line ends in [p, end), a "\r\n" counted once.
inline uint64_t count_line_ends(const char* p, const char* end) {
  uint64_t count = 0;
  while (p < end) {
    const char* stop = line_end(p, end);
    if (stop == end) break;
    ++count;
    p = after_line_end(stop, end);
  }
  return count;
}

/// Walks the lines of a text file. `next` yields each line without its line end ('\n', a lone
/// '\r', or "\r\n") and, when `comment` is not NUL, without everything from that character on;
/// `number` is the line's number from 1.
struct LineCursor {
  const char* p;
  const char* end;
  char comment = '\0';
  uint64_t number = 0;

  bool next(const char*& begin, const char*& stop) {
    if (p >= end) return false;
    begin = p;
    stop = line_end(p, end);
    p = after_line_end(stop, end);
    ++number;
    if (comment != '\0') {
      const char* mark = static_cast<const char*>(std::memchr(begin, comment, stop - begin));
      if (mark != nullptr) stop = mark;
    }
    return true;
  }

  /// Like `next`, but passes over lines that hold only blanks (after the comment is cut).
  bool next_filled(const char*& begin, const char*& stop) {
    while (next(begin, stop)) {
      while (begin < stop && is_blank(*begin)) ++begin;
      if (begin < stop) return true;
    }
    return false;
  }
};

/// The first word of [p, end) after blanks: sets `word` and `word_end` and returns the position
/// after it.
inline const char* scan_word(const char* p, const char* end, const char*& word) {
  while (p < end && is_blank(*p)) ++p;
  word = p;
  while (p < end && !is_blank(*p)) ++p;
  return p;
}
