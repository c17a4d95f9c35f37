#include "driver/triangle_reader.h"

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
#include <vector>

#include "base/failure.h"
#include "base/number_scan.h"
#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"
#include "mesh/vector.h"
#include "mesh/vector_index.h"
#include "parallel/executor.h"

namespace {

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// True when [p, end) could still grow into a number: a sign, digits, a '.', an exponent marker
/// and its sign, each where the number form allows it.
bool could_become_number(const char* p, const char* end) {
  if (p != end && (*p == '+' || *p == '-')) ++p;
  bool digits = false;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) digits = true;
  if (p != end && *p == '.') {
    for (++p; p != end && *p >= '0' && *p <= '9'; ++p) digits = true;
  }
  if (p == end) return true;
  if (!digits || (*p != 'e' && *p != 'E')) return false;
  ++p;
  if (p != end && (*p == '+' || *p == '-')) ++p;
  while (p != end && *p >= '0' && *p <= '9') ++p;
  return p == end;
}

}  // namespace

namespace {

/// `scan_line_numbers`, inlined into the reader's loop over whole lines.
template <bool kWholeLine>
[[gnu::always_inline]] inline const char* scan_numbers(LineNumbers& line, const char* p,
                                                       const char* end) {
  // The count and the flags are kept in locals: the scanner's calls would otherwise have them
  // stored and loaded again around every number.
  int count = line.count;
  bool overflow = line.overflow;
  bool malformed = false;
  bool done = line.done;
  while (!done) {
    ScanResult number = scan_float(p, end);
    if (number.status == ScanStatus::kNone) {
      // White space, then the end of the text, a NUL (which ends it too) or what starts no
      // number; or, unless the line is whole, the start of a number that the rest may finish.
      if constexpr (!kWholeLine) {
        while (p != end && is_white(*p)) ++p;
        if (p == end || (*p != '\0' && could_become_number(p, end))) break;
      }
      done = true;
      break;
    }
    // The digits may go on in what follows.
    if (!kWholeLine && number.next == end) break;
    const char* next = number.next;
    if (count < 11 && next != end && *next != '\0' && !is_white(*next)) {
      // Nothing matters after the ninth number unless a tenth follows; between the numbers
      // that are read, one running into the next ("1.5.5", "1-2") makes the line malformed.
      if (count + 1 == 9) {
        ScanResult tenth = scan_float(next, end);
        if (tenth.status == ScanStatus::kNone) {
          if (!kWholeLine && could_become_number(next, end)) break;
        } else if (!kWholeLine && tenth.next == end) {
          break;
        } else {
          malformed = true;
        }
      } else {
        malformed = true;
      }
      if (malformed) {
        done = true;
        p = next;
        break;
      }
    }
    if (number.status == ScanStatus::kOverflow) overflow = true;
    line.values[count++] = number.value;
    p = next;
    if (count == 12) done = true;
  }
  line.count = count;
  line.overflow = overflow;
  line.malformed = malformed;
  line.done = done;
  return p;
}

}  // namespace

template <bool kWholeLine>
const char* scan_line_numbers(LineNumbers& line, const char* p, const char* end) {
  return scan_numbers<kWholeLine>(line, p, end);
}

template const char* scan_line_numbers<true>(LineNumbers&, const char*, const char*);
template const char* scan_line_numbers<false>(LineNumbers&, const char*, const char*);

namespace {

/// `parse_triangle_line`, inlined into the reader's loop over whole lines. The same as
/// `scan_numbers<true>`, with the values stored where they are wanted.
[[gnu::always_inline]] inline int parse_line(const char* begin, const char* end, float values[12]) {
  const char* p = begin;
  int count = 0;
  bool overflow = false;
  while (count < 12) {
    ScanResult number = scan_float(p, end);
    if (number.status == ScanStatus::kNone) break;
    const char* next = number.next;
    if (count < 11 && next != end && *next != '\0' && !is_white(*next)) {
      if (count != 8 || scan_float(next, end).status != ScanStatus::kNone) return -1;
      // The ninth number, followed by what starts no number, ends the line's numbers.
      values[8] = number.value;
      if (number.status == ScanStatus::kOverflow) overflow = true;
      return overflow ? -1 : 9;
    }
    if (number.status == ScanStatus::kOverflow) overflow = true;
    values[count++] = number.value;
    p = next;
  }
  return overflow ? -1 : count;
}

}  // namespace

int parse_triangle_line(const char* begin, const char* end, float values[12]) {
  return parse_line(begin, end, values);
}

namespace {

/// One input line turned into numbers: `count` is what `parse_triangle_line` returned, and
/// `degenerate` whether its triangle is degenerate (intake then drops it). `known`, when
/// `looked_up` is set, is what the tables held for its corners and color before it was taken
/// in. A corner k not found whose position an earlier line of the same piece has is `linked`
/// (bit 1 << k): its `known.vertex_slot` holds the number of that line's corner in the piece
/// (3 * line + corner), whose index it gets once that line is taken in.
struct ParsedLine {
  float values[12];
  int count;
  bool degenerate;
  bool looked_up = false;
  uint8_t linked;
  KnownIndices known;
};

/// Whether the line holds a triangle that intake keeps.
bool holds_proper_triangle(const ParsedLine& line) {
  return (line.count == 9 || line.count == 12) && !line.degenerate;
}

void mark_degenerate(ParsedLine& parsed) {
  const float* v = parsed.values;
  parsed.degenerate = (parsed.count == 9 || parsed.count == 12) &&
                      is_degenerate(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

/// The first line end in [p, end), a '\n' or a '\r', or `end` when there is none; `any_cr` clear
/// says that the text holds no '\r'.
const char* find_line_end(const char* p, const char* end, bool any_cr) {
  const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
  const char* stop = newline != nullptr ? newline : end;
  if (any_cr) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', stop - p));
    if (cr != nullptr) stop = cr;
  }
  return stop;
}

/// Past the line end at `stop` (before `end`): "\r\n" is one line end, as '\n' and '\r' are.
const char* after_line_end(const char* stop, const char* end) {
  return *stop == '\r' && stop + 1 != end && stop[1] == '\n' ? stop + 2 : stop + 1;
}

/// Parses every line of [begin, end), which ends with a line end unless it is the file's last
/// line, into `lines` (cleared first).
void parse_lines(const char* begin, const char* end, bool any_cr, std::vector<ParsedLine>& lines) {
  lines.clear();
  const char* line = begin;
  while (line < end) {
    const char* stop = find_line_end(line, end, any_cr);
    ParsedLine& parsed = lines.emplace_back();
    parsed.count = parse_line(line, stop, parsed.values);
    mark_degenerate(parsed);
    line = stop == end ? end : after_line_end(stop, end);
  }
}

/// The distinct positions of a piece's corners that the tables lacked, each with the number
/// of its first corner in the piece (3 * line + corner). Reused from piece to piece.
struct PieceCorners {
  std::vector<Vector> positions;
  std::vector<uint32_t> first;
  VectorIndex index;
};

/// Looks up the corners and colors of the lines' triangles in `mesh`'s tables (which only the
/// taking in of earlier lines changes meanwhile), and links each corner not found to the first
/// corner of the lines with its position, so that its index is looked for once.
void look_up_lines(const MeshLookup& lookup, std::vector<ParsedLine>& lines,
                   PieceCorners& corners) {
  corners.positions.clear();
  corners.first.clear();
  size_t slots = 64;
  while (slots < 3 * lines.size()) slots *= 2;
  reset_vector_index(corners.index, slots);
  // The index's slots are fetched some lines ahead, and the entries that they name half as
  // far ahead, once the slots have come in.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size() && holds_proper_triangle(lines[i + kAhead])) {
      ParsedLine& ahead = lines[i + kAhead];
      if (ahead.count == 9) ahead.values[9] = ahead.values[10] = ahead.values[11] = 1.0f;
      prefetch_lookup(lookup, ahead.values);
    }
    if (i + kAhead / 2 < lines.size() && holds_proper_triangle(lines[i + kAhead / 2])) {
      prefetch_lookup_entries(lookup, lines[i + kAhead / 2].values);
    }
    ParsedLine& line = lines[i];
    if (!holds_proper_triangle(line)) continue;
    float* v = line.values;
    if (line.count == 9) v[9] = v[10] = v[11] = 1.0f;
    look_up_triangle(lookup, v, line.known);
    line.looked_up = true;
    line.linked = 0;
    for (int k = 0; k < 3; ++k) {
      if (line.known.vertex[k] != kNotFound) continue;
      size_t slot = 0;
      const int64_t seen =
          find_vector(corners.index, corners.positions, v[3 * k], v[3 * k + 1], v[3 * k + 2], slot);
      if (seen >= 0) {
        line.linked |= static_cast<uint8_t>(1u << k);
        line.known.vertex_slot[k] = corners.first[static_cast<size_t>(seen)];
      } else {
        corners.positions.push_back(Vector{v[3 * k], v[3 * k + 1], v[3 * k + 2]});
        corners.first.push_back(static_cast<uint32_t>(3 * i + static_cast<size_t>(k)));
        insert_last_vector(corners.index, corners.positions, slot);
      }
    }
  }
}

/// Hands parsed lines to the intake in file order, counting them for the dots and line numbers.
class LineIntake {
 public:
  LineIntake(Mesh& mesh, std::FILE* console) : mesh_(mesh), console_(console) {}

  /// Takes in `lines` in order; those looked up, through `seen`.
  void take(std::vector<ParsedLine>& lines, const MeshLookup& seen = {}) {
    // The vertex index is larger than the caches: its slots for a line a few lines ahead are
    // fetched while this one is taken in (for a line looked up ahead, only those still to be
    // looked for).
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + kAhead < lines.size() && lines[i + kAhead].count >= 9) {
        const ParsedLine& ahead = lines[i + kAhead];
        if (ahead.looked_up) {
          prefetch_unknown(mesh_, ahead.values, ahead.known, seen, ahead.linked);
        } else {
          prefetch_triangle(mesh_, ahead.values);
        }
      }
      ParsedLine& line = lines[i];
      if (line.looked_up) {
        for (int k = 0; k < 3; ++k) {
          if ((line.linked & (1u << k)) == 0) continue;
          const uint32_t e = line.known.vertex_slot[k];
          line.known.vertex[k] = lines[e / 3].known.vertex[e % 3];
        }
      }
      take_line(line, seen);
    }
  }

  /// Takes in one line, or ends the run with its number when it holds no triangle.
  void take_line(ParsedLine& line, const MeshLookup& seen = {}) {
    float* values = line.values;
    if (line.count == 9) {
      values[9] = values[10] = values[11] = 1.0f;
    } else if (line.count != 12) {
      fail_run(message::input_line_malformed(accepted_ + 1));
    }
    if (line.looked_up) {
      // Its indices, for the lines after it that share its corners.
      const Triangle& t = add_looked_up_triangle(mesh_, values, line.known, seen);
      std::copy(t.vertex, t.vertex + 3, line.known.vertex);
    } else if (!line.degenerate) {
      add_proper_triangle(mesh_, values);
    }
    ++accepted_;
    if (accepted_ % 100 == 0) std::fputc('.', console_);
  }

  /// Takes in a line read in pieces.
  void take_line(const LineNumbers& numbers) {
    ParsedLine line;
    std::copy(numbers.values, numbers.values + numbers.count, line.values);
    line.count = numbers.result();
    mark_degenerate(line);
    take_line(line);
  }

 private:
  Mesh& mesh_;
  std::FILE* console_;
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
void fill_block(InputBlock& block, const char* carry, size_t carried, size_t block_size, int fd,
                const std::string& name) {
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
  size_t got = read_fully(fd, data + carried, block.size - carried, name);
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

/// The whole lines of the blocks, parsed and taken in. On one thread, each block's lines are
/// parsed, then taken in. Shared, a block is cut at line ends into pieces that the executor's
/// threads parse while one of them takes in the lines of the block before, which wait in a
/// second set of pieces until then. With `look_up`, each piece once parsed looks its corners
/// and colors up in the tables beside that taking in (the tables are first given room for all
/// of it, so that nothing the lookups read moves), so that taking a line in has only the ones
/// not found left to find or add. `flush` takes the waiting lines in, and must come before
/// anything else is taken in or raised, so that every line is taken in, and every failure
/// raised, in file order.
class BlockLines {
 public:
  BlockLines(LineIntake& intake, Mesh& mesh, Executor* executor, size_t pieces, bool look_up)
      : intake_(intake),
        mesh_(mesh),
        executor_(executor),
        pieces_(pieces),
        look_up_(executor != nullptr && look_up) {}

  /// Parses the whole lines [begin, end) (ending with a line end unless the file ends there)
  /// and takes them in, or, shared, leaves them waiting after taking in those that waited;
  /// shared, `beside` (when given) runs as a task of its own meanwhile. Returns the count of
  /// lines parsed.
  size_t parse_and_take(const char* begin, const char* end, bool any_cr,
                        const std::function<void()>& beside = {}) {
    if (executor_ == nullptr) {
      parse_lines(begin, end, any_cr, lines_);
      return lines_.size();
    }
    cut_pieces(begin, end, any_cr);
    const size_t count = starts_.size() - 1;
    std::vector<Piece>& parsed = sets_[1 - waiting_];
    if (parsed.size() < count) parsed.resize(count);
    // The lines that wait are looked up already; this block's are looked up as soon as they
    // are parsed, while those are taken in, when the tables have room for them all.
    bool look_up = look_up_;
    MeshLookup lookup{};
    try {
      if (look_up) {
        make_room_for_triangles(mesh_, waiting_lines());
        lookup = lookup_of(mesh_);
      }
    } catch (const std::bad_alloc&) {
      // Taken in without the lookups ahead, the lines reach the same failure.
      look_up = false;
    }
    // Task 0 takes in first: a failure of the lines that waited comes before any of this block.
    const size_t first_piece = beside ? 2 : 1;
    executor_->run(first_piece + count, [&](size_t i) {
      if (i == 0) {
        flush();
        return;
      }
      if (i < first_piece) {
        beside();
        return;
      }
      const size_t number = i - first_piece;
      Piece& piece = parsed[number];
      try {
        parse_lines(starts_[number], starts_[number + 1], any_cr, piece.lines);
        piece.out_of_memory = false;
      } catch (const std::bad_alloc&) {
        // Raised when the piece's turn to be taken in comes.
        piece.lines.clear();
        piece.out_of_memory = true;
      }
      if (!look_up) return;
      try {
        // A copy of its own, on this thread's stack: nothing that another thread writes
        // shares its cache line.
        const MeshLookup own = lookup;
        piece.seen = own;
        look_up_lines(own, piece.lines, piece.corners);
      } catch (const std::bad_alloc&) {
        // Taken in as if nothing had been looked up.
        for (ParsedLine& line : piece.lines) line.looked_up = false;
      }
    });
    waiting_ = 1 - waiting_;
    waiting_count_ = count;
    size_t lines = 0;
    for (size_t i = 0; i < count; ++i) lines += parsed[i].lines.size();
    return lines;
  }

  /// Takes in the lines parsed by the last `parse_and_take`, if they still wait.
  void take() {
    if (executor_ == nullptr) {
      intake_.take(lines_);
    }
  }

  /// The count of lines that wait to be taken in.
  size_t waiting_lines() const {
    size_t lines = 0;
    for (size_t i = 0; i < waiting_count_; ++i) lines += sets_[waiting_][i].lines.size();
    return lines;
  }

  /// Takes in every line that waits, in file order.
  void flush() {
    if (executor_ == nullptr) return;
    const size_t count = waiting_count_;
    waiting_count_ = 0;
    for (size_t i = 0; i < count; ++i) {
      Piece& piece = sets_[waiting_][i];
      if (piece.out_of_memory) fail_run(message::kNoMemoryForInputBuffer);
      intake_.take(piece.lines, piece.seen);
    }
  }

 private:
  struct Piece {
    std::vector<ParsedLine> lines;
    bool out_of_memory = false;
    PieceCorners corners;
    /// The tables as the lookups of the piece's lines saw them.
    MeshLookup seen{};
  };

  /// Cuts [begin, end) into at most `pieces_` pieces of about equal size, each after a line
  /// end, a "\r\n" never between its two halves: `starts_` holds the pieces' starts and `end`.
  void cut_pieces(const char* begin, const char* end, bool any_cr) {
    starts_.assign(1, begin);
    const size_t bytes = static_cast<size_t>(end - begin);
    for (size_t i = 1; i < pieces_; ++i) {
      const char* from = begin + bytes * i / pieces_;
      if (from < starts_.back()) continue;
      const char* stop = find_line_end(from, end, any_cr);
      if (stop == end) break;
      const char* next = after_line_end(stop, end);
      if (next == end) break;
      starts_.push_back(next);
    }
    starts_.push_back(end);
  }

  LineIntake& intake_;
  Mesh& mesh_;
  Executor* const executor_;
  const size_t pieces_;
  // Shared: each piece's corners and colors are looked up once it is parsed.
  const bool look_up_;
  // On one thread: the block's lines, reused from block to block.
  std::vector<ParsedLine> lines_;
  // Shared: two sets of pieces, reused from block to block; `waiting_` is the one whose first
  // `waiting_count_` pieces wait to be taken in.
  std::vector<Piece> sets_[2];
  int waiting_ = 0;
  size_t waiting_count_ = 0;
  std::vector<const char*> starts_;
};

/// The size of the open input `fd` in bytes, or -1 when it is not a regular file.
int64_t input_size(int fd) {
  struct stat file {};
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return -1;
  return static_cast<int64_t>(file.st_size);
}

}  // namespace

void read_triangles(Mesh& mesh, std::FILE* console, int fd, const std::string& name,
                    const ParsingShare& share) {
  std::fputs("Reading input file\n", console);
  InputCloser closer{fd};
  LineIntake intake(mesh, console);
  const size_t pieces = share.executor == nullptr ? 1
                        : share.pieces != 0
                            ? share.pieces
                            : parsing_pieces(share.executor->threads(), input_size(fd));
  // Blocks of whole lines are parsed, then taken in, one after the other, on this thread; or,
  // shared, larger blocks parsed in pieces while the block before is taken in.
  const bool shared = pieces > 1;
  const size_t block_bytes = shared ? pieces * share.piece_bytes : kBlockBytes;
  const bool look_up = shared && share.look_up.value_or(look_up_beside_intake(
                                     share.executor->threads(), input_size(fd)));
  BlockLines lines(intake, mesh, shared ? share.executor : nullptr, pieces, look_up);
  InputBlock block;
  // Shared: the block read while the one before is parsed.
  InputBlock following;
  // A line longer than half a block is read in pieces as it streams: only its numbers and the
  // unfinished number at a block's end are kept, a tail that no longer counts is passed over,
  // and a line that is malformed whatever follows is reported at once.
  bool in_long_line = false;
  LineNumbers long_line;
  // The block before ended with a '\r' that ended a line; a '\n' right after it belongs to it.
  bool skip_newline = false;
  // Goes on with the long line from `p`: returns where the block's next line starts, or, when
  // the line goes on past the block, nullptr with `keep` set to what must be carried.
  auto continue_long_line = [&](const char* p, const char*& keep) -> const char* {
    const char* stop = find_line_end(p, block.end, block.any_cr);
    const bool line_ends = stop != block.end || block.at_end;
    keep = stop;
    if (!long_line.done) {
      keep = line_ends ? scan_line_numbers<true>(long_line, p, stop)
                       : scan_line_numbers<false>(long_line, p, stop);
    }
    if (!line_ends) {
      const int count = long_line.result();
      if (long_line.done && count != 9 && count != 12) intake.take_line(long_line);
      if (long_line.done) keep = block.end;
      return nullptr;
    }
    intake.take_line(long_line);
    in_long_line = false;
    if (stop == block.end) return stop;
    if (*stop == '\r' && stop + 1 == block.end && !block.at_end) {
      skip_newline = true;
      return block.end;
    }
    return after_line_end(stop, block.end);
  };
  // Reads on from `keep`; a read failure comes after every line before it is taken in.
  auto refill = [&](const char* keep) {
    try {
      fill_block(block, keep, static_cast<size_t>(block.end - keep), block_bytes, fd, name);
    } catch (...) {
      lines.flush();
      throw;
    }
  };
  try {
    allocate_block(block, block_bytes);
    fill_block(block, nullptr, 0, block_bytes, fd, name);
    const char* p = block.data();
    // A UTF-8 byte order mark before the first line is no part of it.
    if (block.end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    for (bool first = true;; first = false) {
      if (skip_newline) {
        if (p != block.end && *p == '\n') ++p;
        skip_newline = false;
      }
      const char* keep = nullptr;
      if (in_long_line) {
        const char* next = continue_long_line(p, keep);
        if (next == nullptr) {
          refill(keep);
          p = block.data();
          continue;
        }
        p = next;
      }
      const char* cut = std::max(p, block.cut);
      // Shared, the next block is read beside the parsing of this one, into a second buffer,
      // unless the file has ended or a long line begins here. A read failure comes after
      // every line before it is taken in.
      const bool read_beside = shared && !block.at_end &&
                               static_cast<size_t>(block.end - cut) < block_bytes / 2 &&
                               give_buffer(following, block.size);
      std::exception_ptr read_failure;
      const size_t parsed = lines.parse_and_take(
          p, cut, block.any_cr, !read_beside ? std::function<void()>() : [&] {
            try {
              fill_block(following, cut, static_cast<size_t>(block.end - cut), block_bytes, fd,
                         name);
            } catch (...) {
              read_failure = std::current_exception();
            }
          });
      if (first) reserve_for_file(mesh, fd, block, parsed);
      lines.take();
      if (read_beside) {
        if (read_failure) {
          lines.flush();
          std::rethrow_exception(read_failure);
        }
        std::swap(block, following);
        p = block.data();
        continue;
      }
      if (block.at_end) break;
      keep = cut;
      if (static_cast<size_t>(block.end - cut) >= block_bytes / 2) {
        // The lines before it are taken in first; none waits while a long line is read.
        lines.flush();
        in_long_line = true;
        long_line = LineNumbers{};
        if (continue_long_line(cut, keep) != nullptr) keep = block.end;
      }
      refill(keep);
      p = block.data();
    }
    lines.flush();
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForInputBuffer);
  }
  std::fputs("\n", console);
}
