#pragma once

#include <string>

#include "preview/framebuffer.h"
#include "preview/solid_framebuffer.h"

/// The framebuffer as the bytes of a PNG file: kScreenWidth x kScreenHeight pixels of 4-bit
/// palette indices with the 16 colors of kPalette, and no chunk that varies between runs (no
/// time), so that equal pixels give equal bytes. Returns false when the encoder fails; runs out
/// of memory with std::bad_alloc.
bool encode_png(const Framebuffer& framebuffer, std::string& png);

/// The filled view as the bytes of a PNG file: kScreenWidth x kScreenHeight pixels of 8-bit red,
/// green and blue, with no chunk that varies between runs. Fails as the encoder of palette
/// indices does.
bool encode_png(const SolidFramebuffer& framebuffer, std::string& png);
