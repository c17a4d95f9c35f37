#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// The scene file while it is written. The text goes to a temporary file beside the output file
/// (beside the file a symbolic link leads to), which replaces it only once it is complete and
/// closed, so a failed or interrupted run leaves any earlier file intact and no torn file behind.
/// Where no temporary file can be made (a directory without write permission, a device), the
/// output is written in place. One instance at a time; SIGINT and SIGTERM remove what it would
/// remove on failure.
/// The messages that end the run when a file cannot be opened, or written and put in place.
struct OutputMessages {
  const char* opening;
  const char* writing;
};
inline constexpr OutputMessages kSceneFileMessages{"Error opening output file.",
                                                   "Error writing output file."};

class OutputFile {
 public:
  /// Opens `name` for writing as "w" would, but without emptying it, so that exactly the names
  /// that cannot be written fail up front: ends the run with `messages.opening`.
  explicit OutputFile(const std::string& name, const OutputMessages& messages = kSceneFileMessages);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Without a successful `commit`, removes the temporary file, and the output too when this run
  /// created it or had begun to overwrite it in place.
  ~OutputFile();

  /// Sets file blocks aside for the first `size` bytes of the text where the file system allows
  /// it, so that the writes into them need not allocate as they go. `size` should not exceed what
  /// will be written: blocks set aside beyond the end are given back by `commit`, which on some
  /// file systems waits for the disk.
  void set_aside(uint64_t size);
  /// Appends bytes; ends the run with `messages.writing` when they cannot be written.
  void write(const char* data, size_t size);
  /// Closes the file and puts it in place under the output name; ends the run with
  /// `messages.writing` on failure.
  void commit();

 private:
  /// Everything after the output is opened: the temporary file or the in-place start.
  void prepare();
  void discard() noexcept;

  OutputMessages messages_;
  std::string name_;
  std::string temp_name_;
  int fd_ = -1;
  bool in_place_ = false;
  bool regular_ = false;
  bool created_ = false;
  bool committed_ = false;
  bool handlers_installed_ = false;
  bool reserving_ = false;
  uint64_t written_ = 0;
  uint64_t reserved_ = 0;
};
