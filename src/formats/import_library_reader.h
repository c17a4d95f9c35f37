#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "formats/mesh_sink.h"

class ImportFileAccess;

/// Whether this build has the import library (the Open Asset Import Library).
bool import_library_available();

/// Whether the import library reads files with this extension (without the dot, lower case).
/// The extensions that its version 5.2 reads are answered from a list, without loading the
/// library; others are asked of the library. A build without the library answers from the list
/// alone, so that such a file is reported as unreadable by this build rather than read as a
/// triangle list.
bool import_library_knows(std::string_view extension);

/// Reads the file `path` through the import library: its polygons triangulated, points and
/// lines dropped, each mesh placed by the transforms of the nodes that hold it, the meshes in node
/// order (depth first, a node before its children) and the faces of each in file order, with no
/// other processing. A triangle takes the mean of its corners' colors when the mesh has vertex
/// colors, else its material's diffuse color, else white. A mesh whose material has a base
/// color texture (else a diffuse one) and whose vertices have its texture coordinates (in the
/// texture's channel, else the first) is textured instead: each triangle takes
/// triangle_texture_color of the image, the texture's wrap modes (decal as clamp), and the
/// material's base color (else diffuse color) times the mean of its corners' colors. The image
/// is one embedded in the file (named "*N", or by its last path component) or a file of the
/// model's folder under the folder rule; one that cannot be used leaves the factor as the color,
/// after a line on standard error that names it, once per name. Throws MeshFileError with the
/// library's message when it cannot read the file, and when this build has no import library. The
/// library runs in a child process of its own (import_cage.h): a file that crashes it, or takes
/// more than its time or memory, fails the read with a MeshFileError that says so.
void read_with_import_library(const std::string& path, TriangleSink& sink);

/// Reads `path` as read_with_import_library does, but in this process, the library opening
/// files only through `files`, the lines about images not used handed to `notice` (standard error
/// when it is empty). For the import child alone: a hostile file may crash the process that calls
/// this, or take all its memory; the images are decoded here too, under the same limits.
void read_in_this_process(const std::string& path, ImportFileAccess& files, TriangleSink& sink,
                          const std::function<void(const std::string&)>& notice = {});
