#pragma once

#include <string>

#include "formats/mesh_sink.h"

/// Reads `path` through the import library in a child process: glamber started anew from
/// /proc/self/exe as the import child (import_child.h), its stream read as it arrives and its
/// triangles handed to `sink` in order. The names of files the child refused are printed on
/// standard error as they arrive, each once. Waits at most the limit of import_limits.h, then
/// kills the child; the child is reaped on every way out, an exception of `sink` included.
/// Throws MeshFileError with the library's own message when it cannot read the file, and with
/// "the import library failed (WHAT)" when the child crashed ("crashed with signal 11"), ran out
/// of its memory ("used more than 1024 MB") or time ("took more than 60 s"), or broke off or
/// garbled its stream ("broke off its hand-over: ..."). Triangles handed over before such a
/// failure stay in `sink`.
void read_in_import_child(const std::string& path, TriangleSink& sink);
