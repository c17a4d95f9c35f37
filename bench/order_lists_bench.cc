// Timing of the ordering of the three axis lists with their extents (order_axis_lists) on a
// triangle list, at several thread counts: the median of a few runs each, and a check that every
// thread count gives the lists of one thread.
//
// Build from the repository root after the normal build (one command line):
//   g++ -std=c++20 -O2 -Wall -Wextra -Wshadow -ffp-contract=off -Isrc
//       bench/order_lists_bench.cc build/libglamber_core.a build/libglamber_preview.a
//       -o order_lists_bench -lpng -lpthread -ldl
// Run: ./order_lists_bench input.txt [runs] [threads...]

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/conversion.h"
#include "hierarchy/axis_lists_shared.h"
#include "hierarchy/hierarchy.h"
#include "mesh/triangle_intake.h"
#include "parallel/executor.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: order_lists_bench input.txt [runs] [threads...]\n");
    return 1;
  }
  std::FILE* in = std::fopen(argv[1], "r");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<unsigned> counts;
  for (int i = 3; i < argc; ++i) counts.push_back(static_cast<unsigned>(std::atoi(argv[i])));
  if (counts.empty()) counts = {1, 2, 8};

  Conversion conv;
  begin_conversion(conv, make_settings({}));
  std::array<float, 12> v;
  char line[1024];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    v.fill(1.0f);
    const int got = std::sscanf(line, "%f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2],
                                &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
    if (got >= 9) add_triangle(conv.mesh, v.data());
  }
  std::fclose(in);
  const uint32_t n = static_cast<uint32_t>(conv.mesh.triangles.size());
  std::printf("%u triangles\n", n);

  std::array<std::vector<uint32_t>, 3> reference;
  for (unsigned threads : counts) {
    std::vector<double> times;
    Executor executor(threads);
    for (int r = 0; r < runs; ++r) {
      Hierarchy hierarchy;
      start_hierarchy(hierarchy, n);
      const auto start = std::chrono::steady_clock::now();
      order_axis_lists(conv.mesh, hierarchy, executor);
      const auto end = std::chrono::steady_clock::now();
      times.push_back(std::chrono::duration<double>(end - start).count());
      for (int a = 0; a < 3; ++a) {
        if (reference[a].empty()) {
          reference[a] = hierarchy.axis_lists[a];
        } else if (hierarchy.axis_lists[a] != reference[a]) {
          std::printf("threads %u: list %d differs\n", threads, a);
          return 1;
        }
      }
    }
    std::sort(times.begin(), times.end());
    std::printf("threads %2u: median %.3f s (min %.3f, max %.3f)\n", threads,
                times[times.size() / 2], times.front(), times.back());
  }
  return 0;
}
