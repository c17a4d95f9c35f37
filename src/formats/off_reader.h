#pragma once

#include <string_view>

#include "formats/mesh_file.h"
#include "formats/mesh_sink.h"
#include "formats/text_blocks.h"

/// Reads an OFF file whole in `bytes`: the keyword OFF, COFF or NOFF (or CNOFF), optionally
/// followed by the counts on the same line, the counts "vertices faces edges", one vertex per
/// line (x y z, then the normal for N, then red green blue [alpha] for C), and one face per line
/// ("n i0 ... i(n-1)" and optionally red green blue [alpha]), each split as a fan from its first
/// corner. '#' starts a comment; blank lines are passed over. A color whose three components are
/// all written as integers is on the scale 0-255, one written with a decimal point or an exponent
/// on the scale 0-1; alpha is ignored. A face takes its own color, else the mean of its corners'
/// colors (COFF), else white. Throws MeshFileError when the file is not such an OFF file.
void read_off(std::string_view bytes, TriangleSink& sink);

/// read_off with the vertex and face lines parsed in blocks as `parsing` says: the same
/// triangles, in the same order, and the same faults as in one pass.
void read_off_with(std::string_view bytes, const TextParsing& parsing, TriangleSink& sink);

/// The reader of formats/readers.def: read_off_with of the file.
void read_off_file(const MeshFile& file, TriangleSink& sink);
