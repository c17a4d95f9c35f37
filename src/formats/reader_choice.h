#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "formats/mesh_sink.h"

class Executor;

/// How an input file is read.
enum class InputFormat { kList, kPly, kObj, kStl, kOff, kImportLibrary };

/// The format of the file `name`, by the extension of its last path component (after its last
/// '.', any case): .ply, .obj, .stl and .off have readers of their own, every other extension
/// that the import library knows goes to it, and .txt, no extension and every other name are the
/// triangle list.
InputFormat input_format_of(const std::string& name);

/// The extension of the last path component of `name` (after its last '.') in lower case; empty
/// when it has none.
std::string extension_of(const std::string& name);

/// Reads the mesh file `name` (open as `fd`, which this closes) in `format`, which is not kList,
/// and hands its triangles to `sink` in file order. On the console: "Reading input file\n", a dot
/// for every 100 triangles handed over (degenerate ones included), then "\n" when the whole file
/// is read. Throws MeshFileError (after the dots of the triangles handed over before the fault)
/// when the file cannot be read as its format; std::bad_alloc when memory runs out. The text
/// formats parse blocks of lines on the threads of `executor`.
void read_mesh_file(InputFormat format, int fd, const std::string& name, std::FILE* console,
                    Executor& executor, TriangleSink& sink);
