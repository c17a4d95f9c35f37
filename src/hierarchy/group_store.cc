/*
 * Copies, moves, fills and frees the chunked storage; the group count alone decides which chunk
 * and slot the next group takes.
 */
#include "hierarchy/group_store.h"

#include <cstring>
#include <new>
#include <utility>

// The member initializers have already nulled the chunks, so the assignment's clear() has nothing
// to free.
GroupStore::GroupStore(const GroupStore& other) { *this = other; }

GroupStore& GroupStore::operator=(const GroupStore& other) {
  if (this == &other) return *this;
  clear();
  for (size_t i = 0; i < other.size_; ++i) add(other[static_cast<uint32_t>(i)]);
  return *this;
}

GroupStore::GroupStore(GroupStore&& other) noexcept { *this = std::move(other); }

GroupStore& GroupStore::operator=(GroupStore&& other) noexcept {
  if (this == &other) return *this;
  clear();
  for (int k = 0; k < kChunks; ++k) chunks_[k] = std::exchange(other.chunks_[k], nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

uint32_t GroupStore::add(const Group& group) {
  const int k = chunk_of(size_);
  if (chunks_[k] == nullptr) {
    // Raw room: a group is written only when it is added, so unused room is never touched.
    chunks_[k] = static_cast<Group*>(::operator new(chunk_size(k) * sizeof(Group)));
  }
  // Group 300 falls in chunk 1, which starts at 256, so it takes slot 44.
  Group* slot = &chunks_[k][size_ - chunk_start(k)];
  new (slot) Group(group);
  return static_cast<uint32_t>(size_++);
}

void GroupStore::clear() {
  // Groups are trivially destructible, so freeing the raw chunks is enough.
  for (Group*& chunk : chunks_) {
    ::operator delete(chunk);
    chunk = nullptr;
  }
  size_ = 0;
}
