/*
 * Derives the picture's name from the scene's and writes the picture there as a PNG. Both public
 * writers go through one template, which turns away the scene file, encodes the whole picture in
 * memory and only then opens the output, so a failed encoding touches no file. The early check
 * takes the scene's name, not the picture's, and derives the same name itself.
 */
#include "writer/picture_file.h"

#include <sys/stat.h>

#include "base/failure.h"
#include "preview/png_picture.h"
#include "writer/output_file.h"

namespace {

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // stat follows links, so a link to the scene counts as the scene; a name that does not exist yet
  // compares as different and passes.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

/// Writes the encoded picture `png`; `encoded` false when its encoding failed.
void write_png_file(const std::string& name, bool encoded, const std::string& png) {
  if (!encoded) fail_run(message::kPictureWriteFailed);
  OutputFile out(name, OutputMessages{message::kPictureWriteFailed, message::kPictureWriteFailed});
  out.write(png.data(), png.size());
  // Without this call the destructor would discard the temporary file and leave any earlier
  // picture in place.
  out.commit();
}

/// Encodes `framebuffer` (either kind, through its own encode_png) and writes it as `name`,
/// refusing the scene file `scene_name` before encoding.
template <typename Picture>
void encode_and_write(const std::string& name, const Picture& framebuffer,
                      const std::string& scene_name) {
  if (same_file(name, scene_name)) fail_run(message::kPictureWriteFailed);
  std::string png;
  const bool encoded = encode_png(framebuffer, png);
  write_png_file(name, encoded, png);
}

}  // namespace

std::string picture_file_name(const std::string& output_name) {
  size_t component = output_name.find_last_of("/\\");
  component = component == std::string::npos ? 0 : component + 1;
  size_t dot = output_name.rfind('.');
  // A dot before the last component belongs to a folder: in "dir.v2/ball" the dot is at 3 and the
  // component starts at 7, so the whole name is kept.
  if (dot == std::string::npos || dot < component) dot = output_name.size();
  return output_name.substr(0, dot) + ".png";
}

void check_picture_name(const std::string& output_name, int input_fd) {
  refuse_input_file(picture_file_name(output_name), input_fd, message::kPictureWriteFailed,
                    "picture");
}

void write_picture_file(const std::string& name, const Framebuffer& framebuffer,
                        const std::string& scene_name) {
  encode_and_write(name, framebuffer, scene_name);
}

void write_picture_file(const std::string& name, const SolidFramebuffer& framebuffer,
                        const std::string& scene_name) {
  encode_and_write(name, framebuffer, scene_name);
}
