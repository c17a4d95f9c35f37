#pragma once

#include <string>
#include <string_view>

#include "formats/mesh_sink.h"
#include "formats/text_blocks.h"

/// One mesh file as its reader gets it: every byte of it, the directory where the files that it
/// names are looked for, and how its lines are shared among threads.
struct MeshFile {
  std::string_view bytes;
  std::string directory;
  const TextParsing& parsing;
};

/// Reads `file` and hands its triangles to `sink` in file order; throws MeshFileError when the
/// file cannot be read as its format.
using MeshFileReader = void (*)(const MeshFile& file, TriangleSink& sink);
