#include "writer/scene_text.h"

#include <algorithm>

#include "writer/output_file.h"

void SceneText::flush() {
  if (used_ > 0) sink_->write(buffer_.data(), used_);
  used_ = 0;
}

void SceneText::make_room(size_t size) {
  if (sink_ == nullptr) {
    buffer_.resize(std::max(buffer_.size() * 2, used_ + size));
    return;
  }
  flush();
  if (size > buffer_.size()) buffer_.resize(size);
}

void SceneText::append(SceneText& other) {
  if (sink_ != nullptr && other.used_ > buffer_.size() - used_) {
    flush();
    sink_->write(other.buffer_.data(), other.used_);
  } else {
    put(other.buffer_.data(), other.used_);
  }
  other.used_ = 0;
}
