#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "texture/decoders.h"

namespace {

// libjpeg reports an error by calling error_exit, which must not return: it jumps back with
// longjmp to the setjmp in decode_into. Only plain C data lives in the frames that the jump
// crosses (the texels are in a malloc'ed block whose pointer is held in the error state), so no
// destructor is skipped.

struct JpegState {
  jpeg_error_mgr manager;  // first, so that the library's pointer to it is one to the whole
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
  uint8_t* texels;
  uint64_t most_texels;
  uint32_t width;
  uint32_t height;
  int too_large;
};

[[noreturn]] void fail(j_common_ptr info) {
  JpegState* state = reinterpret_cast<JpegState*>(info->err);
  (*info->err->format_message)(info, state->message);
  std::longjmp(state->back, 1);
}

/// Warnings (damaged data that libjpeg would paper over) are faults too; nothing is printed.
void warn(j_common_ptr info, int level) {
  if (level < 0) fail(info);
}

/// Decodes into state->texels (malloc'ed, 3 bytes a texel); 0 on success, else 1 with
/// state->message set, or with state->too_large when the header gives too many texels.
int decode_into(const uint8_t* data, size_t size, JpegState* state) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&state->manager);
  state->manager.error_exit = fail;
  state->manager.emit_message = warn;
  if (setjmp(state->back) != 0) {
    jpeg_destroy_decompress(&info);
    std::free(state->texels);
    state->texels = nullptr;
    return 1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  state->width = info.image_width;
  state->height = info.image_height;
  if (info.image_width == 0 || info.image_height == 0 ||
      info.image_width > state->most_texels / info.image_height) {
    state->too_large = 1;
    jpeg_destroy_decompress(&info);
    return 1;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t row = 3 * static_cast<size_t>(info.output_width);
  state->texels = static_cast<uint8_t*>(std::malloc(row * info.output_height));
  if (state->texels == nullptr) {
    std::strcpy(state->message, "out of memory");
    jpeg_destroy_decompress(&info);
    return 1;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {state->texels + row * info.output_scanline};
    jpeg_read_scanlines(&info, rows, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 0;
}

}  // namespace

bool looks_like_jpeg(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

ImageDecoding decode_jpeg(std::span<const uint8_t> bytes, uint64_t most_texels) {
  ImageDecoding decoding;
  JpegState state;
  std::memset(&state, 0, sizeof state);
  state.most_texels = most_texels;
  if (decode_into(bytes.data(), bytes.size(), &state) != 0) {
    decoding.fault = state.too_large != 0
                         ? size_fault(state.width, state.height, most_texels)
                         : std::string("it is a damaged JPEG file: ") + state.message;
    return decoding;
  }
  Image& image = decoding.image;
  image.width = state.width;
  image.height = state.height;
  image.rgb.assign(state.texels, state.texels + 3 * uint64_t{state.width} * state.height);
  std::free(state.texels);
  return decoding;
}
