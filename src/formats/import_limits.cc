/*
 * Turns the size of a model file into the memory and time its import may use, letting a valid
 * environment variable replace either result.
 */
#include "formats/import_limits.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

/// The whole number from 1 to `most` that the variable `name` holds, or `fallback`.
uint64_t number_from_environment(const char* name, uint64_t most, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  // Stopping short of the end turns down "12x"; an empty, signed or overflowing text already fails
  // in from_chars.
  if (error != std::errc() || stop != end || value < 1 || value > most) return fallback;
  return value;
}

}  // namespace

ImportLimits import_limits(uint64_t file_bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  uint64_t memory = uint64_t{1} << 30;
  // Below 2^50 bytes the product stays under 2^56 and cannot wrap; it passes 1 GiB once the file
  // exceeds 16 MiB.
  if (file_bytes < (uint64_t{1} << 50) && 64 * file_bytes > memory) memory = 64 * file_bytes;
  const uint64_t seconds = 60 + (file_bytes + kMiB - 1) / kMiB;
  ImportLimits limits;
  limits.memory_bytes =
      number_from_environment("GLAMBER_IMPORT_LIMIT_MB", uint64_t{1} << 40, memory / kMiB) * kMiB;
  limits.seconds = static_cast<unsigned>(number_from_environment(
      "GLAMBER_IMPORT_LIMIT_SECONDS", 1u << 30, seconds < (1u << 30) ? seconds : 1u << 30));
  return limits;
}
