#include "formats/reader_choice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "formats/import_library_reader.h"
#include "formats/obj_reader.h"
#include "formats/off_reader.h"
#include "formats/ply_reader.h"
#include "formats/stl_reader.h"
#include "formats/stream_input.h"
#include "parallel/executor.h"

namespace {

constexpr ReaderEntry kReaders[] = {
#define READER(format, extension, read_function, fuzz_target, usage) \
  {InputFormat::format, extension, read_function, #fuzz_target, usage},
#include "formats/readers.def"
#undef READER
};

/// The whole input in one buffer (left uninitialised beyond what is read), or, for an input that
/// is not a regular file, in `stream`.
struct InputBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  std::string stream;

  std::string_view view() const { return data ? std::string_view(data.get(), size) : stream; }
};

/// Reads all of `fd`, a file of `format`: in one read of the file's size when it is a regular
/// file (growing only if it grew meanwhile), else with read_stream, which stops at what cannot
/// be such a file.
InputBytes read_input(int fd, InputFormat format) {
  struct stat st {};
  size_t capacity = 1 << 20;
  InputBytes input;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    input.stream = read_stream(fd, format);
    return input;
  }
  capacity = static_cast<size_t>(st.st_size) + 1;
  input.data.reset(new char[capacity]);
  for (;;) {
    if (input.size == capacity) {
      std::unique_ptr<char[]> larger(new char[2 * capacity]);
      std::memcpy(larger.get(), input.data.get(), input.size);
      input.data = std::move(larger);
      capacity *= 2;
    }
    ssize_t got = ::read(fd, input.data.get() + input.size, capacity - input.size);
    if (got < 0) {
      if (errno == EINTR) continue;
      mesh_file_error(std::string("it cannot be read: ") + std::strerror(errno));
    }
    if (got == 0) break;
    input.size += static_cast<size_t>(got);
  }
  return input;
}

struct InputCloser {
  int fd;
  ~InputCloser() {
    if (fd >= 0) close(fd);
  }
};

/// Passes the readers' triangles on to the real sink a few triangles late, so that it can fetch
/// ahead for each, and prints a dot for every 100 passed on.
class ProgressSink final : public TriangleSink {
 public:
  ProgressSink(TriangleSink& sink, std::FILE* console) : sink_(sink), console_(console) {}

  void take(const float values[12]) override {
    if (pending_ == kAhead) pass_on();
    std::memcpy(ring_[(first_ + pending_) % kAhead], values, sizeof ring_[0]);
    ++pending_;
    sink_.ahead(values);
  }

  /// The triangles held so far are passed on first: they take their colors with them.
  DeferredColors* defer_colors() override {
    flush();
    return sink_.defer_colors();
  }

  /// Passes the fan on once every triangle before it is passed on.
  void take_fan(const IndexedVertices& vertices, const IndexedFan& fan, uint64_t& taken) override {
    pass_on_counted(taken, [&](uint64_t& passed) { sink_.take_fan(vertices, fan, passed); });
  }

  void take_fans(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                 uint64_t& taken) override {
    pass_on_counted(taken, [&](uint64_t& passed) { sink_.take_fans(vertices, fans, passed); });
  }

  void expect_triangles(uint64_t count) override { sink_.expect_triangles(count); }

  void take_triangles(const IndexedVertices& vertices, std::span<const IndexedTriangle> triangles,
                      uint64_t& taken) override {
    pass_on_counted(taken,
                    [&](uint64_t& passed) { sink_.take_triangles(vertices, triangles, passed); });
  }

  /// Passes on every triangle still held.
  void flush() {
    while (pending_ > 0) pass_on();
  }

 private:
  // Fetching this far ahead hides the vertex index's cache misses (as for list lines).
  static constexpr size_t kAhead = 8;

  void pass_on() {
    float* values = ring_[first_];
    first_ = (first_ + 1) % kAhead;
    --pending_;
    sink_.take(values);
    count(1);
  }

  /// Passes on every triangle held, then what `pass(passed)` passes on, counting it in `taken`
  /// and in the dots as far as it got when it fails.
  template <typename Pass>
  void pass_on_counted(uint64_t& taken, Pass&& pass) {
    flush();
    uint64_t passed = 0;
    try {
      pass(passed);
    } catch (...) {
      count(passed);
      taken += passed;
      throw;
    }
    count(passed);
    taken += passed;
  }

  /// Counts `passed` more triangles passed on.
  void count(uint64_t passed) {
    for (; passed > 0; --passed) {
      if (++taken_ % 100 == 0) std::fputc('.', console_);
    }
  }

  TriangleSink& sink_;
  std::FILE* console_;
  float ring_[kAhead][12];
  size_t first_ = 0;
  size_t pending_ = 0;
  unsigned long long taken_ = 0;
};

std::string directory_of(const std::string& name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::string extension_of(const std::string& name) {
  size_t component = name.find_last_of('/');
  component = component == std::string::npos ? 0 : component + 1;
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < component) return std::string();
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

std::span<const ReaderEntry> reader_table() { return kReaders; }

std::string reader_usage() {
  std::string usage;
  for (const ReaderEntry& reader : kReaders) {
    if (!usage.empty()) usage += ", ";
    usage += reader.usage;
  }
  return usage;
}

InputFormat input_format_of(const std::string& name) {
  const std::string extension = extension_of(name);
  for (const ReaderEntry& reader : kReaders) {
    if (extension == reader.extension) return reader.format;
  }
  if (extension.empty()) return InputFormat::kList;
  return import_library_knows(extension) ? InputFormat::kImportLibrary : InputFormat::kList;
}

void read_mesh_file(InputFormat format, const InputFile& input, Executor& executor,
                    TriangleSink& sink, std::FILE* console) {
  std::fputs("Reading input file\n", console);
  InputCloser closer{input.fd};
  ProgressSink progress(sink, console);
  try {
    if (format == InputFormat::kImportLibrary) {
      // The library opens the file (and the files it names) itself.
      close(closer.fd);
      closer.fd = -1;
      read_with_import_library(input.name, progress);
    } else {
      const InputBytes bytes = read_input(input.fd, format);
      const TextParsing parsing{executor};
      const MeshFile file{bytes.view(), directory_of(input.name), parsing};
      for (const ReaderEntry& reader : kReaders) {
        if (reader.format == format && reader.read != nullptr) reader.read(file, progress);
      }
    }
  } catch (const MeshFileError&) {
    // The triangles before the fault are taken in, as the lines before a malformed one are.
    progress.flush();
    throw;
  }
  progress.flush();
  std::fputs("\n", console);
}
