#pragma once

#include <cstdint>
#include <cstring>

/// Helpers for the text formats, which read their numbers with the list reader's scanner
/// (base/number_scan.h) and their counts and indices with `scan_integer`.

/// True for the white space that separates numbers within a line: ' ', '\t', '\v', '\f', '\r'.
inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_space(char c) { return is_blank(c) || c == '\n'; }

/// The outcome of scan_integer: `ok` when digits were found; `value` saturates at ±2^62 so that a
/// huge index is still an index out of range, never a wrapped one.
struct IntegerScan {
  bool ok;
  int64_t value;
  const char* next;
};

/// Skips blanks (and line ends too when `lines` is set), then reads an optional sign and decimal
/// digits from [p, end).
inline IntegerScan scan_integer(const char* p, const char* end, bool lines) {
  while (p < end && (is_blank(*p) || (lines && *p == '\n'))) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* digits = p;
  constexpr int64_t kLimit = int64_t{1} << 62;
  int64_t value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    value = value <= (kLimit - 9) / 10 ? value * 10 + (*p - '0') : kLimit;
    ++p;
  }
  return {p != digits, negative ? -value : value, p};
}

/// Walks the lines of a text file. `next` yields each line without its line end ('\n', or
/// "\r\n": the '\r' is a blank) and, when `comment` is not NUL, without everything from that
/// character on; `number` is the line's number from 1.
struct LineCursor {
  const char* p;
  const char* end;
  char comment = '\0';
  uint64_t number = 0;

  bool next(const char*& begin, const char*& stop) {
    if (p >= end) return false;
    begin = p;
    const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
    stop = newline != nullptr ? newline : end;
    p = stop + 1;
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
