#pragma once

#include <string>

#include "preview/framebuffer.h"
#include "preview/solid_framebuffer.h"

/// The name of the picture beside the scene file `output_name`: the name with the extension of
/// its last path component (from that component's last '.') replaced by ".png", or with ".png"
/// added when it has none.
std::string picture_file_name(const std::string& output_name);

/// Ends the run with "Error writing picture file." when the picture beside the scene file
/// `output_name` would be the open input file `input_fd` (also through links), so that a picture
/// never replaces the input; called before the input is read, beside check_output_name.
void check_picture_name(const std::string& output_name, int input_fd);

/// Writes `framebuffer` as the PNG file `name`, safely as the scene file is written: to a
/// temporary file beside it that replaces any earlier file only once complete. Ends the run with
/// "Error writing picture file." when that fails, and also, without touching it, when `name` is
/// the same file as `scene_name`, which the picture would otherwise replace.
void write_picture_file(const std::string& name, const Framebuffer& framebuffer,
                        const std::string& scene_name);
/// Writes the filled view `framebuffer` as the PNG file `name`, as above.
void write_picture_file(const std::string& name, const SolidFramebuffer& framebuffer,
                        const std::string& scene_name);
