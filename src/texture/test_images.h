#pragma once

// Image files written for the tests with the libraries that glamber reads them with (libpng,
// libjpeg) or, for TGA, byte by byte, and the sRGB curve written out again for the expectations.

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

/// The PNG file of `width` x `height` texels given as red, green, blue bytes (and alpha, when
/// `alpha`), rows from the top.
inline std::string png_file(int width, int height, const std::vector<uint8_t>& rgb,
                            bool alpha = false) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

/// The JPEG file, at quality 100, of an image as for png_file.
inline std::string jpeg_file(int width, int height, const std::vector<uint8_t>& rgb) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&rgb[3 * static_cast<size_t>(width) * info.next_scanline]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

/// An uncompressed true-color TGA file (its rows stored from the top) of an image as for
/// png_file; the header may claim another size.
inline std::string tga_file(int width, int height, const std::vector<uint8_t>& rgb) {
  std::string bytes(18, '\0');
  bytes[2] = 2;  // uncompressed true color
  bytes[12] = static_cast<char>(width & 255);
  bytes[13] = static_cast<char>(width >> 8);
  bytes[14] = static_cast<char>(height & 255);
  bytes[15] = static_cast<char>(height >> 8);
  bytes[16] = 24;
  bytes[17] = 0x20;  // the first row is the top one
  for (size_t t = 0; 3 * t < rgb.size(); ++t) {
    bytes += static_cast<char>(rgb[3 * t + 2]);
    bytes += static_cast<char>(rgb[3 * t + 1]);
    bytes += static_cast<char>(rgb[3 * t]);
  }
  return bytes;
}

/// The sRGB curve, from its definition, in long double.
inline long double decoded_srgb(int code) {
  const long double c = code / 255.0L;
  return c <= 0.04045L ? c / 12.92L : std::pow((c + 0.055L) / 1.055L, 2.4L);
}
inline float encoded_srgb(long double linear) {
  if (linear <= 0.0031308L) return static_cast<float>(12.92L * linear);
  return static_cast<float>(1.055L * std::pow(linear, 1.0L / 2.4L) - 0.055L);
}

/// An image of 2n x 2n texels whose quadrants are red (top left), green (top right), blue
/// (bottom left) and white.
inline std::vector<uint8_t> quadrant_texels(int n) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 2 * n; ++y) {
    for (int x = 0; x < 2 * n; ++x) {
      const int q = (y >= n ? 2 : 0) + (x >= n ? 1 : 0);
      const uint8_t colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      rgb.insert(rgb.end(), colors[q], colors[q] + 3);
    }
  }
  return rgb;
}

/// A PNG file of a bare header claiming `width` x `height`, with an empty IDAT and IEND.
inline std::string png_header_only(uint32_t width, uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  const auto chunk = [&](const char* type, const std::string& data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>(length >> s);
    const std::string body = std::string(type, 4) + data;
    bytes += body;
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>(crc >> s);
  };
  std::string ihdr;
  for (uint32_t value : {width, height}) {
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>(value >> s);
  }
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk("IHDR", ihdr);
  chunk("IDAT", "");
  chunk("IEND", "");
  return bytes;
}
