#include "formats/list_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "base/failure.h"
#include "formats/list_blocks.h"
#include "formats/list_intake.h"
#include "formats/list_lines.h"
#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"
#include "parallel/executor.h"

namespace {

/// Closes the input on every way out of the read loop.
struct InputCloser {
  int fd;
  ~InputCloser() { close(fd); }
};

/// Reads until `size` bytes are in or the file ends; returns the count read.
size_t read_fully(int fd, char* data, size_t size, const std::string& name) {
  size_t total = 0;
  while (total < size) {
    ssize_t got = ::read(fd, data + total, size - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_run(message::input_read_failed(name));
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

/// Bytes read at a time in one slice: enough that the system calls cost little next to the
/// parsing, and few enough that a block's parsed lines stay in the processor's caches until they
/// are taken in.
constexpr size_t kBlockBytes = 128 << 10;

/// One block of the input: the whole lines [data, cut) and, unless the file has ended, the start
/// of an unfinished line [cut, end) that the next block begins with.
struct InputBlock {
  // Left uninitialised: only the part that the input fills is ever touched.
  std::unique_ptr<char[]> buffer;
  size_t size = 0;
  const char* cut = nullptr;
  const char* end = nullptr;
  bool at_end = false;
  /// The block holds a '\r', so that its lines need the slower search for their ends.
  bool any_cr = false;

  const char* data() const { return buffer.get(); }
};

void allocate_block(InputBlock& block, size_t size) {
  try {
    block.buffer.reset(new char[size]);
    block.size = size;
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForInputBuffer);
  }
}

/// Gives `block` a buffer of `size` bytes unless it has one; false when there is no memory
/// for it (nothing is lost: the block is then read as before).
bool give_buffer(InputBlock& block, size_t size) {
  if (block.buffer != nullptr) return true;
  try {
    block.buffer.reset(new char[size]);
    block.size = size;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

/// Fills `block` with the unfinished line [carry, carry + carried) (which may lie in the block
/// itself) followed by as much of the file as fits.
void fill_block(InputBlock& block, const char* carry, size_t carried, size_t block_size,
                const InputFile& input) {
  if (block.size < carried + block_size / 2) {
    // Only a single number longer than half a block is carried so: the buffer grows to hold it.
    InputBlock larger;
    allocate_block(larger, std::max(2 * block.size, carried + block_size));
    std::memcpy(larger.buffer.get(), carry, carried);
    block.buffer = std::move(larger.buffer);
    block.size = larger.size;
  } else if (carried > 0) {
    std::memmove(block.buffer.get(), carry, carried);
  }
  char* data = block.buffer.get();
  size_t got = read_fully(input.fd, data + carried, block.size - carried, input.name);
  block.at_end = carried + got < block.size;
  block.end = data + carried + got;
  block.any_cr = std::memchr(data, '\r', carried + got) != nullptr;
  // Whole lines only, unless the file has ended: its last line may lack a line end. A '\r' at
  // the very end may be the first half of a "\r\n", and stays with the unfinished line.
  block.cut = block.end;
  if (!block.at_end) {
    const char* stop = block.end;
    if (stop != data && stop[-1] == '\r') --stop;
    const char* last = static_cast<const char*>(memrchr(data, '\n', stop - data));
    if (block.any_cr) {
      const char* cr = static_cast<const char*>(memrchr(data, '\r', stop - data));
      if (cr != nullptr && (last == nullptr || cr > last)) last = cr;
    }
    block.cut = last != nullptr ? last + 1 : data;
  }
}

/// Reserves room in the triangle array for as many lines as the file holds at the length of
/// the first block's lines (with a little slack), so that it grows in one step rather than by
/// doubling, which would copy it and touch twice the memory. Only room is reserved, none of it
/// is touched; where even that is refused, the array grows as it needs. The vertex hash, whose
/// slots are touched when it is made, is sized ahead for at most kMostHashedAhead triangles:
/// the estimate can be several times too high when the first lines are the shortest.
void reserve_for_file(Mesh& mesh, int fd, const InputBlock& first, size_t lines) {
  struct stat file {};
  const size_t bytes = static_cast<size_t>(first.cut - first.data());
  if (lines == 0 || bytes == 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return;
  constexpr size_t kMostHashedAhead = 4 << 20;
  const double expected = static_cast<double>(file.st_size) / static_cast<double>(bytes) *
                              static_cast<double>(lines) * 1.05 +
                          1024;
  const size_t room = static_cast<size_t>(std::min(expected, static_cast<double>(kMaxTriangles)));
  try {
    mesh.triangles.reserve(room);
    // A closed mesh has about half as many vertices as triangles.
    expect_vertices(mesh.vertices, mesh.vertex_hash, std::min(room, kMostHashedAhead) / 2);
  } catch (const std::bad_alloc&) {
  }
}

/// The size of the open input `fd` in bytes, or -1 when it is not a regular file.
int64_t input_size(int fd) {
  struct stat file {};
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return -1;
  return static_cast<int64_t>(file.st_size);
}

/// One reading of a list: its blocks, the line streamed across them, and the lines parsed and
/// taken in. A line longer than half a block is streamed: only its numbers and the unfinished
/// number at a block's end are kept, a tail that no longer counts is passed over, and a line
/// that is malformed whatever follows is reported at once.
class ListReading {
 public:
  ListReading(Mesh& mesh, LineIntake& intake, const InputFile& input, Executor& executor,
              const SlicePlan& plan)
      : mesh_(mesh),
        intake_(intake),
        input_(input),
        block_bytes_(plan.block_bytes),
        shared_(plan.slices > 1),
        lines_(intake, mesh, executor, plan) {}

  /// Reads every block and takes its lines in; ends the run on a fault.
  void read_all() {
    allocate_block(block_, block_bytes_);
    fill_block(block_, nullptr, 0, block_bytes_, input_);
    const char* p = block_.data();
    // A UTF-8 byte order mark before the first line is no part of it.
    if (block_.end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    for (bool first = true; p != nullptr; first = false) p = read_block(p, first);
    lines_.flush();
  }

 private:
  /// Parses and takes in the lines of the block from `p` on, and reads on: returns where the
  /// next round starts, or nullptr once the file has ended.
  const char* read_block(const char* p, bool first) {
    if (skip_newline_) {
      if (p != block_.end && *p == '\n') ++p;
      skip_newline_ = false;
    }
    const char* keep = nullptr;
    if (in_long_line_) {
      const char* next = continue_long_line(p, keep);
      if (next == nullptr) {
        refill(keep);
        return block_.data();
      }
      p = next;
    }
    const char* cut = std::max(p, block_.cut);
    if (parse_and_read_beside(p, cut, first)) return block_.data();
    if (block_.at_end) return nullptr;
    keep = cut;
    if (static_cast<size_t>(block_.end - cut) >= block_bytes_ / 2) {
      // The lines before it are taken in first; none waits while a long line is read.
      lines_.flush();
      in_long_line_ = true;
      long_line_ = LineNumbers{};
      if (continue_long_line(cut, keep) != nullptr) keep = block_.end;
    }
    refill(keep);
    return block_.data();
  }

  /// Parses the whole lines [p, cut) and takes them in. In several slices, the next block is
  /// read beside that parsing, into the second buffer, unless the file has ended or a long line
  /// begins at `cut`: returns whether it was, and is now the block. A read failure comes after
  /// every line before it is taken in.
  bool parse_and_read_beside(const char* p, const char* cut, bool first) {
    const bool read_beside = shared_ && !block_.at_end &&
                             static_cast<size_t>(block_.end - cut) < block_bytes_ / 2 &&
                             give_buffer(following_, block_.size);
    std::exception_ptr read_failure;
    const size_t parsed = lines_.parse_and_take(
        p, cut, block_.any_cr, !read_beside ? std::function<void()>() : [&] {
          try {
            fill_block(following_, cut, static_cast<size_t>(block_.end - cut), block_bytes_,
                       input_);
          } catch (...) {
            read_failure = std::current_exception();
          }
        });
    if (first) reserve_for_file(mesh_, input_.fd, block_, parsed);
    lines_.take();
    if (!read_beside) return false;
    if (read_failure) {
      lines_.flush();
      std::rethrow_exception(read_failure);
    }
    std::swap(block_, following_);
    return true;
  }

  /// Goes on with the long line from `p`: returns where the block's next line starts, or, when
  /// the line goes on past the block, nullptr with `keep` set to what must be carried.
  const char* continue_long_line(const char* p, const char*& keep) {
    const char* stop = find_line_end(p, block_.end, block_.any_cr);
    const bool line_ends = stop != block_.end || block_.at_end;
    keep = stop;
    if (!long_line_.done) {
      keep = line_ends ? scan_line_numbers<true>(long_line_, p, stop)
                       : scan_line_numbers<false>(long_line_, p, stop);
    }
    if (!line_ends) {
      const int count = long_line_.result();
      if (long_line_.done && count != 9 && count != 12) intake_.take_line(long_line_);
      if (long_line_.done) keep = block_.end;
      return nullptr;
    }
    intake_.take_line(long_line_);
    in_long_line_ = false;
    if (stop == block_.end) return stop;
    if (*stop == '\r' && stop + 1 == block_.end && !block_.at_end) {
      // The block ended with a '\r' that ended a line; a '\n' right after it belongs to it.
      skip_newline_ = true;
      return block_.end;
    }
    return after_line_end(stop, block_.end);
  }

  /// Reads on from `keep`; a read failure comes after every line before it is taken in.
  void refill(const char* keep) {
    try {
      fill_block(block_, keep, static_cast<size_t>(block_.end - keep), block_bytes_, input_);
    } catch (...) {
      lines_.flush();
      throw;
    }
  }

  Mesh& mesh_;
  LineIntake& intake_;
  const InputFile input_;
  const size_t block_bytes_;
  const bool shared_;
  BlockLines lines_;
  InputBlock block_;
  // In several slices: the block read while the one before is parsed.
  InputBlock following_;
  bool in_long_line_ = false;
  LineNumbers long_line_;
  // The block before ended with a '\r' that ended a line; a '\n' right after it belongs to it.
  bool skip_newline_ = false;
};

}  // namespace

void read_triangles(const InputFile& input, Executor& executor, Mesh& mesh, std::FILE* console,
                    const ListSlicing& slicing) {
  std::fputs("Reading input file\n", console);
  InputCloser closer{input.fd};
  LineIntake intake(mesh, console);
  const SlicePlan plan =
      plan_slices(executor.threads(), input_size(input.fd), slicing, kBlockBytes);
  try {
    ListReading reading(mesh, intake, input, executor, plan);
    reading.read_all();
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForInputBuffer);
  }
  std::fputs("\n", console);
}
