#pragma once

#include <string_view>

#include "formats/mesh_file.h"
#include "formats/mesh_sink.h"
#include "formats/text_blocks.h"

/// Reads a PLY file (ascii, binary_little_endian or binary_big_endian) whole in `bytes`: the
/// element "vertex" with x, y, z of any numeric type and optional red, green, blue (uchar read as
/// value / 255, ushort as value / 65535, every other type as given), the element "face" with a
/// list "vertex_indices" (or "vertex_index") of any length, split as a fan from its first corner,
/// and optional face red, green, blue. Every other element and property is skipped by its
/// declared size; header lines of no known kind are passed over like comments. Hands the triangles
/// in face order to `sink`; throws MeshFileError when the file is not such a PLY file, including
/// when a count claims more than the file holds (checked before anything of that size is
/// allocated).
void read_ply(std::string_view bytes, TriangleSink& sink);

/// read_ply with an ascii file's vertex and face lines parsed in blocks as `parsing` says: the
/// same triangles, in the same order, and the same faults as in one pass.
void read_ply_with(std::string_view bytes, const TextParsing& parsing, TriangleSink& sink);

/// The reader of formats/readers.def: read_ply_with of the file.
void read_ply_file(const MeshFile& file, TriangleSink& sink);
