#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/failure.h"

/// The messages that end the run when a file cannot be opened, or written and put in place (as
/// the console shows them, from base/failure.h).
struct OutputMessages {
  const char* opening;
  const char* writing;
};
inline constexpr OutputMessages kSceneFileMessages{message::kOutputOpenFailed,
                                                   message::kOutputWriteFailed};

/// The scene file while it is written. The text goes to a new temporary file with a short name
/// beside the output file (beside the file a symbolic link leads to), which replaces it only once
/// it is complete and closed, so a failed or interrupted run leaves any earlier file intact and
/// no torn file behind. Only where the folder refuses new files but the earlier file may be
/// written is the output written in place; the earlier text is then gone once writing begins,
/// and a failed or interrupted run empties and removes the torn file. A device is written as it
/// is. One instance at a time; while it exists, the signals that end a run (SIGHUP, SIGINT,
/// SIGQUIT, SIGPIPE, SIGTERM, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF), where
/// they still have their default action when it is made (not ignored, and not handled by a
/// program around the conversion), remove what a failure would remove and then end the run so.
/// Cleanup removes only files this run made, never one that has since taken their name.
class OutputFile {
 public:
  /// Finds out, without changing anything that exists, whether `name` can be written: an earlier
  /// file is opened for writing but not emptied, a new name is tried by making the temporary
  /// file. Ends the run with `messages.opening` when the name cannot be written, and with
  /// `messages.writing` when there is no room (space, inodes, descriptors) for the temporary
  /// file; either way the earlier file is untouched and the failure's `reason` gives the name and
  /// the system's reason.
  explicit OutputFile(const std::string& name, const OutputMessages& messages = kSceneFileMessages);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Without a successful `commit`, removes the temporary file, or the file begun in place.
  ~OutputFile();

  /// Sets file blocks aside for the first `size` bytes of the text where the file system allows
  /// it, so that the writes into them need not allocate as they go. `size` should not exceed what
  /// will be written: blocks set aside beyond the end are given back by `commit`, which on some
  /// file systems waits for the disk.
  void set_aside(uint64_t size);
  /// Appends bytes; ends the run with `messages.writing` when they cannot be written.
  void write(const char* data, size_t size);
  /// Closes the file and puts it in place under the output name; ends the run with
  /// `messages.writing` on failure. With a `console`, first makes sure that everything printed
  /// there has been written: a console that cannot be written ends the run before the file is
  /// put in place, with the reason on standard error.
  void commit(std::FILE* console = nullptr);

 private:
  /// Where the temporary file could not be made for `error`: takes the earlier file `earlier`
  /// (-1: none) to be written in place when the folder only refuses new files, else ends the run
  /// as the constructor says.
  void write_in_place_instead(int earlier, int error);
  /// In place: empties the earlier file before the first bytes go to it.
  void start_in_place();
  void discard() noexcept;

  OutputMessages messages_;
  std::string shown_name_;
  std::string name_;
  std::string temp_name_;
  int fd_ = -1;
  bool in_place_ = false;
  bool regular_ = false;
  bool started_ = false;
  bool committed_ = false;
  bool handlers_installed_ = false;
  bool reserving_ = false;
  uint64_t written_ = 0;
  uint64_t reserved_ = 0;
  /// The file this run made or began in place, which cleanup compares with what the name holds.
  dev_t made_device_ = 0;
  ino_t made_inode_ = 0;
};

/// Ends the run with `message` when `name` is the open input file `input_fd` (the same file under
/// any name, also through links), which the file `what` (as the reason names it) would replace.
/// Nothing is changed; a name that does not exist passes.
void refuse_input_file(const std::string& name, int input_fd, const char* message,
                       const char* what);

/// Ends the run with "Error opening output file." when `name` is the open input file `input_fd`
/// (the same file under any name, also through links), else tries `name` as `OutputFile` does,
/// so that a name that cannot be written is found before the input is read. A pipe or a device
/// is left to be opened when the scene is written.
void check_output_name(const std::string& name, int input_fd);
