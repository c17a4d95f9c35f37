#include "writer/scene_text.h"

#include <algorithm>

#include "writer/output_file.h"

void SceneText::flush() {
  if (used_ > 0) sink_->write(buffer_.get(), used_);
  used_ = 0;
}

void SceneText::make_room(size_t size) {
  if (sink_ == nullptr) {
    // At least doubled, so that many small additions cause few copies.
    grow(std::max(size_ * 2, used_ + size));
    return;
  }
  flush();
  if (size > size_) grow(size);
}

void SceneText::append(SceneText& other) {
  // Half a buffer or more is not worth copying: the output file takes it as it is.
  if (sink_ != nullptr && (other.used_ > size_ - used_ || other.used_ >= size_ / 2)) {
    flush();
    sink_->write(other.buffer_.get(), other.used_);
  } else {
    put(other.buffer_.get(), other.used_);
  }
  other.used_ = 0;
}

void SceneText::grow(size_t size) {
  std::unique_ptr<char[]> larger(new char[size]);
  std::memcpy(larger.get(), buffer_.get(), used_);
  buffer_ = std::move(larger);
  size_ = size;
}
