#pragma once

/// The first argument with which glamber starts itself as the import child. The child's other
/// arguments are the mesh file's name and the parent's process id.
constexpr char kImportChildArgument[] = "--glamber-internal-import-child";

/// The environment variable that gives the import child the descriptor of its stream (a pipe to
/// the parent, see import_stream.h).
constexpr char kImportStreamVariable[] = "GLAMBER_IMPORT_STREAM_FD";

/// Whether this process was started as the import child: `kImportChildArgument` first and the
/// stream's variable set. No command line of the converter starts that way.
bool is_import_child(int argc, char** argv);

/// The import child: limits itself (import_limits.h; one thread, no core file), loads the import
/// library, shuts itself off from everything but reading the mesh's folder where the kernel
/// allows it, reads the mesh through the library with ImportFileAccess and sends its triangles,
/// the names of refused files and the outcome on the stream. Returns the process's exit status.
/// GLAMBER_IMPORT_CHILD_FAULT makes the child misbehave on purpose, for the tests of the parent:
/// "segv", "abort", "hang", "spin", "memory", "uncaught" (a std::length_error thrown by the
/// library's C++ runtime that nothing catches), "lie", "cut", "miscount", and "probe", which tries
/// what the confinement denies and fails with a message saying how each attempt went.
int run_import_child(int argc, char** argv);
