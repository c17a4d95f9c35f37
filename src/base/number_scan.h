#pragma once

/// How one number conversion of the input reader ended.
enum class ScanStatus {
  kNone,      ///< no number here: end of text, NUL, a character that starts no number, or an
              ///< exponent marker without digits ("1e", "2e+")
  kOk,        ///< a number, rounded to the nearest float (underflow gives a subnormal or ±0)
  kOverflow,  ///< a number whose magnitude rounds beyond the largest float; value is ±infinity
};

/// The outcome of scan_float: for kOk and kOverflow, `next` points just past the number.
struct ScanResult {
  ScanStatus status;
  float value;
  const char* next;
};

/// Skips white space (' ', '\t', '\n', '\v', '\f', '\r'), then reads one decimal number from
/// [p, end). A NUL character ends the text like `end` does. The number is an optional sign, digits
/// with an optional '.' and fraction digits (or '.' and at least one digit), then optionally 'e' or
/// 'E', an optional sign and at least one digit. No hexadecimal, infinity or NaN forms: "0x40"
/// reads 0 and stops at 'x'. The value is the decimal number rounded to the nearest float, ties to
/// even, for any number of digits. For kNone, `next` is unspecified. Never allocates and does not
/// depend on the locale.
ScanResult scan_float(const char* p, const char* end);
