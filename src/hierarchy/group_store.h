#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hierarchy/group.h"

/// The groups of the hierarchy, by number, in chunks that are never moved or given back while
/// the store lives: chunk k holds 256 × 2^k groups, so that a group keeps its address as the
/// store grows, and a writer may read the groups that the optimizer has finished while it adds
/// others (see hierarchy/ready_position.h). Only what has been added is touched; up to 2^32
/// groups fit.
class GroupStore {
 public:
  GroupStore() = default;
  ~GroupStore() { clear(); }
  GroupStore(const GroupStore& other);
  GroupStore& operator=(const GroupStore& other);
  GroupStore(GroupStore&& other) noexcept;
  GroupStore& operator=(GroupStore&& other) noexcept;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// Appends `group` and returns its number. Throws std::bad_alloc when a chunk cannot be made;
  /// the groups stored stay as they are.
  uint32_t add(const Group& group);

  /// Releases every group and chunk.
  void clear();

  Group& operator[](uint32_t i) { return at(i); }
  const Group& operator[](uint32_t i) const { return const_cast<GroupStore*>(this)->at(i); }

 private:
  static constexpr int kFirstChunkBits = 8;
  static constexpr size_t kFirstChunk = size_t{1} << kFirstChunkBits;
  /// Enough chunks for 2^32 groups.
  static constexpr int kChunks = 33 - kFirstChunkBits;
  static_assert(std::is_trivially_destructible_v<Group> && std::is_trivially_copyable_v<Group>);

  /// The chunk of group i and its first group's number.
  static int chunk_of(size_t i) { return std::bit_width((i >> kFirstChunkBits) + 1) - 1; }
  static size_t chunk_start(int k) { return kFirstChunk * ((size_t{1} << k) - 1); }
  static size_t chunk_size(int k) { return kFirstChunk << k; }

  Group& at(size_t i) {
    const int k = chunk_of(i);
    return chunks_[k][i - chunk_start(k)];
  }

  Group* chunks_[kChunks] = {};
  size_t size_ = 0;
};
