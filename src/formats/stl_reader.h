#pragma once

#include <string_view>

#include "formats/mesh_file.h"
#include "formats/mesh_sink.h"

/// Reads an STL file whole in `bytes`, binary (an 80-byte header, a little-endian 32-bit facet
/// count, 50 bytes a facet) or ascii ("solid", then "facet ... outer loop", "vertex x y z" lines,
/// "endloop", "endfacet", for one or more solids). The two are told apart by size and content: a
/// file whose size is exactly that of its binary count is binary unless it starts with "solid"
/// and has "facet" soon after; a file that starts with "solid" is ascii; any other file of at
/// least 84 bytes is binary (bytes after the last facet are ignored). Every triangle is white; an
/// ascii facet of more than three vertices is split as a fan. Throws MeshFileError when the file
/// is neither.
void read_stl(std::string_view bytes, TriangleSink& sink);

/// Whether read_stl takes `bytes` for a binary file.
bool is_binary_stl(std::string_view bytes);

/// The reader of formats/readers.def: read_stl of the file.
void read_stl_file(const MeshFile& file, TriangleSink& sink);
