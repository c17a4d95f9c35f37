#include "driver/triangle_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "base/failure.h"
#include "base/number_scan.h"
#include "mesh/converter.h"
#include "mesh/triangle_intake.h"
#include "mesh/vector.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"

int parse_triangle_line(const char* begin, const char* end, float values[12]) {
  const char* p = begin;
  int count = 0;
  bool overflow = false;
  while (count < 12) {
    ScanResult number = scan_float(p, end);
    if (number.status == ScanStatus::kNone) break;
    if (number.status == ScanStatus::kOverflow) overflow = true;
    values[count++] = number.value;
    p = number.next;
  }
  return overflow ? -1 : count;
}

namespace {

/// One input line turned into numbers: `count` is what `parse_triangle_line` returned, and
/// `degenerate` whether its triangle is degenerate (intake then drops it).
struct ParsedLine {
  float values[12];
  int count;
  bool degenerate;
};

/// Parses every line of [begin, end), which ends with a line end unless it is the file's last
/// line, into `lines` (cleared first).
void parse_lines(const char* begin, const char* end, std::vector<ParsedLine>& lines) {
  lines.clear();
  const char* line = begin;
  while (line < end) {
    const char* newline = static_cast<const char*>(std::memchr(line, '\n', end - line));
    const char* stop = newline != nullptr ? newline : end;
    ParsedLine& parsed = lines.emplace_back();
    parsed.count = parse_triangle_line(line, stop, parsed.values);
    const float* v = parsed.values;
    parsed.degenerate = (parsed.count == 9 || parsed.count == 12) &&
                        is_degenerate(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    line = stop + 1;
  }
}

/// Hands parsed lines to the intake in file order, counting them for the dots and line numbers.
class LineIntake {
 public:
  explicit LineIntake(Converter& conv) : conv_(conv) {}

  void take(std::vector<ParsedLine>& lines) {
    // The vertex index is larger than the caches: its slots for a line a few lines ahead are
    // fetched while this one is taken in.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + kAhead < lines.size() && lines[i + kAhead].count >= 9) {
        prefetch_triangle(conv_.mesh, lines[i + kAhead].values);
      }
      ParsedLine& line = lines[i];
      if (line.count == 9) {
        line.values[9] = line.values[10] = line.values[11] = 1.0f;
      } else if (line.count != 12) {
        fail_run(message::input_line_malformed(accepted_ + 1));
      }
      if (!line.degenerate) add_proper_triangle(conv_.mesh, line.values);
      ++accepted_;
      if (accepted_ % 100 == 0) std::fputc('.', conv_.console);
    }
  }

 private:
  Converter& conv_;
  unsigned long long accepted_ = 0;
};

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

/// Bytes read at a time: enough that the system calls cost little next to the parsing, and few
/// enough that a block's parsed lines stay in the processor's caches until they are taken in.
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

/// Fills `block` with the unfinished line [carry, carry + carried) (which may lie in the block
/// itself) followed by as much of the file as fits.
void fill_block(InputBlock& block, const char* carry, size_t carried, size_t block_size, int fd,
                const std::string& name) {
  if (block.size < carried + block_size / 2) {
    // A line longer than the block: the buffer grows until it holds it whole.
    InputBlock larger;
    allocate_block(larger, std::max(2 * block.size, carried + block_size));
    std::memcpy(larger.buffer.get(), carry, carried);
    block.buffer = std::move(larger.buffer);
    block.size = larger.size;
  } else if (carried > 0) {
    std::memmove(block.buffer.get(), carry, carried);
  }
  char* data = block.buffer.get();
  size_t got = read_fully(fd, data + carried, block.size - carried, name);
  block.at_end = carried + got < block.size;
  block.end = data + carried + got;
  // Whole lines only, unless the file has ended: its last line may lack a line end.
  block.cut = block.end;
  if (!block.at_end) {
    const char* last = static_cast<const char*>(memrchr(data, '\n', block.end - data));
    block.cut = last != nullptr ? last + 1 : data;
  }
}

/// Reserves room in the triangle array for as many lines as the file holds at the length of
/// the first block's lines (with a little slack), so that it grows in one step rather than by
/// doubling, which would copy them and touch twice the memory. Only room is reserved, none of it
/// is touched; where even that is refused, the array grows as it needs. The vertex hash, whose
/// slots are touched when it is made, is sized ahead for at most kMostHashedAhead triangles:
/// the estimate can be several times too high when the first lines are the shortest.
void reserve_for_file(Converter& conv, int fd, const char* begin, const char* end, size_t lines) {
  struct stat file {};
  const size_t bytes = static_cast<size_t>(end - begin);
  if (lines == 0 || bytes == 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return;
  constexpr size_t kMostHashedAhead = 4 << 20;
  const double expected = static_cast<double>(file.st_size) / static_cast<double>(bytes) *
                          static_cast<double>(lines) * 1.05 + 1024;
  const size_t room = static_cast<size_t>(std::min(expected, static_cast<double>(kMaxTriangles)));
  try {
    conv.mesh.triangles.reserve(room);
    // A closed mesh has about half as many vertices as triangles.
    expect_vertices(conv.mesh.vertices, conv.mesh.vertex_hash, std::min(room, kMostHashedAhead) / 2);
  } catch (const std::bad_alloc&) {
  }
}

/// The input in batches of whole lines for the shared parsing: the bytes [data, cut) cut into
/// pieces at line ends, each piece's parsed lines, and the unfinished last line [cut, end).
struct InputBatch {
  InputBlock block;
  std::vector<const char*> piece_starts;  // one more than the pieces: the last is `cut`
  std::vector<std::vector<ParsedLine>> pieces;
  /// A read failure met while this batch was filled, raised only once every line before it has
  /// been taken in, where reading on one thread would have met it.
  std::exception_ptr read_failure;
};

/// Fills `batch` with the unfinished line of `previous` (none for the first batch) and the next
/// bytes of the file, and cuts its whole lines into at most `pieces` pieces of about equal size.
void fill_batch(InputBatch& batch, const InputBatch* previous, size_t batch_bytes, size_t pieces,
                int fd, const std::string& name) {
  const char* carry = previous != nullptr ? previous->block.cut : nullptr;
  const size_t carried = previous != nullptr ? static_cast<size_t>(previous->block.end - carry) : 0;
  if (batch.block.size == 0) allocate_block(batch.block, std::max(batch_bytes, carried + batch_bytes / 2));
  try {
    fill_block(batch.block, carry, carried, batch_bytes, fd, name);
  } catch (const RunFailure&) {
    batch.read_failure = std::current_exception();
    batch.block.end = batch.block.cut = batch.block.data();
    batch.block.at_end = true;
  }
  const char* data = batch.block.data();
  const char* cut = batch.block.cut;
  batch.piece_starts.assign(1, data);
  for (size_t i = 1; i < pieces; ++i) {
    const char* from = data + static_cast<size_t>(cut - data) * i / pieces;
    if (from <= batch.piece_starts.back()) continue;
    const char* newline = static_cast<const char*>(std::memchr(from, '\n', cut - from));
    if (newline == nullptr || newline + 1 >= cut) break;
    batch.piece_starts.push_back(newline + 1);
  }
  batch.piece_starts.push_back(cut);
  batch.pieces.resize(std::max(batch.pieces.size(), batch.piece_starts.size() - 1));
}

size_t piece_count(const InputBatch& batch) { return batch.piece_starts.size() - 1; }

void parse_piece(InputBatch& batch, size_t i) {
  parse_lines(batch.piece_starts[i], batch.piece_starts[i + 1], batch.pieces[i]);
}

/// The shared reading: batch k + 1 is read while batch k is parsed in pieces and batch k - 1 is
/// taken in, all three at once; three batches take turns.
void read_shared(Converter& conv, int fd, const std::string& name, Executor& executor,
                 size_t pieces, LineIntake& intake) {
  const size_t batch_bytes = pieces * kParsingPieceBytes;
  InputBatch batches[3];
  fill_batch(batches[0], nullptr, batch_bytes, pieces, fd, name);
  InputBatch* taking = nullptr;    // parsed, to be taken in
  InputBatch* parsing = &batches[0];  // read, to be parsed
  bool first = true;
  for (size_t k = 1; parsing != nullptr || taking != nullptr; ++k) {
    InputBatch* reading =
        parsing != nullptr && !parsing->block.at_end ? &batches[k % 3] : nullptr;
    const size_t parse_tasks = parsing != nullptr ? piece_count(*parsing) : 0;
    // Task 0 takes in, the next ones parse, the last one reads: the failure that comes first in
    // the file has the lowest task number.
    const size_t tasks = 1 + parse_tasks + 1;
    executor.run(tasks, [&](size_t i) {
      if (i == 0) {
        if (taking != nullptr) {
          if (taking->read_failure) std::rethrow_exception(taking->read_failure);
          for (std::vector<ParsedLine>& lines : taking->pieces) intake.take(lines);
        }
      } else if (i <= parse_tasks) {
        parse_piece(*parsing, i - 1);
      } else if (reading != nullptr) {
        fill_batch(*reading, parsing, batch_bytes, pieces, fd, name);
      }
    });
    if (first && parsing != nullptr) {
      const InputBatch& b = *parsing;
      reserve_for_file(conv, fd, b.piece_starts[0], b.piece_starts[1], b.pieces[0].size());
      first = false;
    }
    if (parsing != nullptr) {
      // Pieces of an earlier, larger batch that this one did not use hold nothing to take in.
      for (size_t i = parse_tasks; i < parsing->pieces.size(); ++i) parsing->pieces[i].clear();
    }
    taking = parsing;
    parsing = reading;
  }
}

}  // namespace

int64_t input_size(int fd) {
  struct stat file {};
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return -1;
  return static_cast<int64_t>(file.st_size);
}

void read_triangles(Converter& conv, int fd, const std::string& name, Executor* executor,
                    size_t pieces) {
  std::fputs("Reading input file\n", conv.console);
  InputCloser closer{fd};
  LineIntake intake(conv);
  try {
    if (executor != nullptr && pieces > 1) {
      read_shared(conv, fd, name, *executor, pieces, intake);
      std::fputs("\n", conv.console);
      return;
    }
    // Blocks of whole lines are parsed, then taken in, one after the other.
    InputBlock block;
    std::vector<ParsedLine> lines;
    allocate_block(block, kBlockBytes);
    fill_block(block, nullptr, 0, kBlockBytes, fd, name);
    for (bool first = true;; first = false) {
      parse_lines(block.data(), block.cut, lines);
      if (first) reserve_for_file(conv, fd, block.data(), block.cut, lines.size());
      intake.take(lines);
      if (block.at_end) break;
      fill_block(block, block.cut, static_cast<size_t>(block.end - block.cut), kBlockBytes, fd,
                 name);
    }
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForInputBuffer);
  }
  std::fputs("\n", conv.console);
}
