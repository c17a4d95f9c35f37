#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "mesh/vector.h"
#include "writer/fixed_format.h"

class OutputFile;

/// Decimals of every coordinate, normal, radius and center in the scene.
inline constexpr int kVectorDecimals = 4;

/// Room that `format_vector` needs.
inline constexpr size_t kVectorTextSize = 3 * 48 + 8;

/// The fewest characters of a `format_vector` text: "<", "> " and two spaces around three
/// numbers of their fewest characters.
inline constexpr size_t kLeastVectorTextSize = 5 + 3 * least_fixed_size(kVectorDecimals);

/// Writes "<%.4f %.4f %.4f> " for the vector's x, y, z; returns the end of the text.
inline char* format_vector(char* p, const Vector& v) {
  *p++ = '<';
  p = format_fixed(p, v.x, kVectorDecimals);
  *p++ = ' ';
  p = format_fixed(p, v.y, kVectorDecimals);
  *p++ = ' ';
  p = format_fixed(p, v.z, kVectorDecimals);
  *p++ = '>';
  *p++ = ' ';
  return p;
}

/// A large buffer that the scene text is formatted into and that is handed to the output file
/// whenever it fills; without an output file it grows instead and keeps everything until
/// `take`. Pieces are appended with `put`; numbers with the exact printf-equal formats.
class SceneText {
 public:
  explicit SceneText(OutputFile* sink, size_t size = kSize)
      : sink_(sink), buffer_(new char[size]), size_(size) {}

  void put(const char* text, size_t size) {
    if (size > size_ - used_) make_room(size);
    std::memcpy(buffer_.get() + used_, text, size);
    used_ += size;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  /// `put` for a text of at most kShortText bytes that has kShortText readable bytes from
  /// `text` on: the copy is one of fixed size, which needs no call.
  static constexpr size_t kShortText = 32;
  void put_short(const char* text, size_t size) {
    if (size <= kShortText && size_ - used_ >= kShortText) {
      std::memcpy(buffer_.get() + used_, text, kShortText);
      used_ += size;
    } else {
      put(text, size);
    }
  }
  /// Room for at least `size` more bytes, written through `cursor()` and `advance()`.
  char* reserve(size_t size) {
    if (size > size_ - used_) make_room(size);
    return buffer_.get() + used_;
  }
  void advance(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
  /// "<%.4f %.4f %.4f> ".
  void put_vector(const Vector& v) { advance(format_vector(reserve(kVectorTextSize), v)); }
  /// Hands everything buffered to the output file.
  void flush();
  /// Appends everything buffered in `other` (which must have no output file) and empties it;
  /// a text of half this buffer or more, or one that does not fit, goes straight to the output
  /// file instead of through this buffer.
  void append(SceneText& other);

 private:
  static constexpr size_t kSize = 256 << 10;
  void make_room(size_t size);
  void grow(size_t size);

  OutputFile* sink_;
  // Left uninitialised: only what is formatted into it is ever touched.
  std::unique_ptr<char[]> buffer_;
  size_t size_;
  size_t used_ = 0;
};
