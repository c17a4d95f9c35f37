/*
 * Shares the search for first equal vertices among threads by hash: one pass hashes and counts
 * vertices per bucket, running sums turn the counts into places, a second pass scatters the
 * vertices, and a third searches each bucket alone. Equal positions hash alike and so share a
 * bucket, which makes the buckets independent. Small inputs take the serial search.
 */
#include "mesh/vertex_classes_shared.h"

#include <vector>

#include "parallel/executor.h"
#include "parallel/thread_plan.h"

void find_first_equal(const FileVertices& vertices, std::vector<uint32_t>& first,
                      Executor& executor) {
  const unsigned threads = executor.threads();
  const size_t count = vertices.count;
  if (threads < 2 || count < 2 * kVertexClassRun) {
    find_first_equal(vertices, first);
    return;
  }
  const size_t pieces = std::min<size_t>(2 * size_t{threads}, count / kVertexClassRun);
  constexpr int kBucketBits = 10;
  constexpr size_t kBuckets = size_t{1} << kBucketBits;
  // The high bits pick the bucket because the low ones pick the slot within it; using the same
  // bits for both would crowd each bucket's table.
  const auto bucket_of = [](uint32_t hash) { return hash >> (32 - kBucketBits); };
  const auto range = [&](size_t i) {
    return std::pair{count * i / pieces, count * (i + 1) / pieces};
  };
  first.resize(count);
  std::vector<uint32_t> hashes(count);
  // Each piece's count of vertices in each bucket, then where its first one goes.
  std::vector<size_t> places(pieces * kBuckets, 0);
  executor.run(pieces, [&](size_t i) {
    size_t* counts = &places[i * kBuckets];
    for (auto [v, end] = range(i); v < end; ++v) {
      hashes[v] = position_hash(vertices.positions + 3 * v);
      ++counts[bucket_of(hashes[v])];
    }
  });
  std::vector<size_t> bucket_starts(kBuckets + 1, 0);
  size_t place = 0;
  for (size_t b = 0; b < kBuckets; ++b) {
    bucket_starts[b] = place;
    for (size_t i = 0; i < pieces; ++i) {
      // If two pieces have 3 and 2 vertices in bucket 0, they write from 0 and 3, and bucket 1
      // starts at 5.
      const size_t n = places[i * kBuckets + b];
      places[i * kBuckets + b] = place;
      place += n;
    }
  }
  bucket_starts[kBuckets] = place;
  // The pieces are in vertex order, so each bucket holds its vertices in ascending order.
  std::vector<uint32_t> order(count);
  executor.run(pieces, [&](size_t i) {
    size_t* next = &places[i * kBuckets];
    for (auto [v, end] = range(i); v < end; ++v) {
      // Each piece advances its own cursors through ranges that no other piece writes, so no
      // locking is needed.
      order[next[bucket_of(hashes[v])]++] = static_cast<uint32_t>(v);
    }
  });
  executor.run(pieces, [&](size_t i) {
    std::vector<uint32_t> slots;
    for (size_t b = kBuckets * i / pieces; b < kBuckets * (i + 1) / pieces; ++b) {
      find_first_equal_among(vertices, order.data() + bucket_starts[b],
                             bucket_starts[b + 1] - bucket_starts[b], hashes.data(), slots,
                             first.data());
    }
  });
}
