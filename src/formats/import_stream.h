#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/mesh_sink.h"

// The hand-over from the import child to glamber: a sequence of records, each a 12-byte header
// (the stream's version, the record's kind, the length of what follows) and its payload, all in
// the byte order of this machine (both ends are the same binary). The last record is the end,
// with the count of triangles sent and the outcome; nothing may follow it. A parent refuses a
// version or a kind it does not know, so that a later version can add records (texture
// coordinates, images) under a new version number.

/// The version of the record layout below.
constexpr uint32_t kImportStreamVersion = 1;

/// What a record holds.
enum class ImportRecord : uint32_t {
  kTriangles = 1,  ///< 1 to kMostTrianglesPerRecord triangles, 12 floats each (a list line)
  kRefused = 2,    ///< the name of a file the library asked for and was refused
  kEnd = 3,        ///< ImportEndFields, then the message's bytes
  kNotice = 4,     ///< a line for standard error (without its newline), such as an image not used
};

/// The header in front of every record.
struct ImportRecordHeader {
  uint32_t version;
  uint32_t kind;
  uint32_t length;  ///< bytes of payload that follow
};

/// How the library's work ended, as the end record says.
enum class ImportOutcome : uint32_t {
  kRead = 0,         ///< every triangle was sent
  kFailed = 1,       ///< the library (or the scene it gave) failed; the message says why
  kOutOfMemory = 2,  ///< the library ran out of memory (the child's limit)
};

/// The fixed part of the end record's payload.
struct ImportEndFields {
  uint64_t triangles;  ///< triangles sent before the end
  uint32_t outcome;    ///< an ImportOutcome
  uint32_t message_length;
};

constexpr size_t kTriangleBytes = 12 * sizeof(float);
constexpr uint32_t kMostTrianglesPerRecord = 1024;
/// The longest name or message a record carries; longer ones are cut by the child.
constexpr uint32_t kMostTextBytes = 4096;

/// The parent's reading of the stream, fed as the bytes arrive. Holds at most one record that
/// has not arrived whole.
struct ImportStreamReader {
  std::vector<char> pending;  ///< bytes of a record not yet complete
  uint64_t triangles = 0;     ///< triangles handed to the sink
  bool ended = false;         ///< the end record arrived
  ImportOutcome outcome = ImportOutcome::kRead;
  std::string message;               ///< the end record's message
  std::string fault;                 ///< why the stream is broken; empty while it is sound
  bool stopped = false;              ///< broken by stopping early (no end, a record cut short)
  std::vector<std::string> refused;  ///< refused names, each once, in order of arrival
  std::vector<std::string> notices;  ///< lines for standard error, in order of arrival
};

/// Takes the next `bytes` of the stream: hands each triangle to `sink` as its record completes
/// and notes refused names, notices and the end. Once the stream is found broken (a header, length,
/// count or value that is not as written above, bytes after the end), `reader.fault` says how and
/// the rest is ignored. Exceptions of the sink pass through.
void read_import_stream(ImportStreamReader& reader, std::string_view bytes, TriangleSink& sink);

/// Notes that the stream has no more bytes: a stream without its end record, or with a record
/// cut short, is broken.
void finish_import_stream(ImportStreamReader& reader);

/// The child's writing of the stream into a pipe: triangles gathered into records of up to
/// kMostTrianglesPerRecord, written as each fills. A failed write ends the child (the parent
/// has gone or stopped listening), since nothing more can be handed over.
class ImportStreamWriter final : public TriangleSink {
 public:
  explicit ImportStreamWriter(int fd) : fd_(fd) {}

  void take(const float values[12]) override;
  /// Sends `name` as a refused file, once per name.
  void refuse(std::string_view name);
  /// Sends `line` (without its newline) for the parent to print on standard error.
  void notice(std::string_view line);
  /// Sends the triangles still gathered and the end record.
  void end(ImportOutcome outcome, std::string_view message);
  /// Writes `bytes` as they are (for the deliberate faults of the tests).
  void write_raw(std::string_view bytes);
  /// Triangles taken so far.
  uint64_t triangles() const { return triangles_; }

 private:
  void send_triangles();
  void send(ImportRecord kind, std::string_view payload);

  int fd_;
  uint64_t triangles_ = 0;
  std::vector<char> batch_;
  std::vector<std::string> refused_;
};
