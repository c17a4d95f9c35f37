#pragma once

#include <cstdint>
#include <string>

struct Converter;
class Preview;
class SceneText;

/// Writes the whole scene file `name` (header, textures, the hierarchy as nested composites),
/// runs the preview around it when one is asked for, and prints "Writing file", the progress
/// dots and the summary. Ends the run through `fatal_error` when the file cannot be written.
void write_scene_file(Converter& conv, const std::string& name);

/// The fixed declarations and the texture section: declared textures Tex1.. for fewer than 120
/// colors, else one comment saying that textures are given in-line.
void write_scene_header(const Converter& conv, SceneText& text);

/// Writes group `g` at `level` (1 for the root) and everything below it, depth first, with an
/// explicit stack. `objects_written` counts the object lines for the progress dots.
void write_composite(const Converter& conv, SceneText& text, uint32_t g, int level,
                     Preview* preview, uint32_t& objects_written);

/// Colors at or above this count are written in-line instead of as declared textures.
inline constexpr uint32_t kTextureLimit = 120;
