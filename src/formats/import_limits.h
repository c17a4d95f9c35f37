#pragma once

#include <cstdint>

/// What the import child may use: its address space, and its processor time, which is also the
/// longest the parent waits for it.
struct ImportLimits {
  uint64_t memory_bytes;
  unsigned seconds;
};

/// The limits for a mesh file of `file_bytes`: an address space of 64 times the file, at least
/// 1 GiB; 60 s and 1 s per MiB of the file begun. GLAMBER_IMPORT_LIMIT_MB and
/// GLAMBER_IMPORT_LIMIT_SECONDS (whole numbers from 1) replace either; other values are ignored.
ImportLimits import_limits(uint64_t file_bytes);
