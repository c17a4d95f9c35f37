#pragma once

#include <string>
#include <string_view>

#include "formats/mesh_file.h"
#include "formats/mesh_sink.h"
#include "formats/text_blocks.h"

/// Reads an OBJ file whole in `bytes`: "v x y z" (a fourth number, w, is ignored; with six or
/// seven numbers the fourth to sixth are red, green, blue), "f" with indices counted from 1 or,
/// when negative, back from the last vertex so far, in the forms i, i/t, i//n and i/t/n, split as
/// a fan from its first corner; "vt u [v [w]]" texture coordinates; "usemtl" with the Kd colors
/// and map_Kd images of the "mtllib" files, looked for in `directory` (load_obj_materials; a
/// missing library, material or Kd gives white). Every other statement is passed over; '#'
/// starts a comment and a '\' at a line's end joins the next line to it. A triangle of a face
/// whose material has a usable image and whose every corner names a vt takes
/// triangle_texture_color of its corners' coordinates times the Kd; any other takes the mean of
/// its corners' colors when all three have one, else its material's Kd, else white. A texture
/// index without its vt is no fault: the face is then not textured. Throws MeshFileError for a
/// vertex that is not three numbers or a vertex index out of range.
void read_obj(std::string_view bytes, const std::string& directory, TriangleSink& sink);

/// read_obj with the lines parsed in blocks as `parsing` says and taken in in order: the same
/// triangles, in the same order, and the same faults as in one pass.
void read_obj_with(std::string_view bytes, const std::string& directory, const TextParsing& parsing,
                   TriangleSink& sink);

/// The reader of formats/readers.def: read_obj_with of the file.
void read_obj_file(const MeshFile& file, TriangleSink& sink);
