// Checks format_fixed against snprintf("%.*f") for every finite float (all 2^32 bit patterns but
// NaNs and infinities) with 2, 3 and 4 decimals, spread over threads. Prints each mismatch (up
// to 20) and a summary; exits 1 when any text differs.
//
// Build and run from the repository root:
//   g++ -std=c++20 -O2 -ffp-contract=off -Isrc bench/check_fixed_format.cc
//       src/writer/fixed_format.cc -pthread -o check_fixed_format
//   ./check_fixed_format [threads]
// It takes about two CPU hours (most of it in snprintf), some ten minutes on 14 threads.

#include "writer/fixed_format.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

static std::atomic<uint64_t> g_mismatches{0};
static std::atomic<uint64_t> g_checked{0};
static std::mutex g_print_mutex;

/// Checks the bit patterns [first, last) (as 64-bit numbers so that the last one is 2^32).
static void check_range(uint64_t first, uint64_t last) {
  uint64_t checked = 0;
  uint64_t mismatches = 0;
  char ours[64];
  char theirs[80];
  for (uint64_t pattern = first; pattern < last; ++pattern) {
    float v = std::bit_cast<float>(static_cast<uint32_t>(pattern));
    if (!std::isfinite(v)) continue;
    for (int decimals = 2; decimals <= 4; ++decimals) {
      size_t length = static_cast<size_t>(format_fixed(ours, v, decimals) - ours);
      int want = std::snprintf(theirs, sizeof theirs, "%.*f", decimals, static_cast<double>(v));
      ++checked;
      if (static_cast<size_t>(want) != length || std::memcmp(ours, theirs, length) != 0) {
        ++mismatches;
        if (g_mismatches.load() + mismatches <= 20) {
          std::lock_guard<std::mutex> lock(g_print_mutex);
          std::printf("mismatch: bits %08x, %d decimals: wrote \"%.*s\", printf \"%s\"\n",
                      static_cast<unsigned>(pattern), decimals, static_cast<int>(length), ours,
                      theirs);
        }
      }
    }
  }
  g_checked += checked;
  g_mismatches += mismatches;
}

int main(int argc, char** argv) {
  unsigned threads =
      argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  // Many more chunks than threads, handed out in turn, so that threads that draw the slower
  // huge magnitudes (printed by snprintf) do not leave the others idle at the end.
  constexpr uint64_t kPatterns = uint64_t{1} << 32;
  constexpr uint64_t kChunk = uint64_t{1} << 22;
  std::atomic<uint64_t> next_chunk{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&next_chunk] {
      for (;;) {
        uint64_t first = next_chunk.fetch_add(kChunk);
        if (first >= kPatterns) return;
        check_range(first, first + kChunk);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "checked %llu texts (every finite float with 2, 3 and 4 decimals) on %u threads "
      "in %.1f s: %llu mismatches\n",
      static_cast<unsigned long long>(g_checked.load()), threads, seconds,
      static_cast<unsigned long long>(g_mismatches.load()));
  return g_mismatches.load() == 0 ? 0 : 1;
}
