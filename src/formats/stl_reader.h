#pragma once

#include <string_view>

#include "formats/mesh_file.h"
#include "formats/mesh_sink.h"

/// Reads an STL file whole in `bytes`, binary (an 80-byte header, a little-endian 32-bit facet
/// count, 50 bytes a facet) or ascii. It is binary exactly when its size is 84 + 50 x its count,
/// whatever its header says; otherwise it is ascii only when it follows the grammar: one or more
/// solids, each "solid [name]", then for each facet "facet normal x y z", "outer loop", three or
/// more "vertex x y z", "endloop", "endfacet", then "endsolid [name]" (keywords in any case, a
/// name the rest of its line, a normal's components unused). Every triangle is white; a facet of
/// more than three vertices is split as a fan. Throws MeshFileError when the file is neither:
/// "not an STL file: " and the reason (the size and the count, or the line and the first word that
/// breaks the grammar), or for a number that is no float.
void read_stl(std::string_view bytes, TriangleSink& sink);

/// read_stl with a binary file's facets decoded on the threads of `parsing`'s executor and handed
/// over a run at a time as triangles made ready (TriangleSink::take_triangles), the corners of
/// each facet its own three vertices; the triangles and any failure are read_stl's.
void read_stl_with(std::string_view bytes, const TextParsing& parsing, TriangleSink& sink);

/// Whether read_stl takes `bytes` for a binary file.
bool is_binary_stl(std::string_view bytes);

/// The reader of formats/readers.def: read_stl_with of the file.
void read_stl_file(const MeshFile& file, TriangleSink& sink);
