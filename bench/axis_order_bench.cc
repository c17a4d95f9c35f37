// Timing of the axis ordering: the fast version on lists shaped like the converter's inputs, and
// the literal (quadratic) reference on small lists for the ratio.
//
// Build from the repository root (one command line), then run ./axis_order_bench:
//   g++ -std=c++20 -O2 -Wall -Wextra -Wshadow -ffp-contract=off -Isrc -Itests
//       bench/axis_order_bench.cc src/hierarchy/axis_order{,_tree,_walk,_ranks,_two_values}.cc
//       -o axis_order_bench
//       -lbenchmark -lpthread

#include "hierarchy/axis_order.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "axis_order_literal.h"

namespace {

struct BenchRandom {
  uint64_t state;
  uint64_t next() {
    state += 0x9e3779b97f4a7c15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
};

enum Shape : int {
  kSorted,        // distinct keys, ascending
  kReversed,      // distinct keys, descending
  kAllEqual,      // a flat mesh along its normal
  kRandom,        // uniform random floats
  kGridRows,      // row index of a 255-row grid written row by row (ascending, long ties)
  kGridColumns,   // column index of the same grid (a sawtooth of long ascending runs)
  kGridShuffled,  // row index of the grid in random order (255 keys, heavy ties)
  kJitter,        // ascending with small local disorder, like a mesh in a coherent order
  kOrganPipe,     // rising then falling
  kOneToThree,    // random among three keys
};

const char* shape_name(int shape) {
  switch (shape) {
    case kSorted:
      return "sorted";
    case kReversed:
      return "reversed";
    case kAllEqual:
      return "all_equal";
    case kRandom:
      return "random";
    case kGridRows:
      return "grid_rows";
    case kGridColumns:
      return "grid_columns";
    case kGridShuffled:
      return "grid_shuffled";
    case kJitter:
      return "jitter";
    case kOrganPipe:
      return "organ_pipe";
    case kOneToThree:
      return "one_to_three";
  }
  return "?";
}

std::vector<float> make_keys(int shape, size_t n) {
  BenchRandom random{77};
  std::vector<float> keys(n);
  const size_t columns = (n + 254) / 255;
  for (size_t i = 0; i < n; ++i) {
    const double unit = static_cast<double>(random.next() >> 11) * 0x1.0p-53;
    switch (shape) {
      case kSorted:
        keys[i] = static_cast<float>(i);
        break;
      case kReversed:
        keys[i] = static_cast<float>(n - i);
        break;
      case kAllEqual:
        keys[i] = 1.5f;
        break;
      case kRandom:
        keys[i] = static_cast<float>(unit);
        break;
      case kGridRows:
        keys[i] = static_cast<float>(i / columns);
        break;
      case kGridColumns:
        keys[i] = static_cast<float>(i % columns);
        break;
      case kGridShuffled:
        keys[i] = static_cast<float>(static_cast<int>(unit * 255));
        break;
      case kJitter:
        keys[i] = static_cast<float>(static_cast<double>(i) + 20.0 * unit);
        break;
      case kOrganPipe:
        keys[i] = static_cast<float>(i < n / 2 ? i : n - i);
        break;
      case kOneToThree:
        keys[i] = static_cast<float>(1 + static_cast<int>(unit * 3));
        break;
    }
  }
  return keys;
}

template <void (*Sort)(std::span<uint32_t>, const float*)>
void run_sort(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const size_t n = static_cast<size_t>(state.range(1));
  const std::vector<float> keys = make_keys(shape, n);
  std::vector<uint32_t> start(n);
  std::iota(start.begin(), start.end(), 0u);
  std::vector<uint32_t> order(n);
  for (auto _ : state) {
    state.PauseTiming();
    order = start;
    state.ResumeTiming();
    Sort(order, keys.data());
    benchmark::DoNotOptimize(order.data());
  }
  state.SetLabel(shape_name(shape));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Fast(benchmark::State& state) { run_sort<sort_axis_range>(state); }
void BM_Literal(benchmark::State& state) { run_sort<sort_axis_range_literal>(state); }

/// For scale only: an ordinary stable sort of the same ids by key (not the required arrangement).
void stable_by_key(std::span<uint32_t> order, const float* keys) {
  std::stable_sort(order.begin(), order.end(),
                   [keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
}
void BM_StableSortForScale(benchmark::State& state) { run_sort<stable_by_key>(state); }

void fast_args(benchmark::internal::Benchmark* b) {
  for (int shape = kSorted; shape <= kOneToThree; ++shape) b->Args({shape, 130000});
  for (int shape : {kSorted, kReversed, kAllEqual, kRandom, kGridShuffled, kJitter}) {
    b->Args({shape, 2000});
    b->Args({shape, 8000});
  }
}

void literal_args(benchmark::internal::Benchmark* b) {
  for (int shape : {kSorted, kReversed, kAllEqual, kRandom, kGridShuffled, kJitter}) {
    b->Args({shape, 2000});
    b->Args({shape, 8000});
  }
}

void scale_args(benchmark::internal::Benchmark* b) {
  for (int shape : {kRandom, kJitter, kGridShuffled}) b->Args({shape, 130000});
}

BENCHMARK(BM_Fast)->Apply(fast_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Literal)->Apply(literal_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StableSortForScale)->Apply(scale_args)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
