#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "formats/input_file.h"
#include "formats/mesh_file.h"
#include "formats/mesh_sink.h"

class Executor;

/// How an input file is read: by one of the readers of formats/readers.def, or through the
/// import library.
enum class InputFormat {
#define READER(format, extension, read_function, fuzz_target, usage) format,
#include "formats/readers.def"
#undef READER
  kImportLibrary,
};

/// One reader of formats/readers.def.
struct ReaderEntry {
  InputFormat format;
  /// The file name's extension, lower case, without the dot.
  const char* extension;
  /// Reads a whole file into a sink; nullptr for the triangle list (formats/list_reader.h).
  MeshFileReader read;
  /// The name of its fuzz target in fuzz/.
  const char* fuzz_target;
  /// How the usage text names the format.
  const char* usage;
};

/// Every reader of formats/readers.def, in its order.
std::span<const ReaderEntry> reader_table();

/// The formats of the readers as the usage text names them, in the table's order, separated by
/// ", ": "a triangle list (.txt or no extension), .ply, ...".
std::string reader_usage();

/// The format of the file `name`, by the extension of its last path component (after its last
/// '.', any case): the extensions of the readers' table have readers of their own, every other
/// extension that the import library knows goes to it, and no extension and every other name are
/// the triangle list.
InputFormat input_format_of(const std::string& name);

/// The extension of the last path component of `name` (after its last '.') in lower case; empty
/// when it has none.
std::string extension_of(const std::string& name);

/// Reads the mesh file `input` (whose descriptor this closes) in `format`, which is not kList,
/// and hands its triangles to `sink` in file order. On the console: "Reading input file\n", a dot
/// for every 100 triangles handed over (degenerate ones included), then "\n" when the whole file
/// is read. Throws MeshFileError (after the dots of the triangles handed over before the fault)
/// when the file cannot be read as its format; std::bad_alloc when memory runs out. The text
/// formats parse blocks of lines on the threads of `executor`.
void read_mesh_file(InputFormat format, const InputFile& input, Executor& executor,
                    TriangleSink& sink, std::FILE* console);
