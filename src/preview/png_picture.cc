#include "preview/png_picture.h"

#include <png.h>

#include <cstdint>
#include <new>
#include <vector>

namespace {

struct Sink {
  std::string* bytes;
  bool out_of_memory;
};

[[noreturn]] void stop_encoding(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

void append_bytes(png_structp png, png_bytep data, size_t size) {
  Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    sink->bytes->append(reinterpret_cast<const char*>(data), size);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  // The encoder is left by its own error exit, never by an exception passing through it.
  if (sink->out_of_memory) png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

/// How the rows of a picture are stored: 4-bit indices into kPalette, or 8-bit red, green, blue.
enum class PixelLayout { kPalette16, kRgb8 };

/// The encoder's part. Its error exit jumps back to the setjmp here, past the encoder's frames
/// and append_bytes, none of which holds an object to destroy at that point.
bool write_png(png_structp png, png_infop info, PixelLayout layout, png_bytep* rows, Sink* sink) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, sink, append_bytes, flush_nothing);
  if (layout == PixelLayout::kRgb8) {
    png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  } else {
    png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colors[16];
    for (int i = 0; i < 16; ++i) {
      colors[i] = png_color{kPalette[i].red, kPalette[i].green, kPalette[i].blue};
    }
    png_set_PLTE(png, info, colors, 16);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

/// Encodes the rows of `packed`, each `row_bytes` long, stored as `layout` says.
bool encode_rows(std::vector<png_byte>& packed, size_t row_bytes, PixelLayout layout,
                 std::string& png_bytes) {
  std::vector<png_bytep> rows(kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) rows[y] = packed.data() + y * row_bytes;
  png_bytes.clear();
  Sink sink{&png_bytes, false};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stop_encoding, ignore_warning);
  if (png == nullptr) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  const bool has_info = info != nullptr;
  const bool written = has_info && write_png(png, info, layout, rows.data(), &sink);
  png_destroy_write_struct(&png, &info);
  if (sink.out_of_memory || !has_info) throw std::bad_alloc();
  return written;
}

}  // namespace

bool encode_png(const Framebuffer& framebuffer, std::string& png_bytes) {
  // Two pixels a byte, the left one in the high half.
  constexpr size_t kRowBytes = (kScreenWidth + 1) / 2;
  std::vector<png_byte> packed(kRowBytes * kScreenHeight, 0);
  for (int y = 0; y < kScreenHeight; ++y) {
    png_bytep row = packed.data() + y * kRowBytes;
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint8_t index = framebuffer.at(x, y) & 0x0F;
      row[x / 2] |= static_cast<png_byte>(x % 2 == 0 ? index << 4 : index);
    }
  }
  return encode_rows(packed, kRowBytes, PixelLayout::kPalette16, png_bytes);
}

bool encode_png(const SolidFramebuffer& framebuffer, std::string& png_bytes) {
  std::vector<png_byte> packed;
  packed.reserve(framebuffer.colors.size() * 3);
  for (const Rgb8& color : framebuffer.colors) {
    packed.insert(packed.end(), {color.red, color.green, color.blue});
  }
  return encode_rows(packed, kScreenWidth * 3, PixelLayout::kRgb8, png_bytes);
}
