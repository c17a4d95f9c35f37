#pragma once

#include <string>
#include <string_view>

#include "formats/mesh_file.h"
#include "formats/mesh_sink.h"
#include "formats/text_blocks.h"

/// Reads a PLY file (ascii, binary_little_endian or binary_big_endian) whole in `bytes`: the
/// element "vertex" with x, y, z of any numeric type and optional red, green, blue (uchar read as
/// value / 255, ushort as value / 65535, every other type as given), the element "face" with a
/// list "vertex_indices" (or "vertex_index") of any length, split as a fan from its first corner,
/// and optional face red, green, blue. Texture coordinates are read from the vertex properties u
/// and v (or s and t, texture_u and texture_v, texture_s and texture_t) or from a face list
/// "texcoord" of two values a corner, but used only by read_ply_in_folder. Every other element and
/// property is skipped by its declared size; header lines of no known kind are passed over like
/// comments. Hands the triangles in face order to `sink`; throws MeshFileError when the file is not
/// such a PLY file, including when a count claims more than the file holds (checked before anything
/// of that size is allocated).
void read_ply(std::string_view bytes, TriangleSink& sink);

/// read_ply with an ascii file's vertex and face lines parsed in blocks as `parsing` says: the
/// same triangles, in the same order, and the same faults as in one pass.
void read_ply_with(std::string_view bytes, const TextParsing& parsing, TriangleSink& sink);

/// read_ply_with that colors the faces from the image named by the header line "TextureFile
/// NAME" or "comment TextureFile NAME", looked for in `directory` (texture_named's rule and
/// reports): a face with texture coordinates (its own texcoord list of two values a corner, else
/// its vertices') takes the texture's color alone, in place of any face or vertex color; one
/// without, or in a file whose image cannot be used, keeps read_ply_with's color.
void read_ply_in_folder(std::string_view bytes, const std::string& directory,
                        const TextParsing& parsing, TriangleSink& sink);

/// The reader of formats/readers.def: read_ply_in_folder of the file.
void read_ply_file(const MeshFile& file, TriangleSink& sink);
