#pragma once

#include <string>

/// What the kernel was asked to enforce on the import child.
struct ImportConfinement {
  int landlock_abi = 0;  ///< the Landlock version applied, 0 when none could be
  bool filter = false;   ///< whether the system call filter is in place
};

/// Shuts the calling process (the import child, once its library is loaded) off from everything
/// but reading: where the kernel has Landlock, files can then only be opened for reading, and
/// only the mesh `mesh_path` and what lies at or below its folder; where it has seccomp, a
/// filter answers EPERM to sockets, new processes and threads, program execution, tracing,
/// opening a file for writing and changing the file system. Either is skipped where the kernel
/// lacks it. Irreversible.
ImportConfinement confine_import_child(const std::string& mesh_path);
