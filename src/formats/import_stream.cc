/*
 * Carries triangles, refused names, notices and an outcome over a file descriptor as
 * length-prefixed records, with the writing and the reading end side by side. The writer batches
 * triangles and sends each record through one gathering write; end() must come last, as the reader
 * faults any byte after it. The reader accepts pieces cut anywhere: it checks a header before its
 * payload, takes whole records in place and joins split ones in `pending`. The first fault stops
 * all further reading. finish_import_stream then has to be called, because only it notices a
 * stream that merely stops.
 */
#include "formats/import_stream.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = sizeof(ImportRecordHeader);
/// The child's status when its parent stopped reading.
constexpr int kBrokenPipeStatus = 3;
// Neither struct has padding (3 * 4 = 12, 8 + 4 + 4 = 16), so both can be copied to and from the
// stream as plain bytes.
static_assert(kHeaderBytes == 12 && sizeof(ImportEndFields) == 16);

/// The payload lengths a record of this kind may have, or false for a kind this version does
/// not know.
bool length_fits(uint32_t kind, uint32_t length) {
  // There is no default: a kind outside the enum matches no case and falls through to false. The
  // largest triangle payload is 1024 * 48 = 49152 bytes, which also bounds how much `pending` has
  // to hold.
  switch (static_cast<ImportRecord>(kind)) {
    case ImportRecord::kTriangles:
      return length > 0 && length % kTriangleBytes == 0 &&
             length <= kMostTrianglesPerRecord * kTriangleBytes;
    case ImportRecord::kRefused:
    case ImportRecord::kNotice:
      return length > 0 && length <= kMostTextBytes;
    case ImportRecord::kEnd:
      return length >= sizeof(ImportEndFields) &&
             length <= sizeof(ImportEndFields) + kMostTextBytes;
  }
  return false;
}

/// Whether the 12 numbers are three finite corners and a color in [0, 1] (NaN fails both).
bool sound_triangle(const float values[12]) {
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  for (int i = 9; i < 12; ++i) {
    // The test is negated on purpose: NaN compares false with everything, so `value < 0 || value >
    // 1` would let it through.
    if (!(values[i] >= 0.0f && values[i] <= 1.0f)) return false;
  }
  return true;
}

// Relies on length_fits having made `length` a multiple of 48, so the last copy ends exactly at
// the payload's end. Triangles ahead of a bad one in the same record have already reached the sink
// when the fault is set.
void take_triangles(ImportStreamReader& reader, const char* payload, uint32_t length,
                    TriangleSink& sink) {
  float values[12];
  for (uint32_t at = 0; at < length; at += kTriangleBytes) {
    // Copied out because the payload may start at any byte offset, where reading floats directly
    // could be misaligned.
    std::memcpy(values, payload + at, kTriangleBytes);
    if (!sound_triangle(values)) {
      reader.fault = "a triangle with a corner that is not a number or a color outside [0, 1]";
      return;
    }
    ++reader.triangles;
    sink.take(values);
  }
}

// Checks everything before it stores anything, so `outcome` and `message` describe the child's
// result only once `ended` is true. An empty message is accepted for kRead and kOutOfMemory, but
// not for kFailed.
void take_end(ImportStreamReader& reader, const char* payload, uint32_t length) {
  ImportEndFields end;
  std::memcpy(&end, payload, sizeof end);
  // length_fits guarantees at least 16 bytes, so the subtraction cannot wrap: a payload of 19
  // bytes must announce a message of 3.
  if (end.message_length != length - sizeof end) {
    reader.fault = "an end record whose message length is not its own";
  } else if (end.triangles != reader.triangles) {
    reader.fault = "an end record that counts " + std::to_string(end.triangles) +
                   " triangles after " + std::to_string(reader.triangles);
  } else if (end.outcome > static_cast<uint32_t>(ImportOutcome::kOutOfMemory)) {
    reader.fault = "an end record of an unknown outcome";
  } else if (static_cast<ImportOutcome>(end.outcome) != ImportOutcome::kRead &&
             end.message_length == 0 &&
             static_cast<ImportOutcome>(end.outcome) != ImportOutcome::kOutOfMemory) {
    reader.fault = "a failure without its message";
  } else {
    reader.ended = true;
    reader.outcome = static_cast<ImportOutcome>(end.outcome);
    reader.message.assign(payload + sizeof end, end.message_length);
  }
}

/// Takes the one complete record at `record` (header and payload).
void take_record(ImportStreamReader& reader, const ImportRecordHeader& header, const char* payload,
                 TriangleSink& sink) {
  switch (static_cast<ImportRecord>(header.kind)) {
    case ImportRecord::kTriangles:
      take_triangles(reader, payload, header.length, sink);
      break;
    case ImportRecord::kRefused: {
      std::string name(payload, header.length);
      if (std::find(reader.refused.begin(), reader.refused.end(), name) == reader.refused.end()) {
        reader.refused.push_back(std::move(name));
      }
      break;
    }
    case ImportRecord::kNotice:
      reader.notices.emplace_back(payload, header.length);
      break;
    case ImportRecord::kEnd:
      take_end(reader, payload, header.length);
      break;
  }
}

/// The header at `bytes`, or a fault in `reader` when it is not one this version writes.
bool read_header(ImportStreamReader& reader, const char* bytes, ImportRecordHeader& header) {
  // The result below is read from `fault`, so callers must come here with it still empty.
  std::memcpy(&header, bytes, kHeaderBytes);
  if (header.version != kImportStreamVersion) {
    reader.fault = "a record of version " + std::to_string(header.version);
  } else if (!length_fits(header.kind, header.length)) {
    reader.fault = "a record of kind " + std::to_string(header.kind) + " and " +
                   std::to_string(header.length) + " bytes";
  }
  return reader.fault.empty();
}

/// Adds to `reader.pending` what the record gathered there still lacks, from the front of
/// `bytes`, and takes the record once it is whole.
void gather_record(ImportStreamReader& reader, std::string_view& bytes, TriangleSink& sink) {
  // Returns whether `pending` now holds `want` bytes. It never grows past `want`, so the
  // subtraction stays at or above zero on later calls for the same record.
  auto move_up_to = [&](size_t want) {
    const size_t part = std::min(want - reader.pending.size(), bytes.size());
    reader.pending.insert(reader.pending.end(), bytes.data(), bytes.data() + part);
    bytes.remove_prefix(part);
    return reader.pending.size() == want;
  };
  // With pieces of 7 bytes, the first call stores 7 and returns; the second adds 5 to complete the
  // header, and its other 2 start the payload.
  if (reader.pending.size() < kHeaderBytes && !move_up_to(kHeaderBytes)) return;
  ImportRecordHeader header;
  // The header is parsed anew on each call, as nothing but the bytes in `pending` is kept between
  // pieces.
  if (!read_header(reader, reader.pending.data(), header)) return;
  if (!move_up_to(kHeaderBytes + header.length)) return;
  take_record(reader, header, reader.pending.data() + kHeaderBytes, sink);
  reader.pending.clear();
}

}  // namespace

// Each pass consumes bytes, sets a fault or both, so the loop ends. An empty piece after the end
// record is no fault, since the check sits inside the loop.
void read_import_stream(ImportStreamReader& reader, std::string_view bytes, TriangleSink& sink) {
  while (!bytes.empty() && reader.fault.empty()) {
    if (reader.ended) {
      reader.fault = "bytes after the end record";
      return;
    }
    // A record that arrived whole is read where it lies; only one cut by the pipe's blocks is
    // gathered in `pending` first.
    if (!reader.pending.empty() || bytes.size() < kHeaderBytes) {
      gather_record(reader, bytes, sink);
      continue;
    }
    ImportRecordHeader header;
    if (!read_header(reader, bytes.data(), header)) return;
    if (bytes.size() < kHeaderBytes + header.length) {
      // The record runs past this piece, so all that is left of it moves to `pending` and the loop
      // ends.
      gather_record(reader, bytes, sink);
      continue;
    }
    take_record(reader, header, bytes.data() + kHeaderBytes, sink);
    bytes.remove_prefix(kHeaderBytes + header.length);
  }
}

// A fault found earlier is kept and leaves `stopped` false; `stopped` thus tells a stream that
// ended early from one with wrong content.
void finish_import_stream(ImportStreamReader& reader) {
  if (!reader.fault.empty()) return;
  if (!reader.pending.empty()) {
    reader.fault = "a record cut short";
  } else if (!reader.ended) {
    reader.fault = "no end record";
  }
  reader.stopped = !reader.fault.empty();
}

// The batch is sent as soon as it holds 1024 triangles, so it never exceeds what length_fits
// allows. Clearing it keeps its capacity, and the reservation costs one allocation.
void ImportStreamWriter::take(const float values[12]) {
  if (batch_.empty()) batch_.reserve(kMostTrianglesPerRecord * kTriangleBytes);
  const char* bytes = reinterpret_cast<const char*>(values);
  batch_.insert(batch_.end(), bytes, bytes + kTriangleBytes);
  ++triangles_;
  if (batch_.size() == kMostTrianglesPerRecord * kTriangleBytes) send_triangles();
}

// The name is cut before the search, so names that agree in their first 4096 bytes count as one.
// Empty names are dropped because the reader faults a record of length 0.
void ImportStreamWriter::refuse(std::string_view name) {
  name = name.substr(0, kMostTextBytes);
  if (name.empty()) return;
  if (std::find(refused_.begin(), refused_.end(), name) != refused_.end()) return;
  refused_.emplace_back(name);
  send(ImportRecord::kRefused, name);
}

// Goes out at once, ahead of any triangles still in the batch.
void ImportStreamWriter::notice(std::string_view line) {
  line = line.substr(0, kMostTextBytes);
  if (!line.empty()) send(ImportRecord::kNotice, line);
}

// The batch must go first: the reader compares the count in the end record with the triangles it
// has already taken. kFailed needs a non-empty message, or the reader reports a fault.
void ImportStreamWriter::end(ImportOutcome outcome, std::string_view message) {
  send_triangles();
  message = message.substr(0, kMostTextBytes);
  const ImportEndFields fields{triangles_, static_cast<uint32_t>(outcome),
                               static_cast<uint32_t>(message.size())};
  std::string payload(reinterpret_cast<const char*>(&fields), sizeof fields);
  payload.append(message);
  send(ImportRecord::kEnd, payload);
}

void ImportStreamWriter::send_triangles() {
  if (batch_.empty()) return;
  send(ImportRecord::kTriangles, {batch_.data(), batch_.size()});
  batch_.clear();
}

// Callers keep `payload` within length_fits' limits; nothing is checked here.
void ImportStreamWriter::send(ImportRecord kind, std::string_view payload) {
  const ImportRecordHeader header{kImportStreamVersion, static_cast<uint32_t>(kind),
                                  static_cast<uint32_t>(payload.size())};
  // One write per record, so that a reader never waits for the second half of a small one.
  iovec parts[2] = {{const_cast<ImportRecordHeader*>(&header), kHeaderBytes},
                    {const_cast<char*>(payload.data()), payload.size()}};
  size_t left = kHeaderBytes + payload.size();
  while (left > 0) {
    const ssize_t wrote = ::writev(fd_, parts, 2);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) _exit(kBrokenPipeStatus);
    size_t rest = static_cast<size_t>(wrote);
    left -= rest;
    // Moves both parts past what was written. If 20 bytes went out, the 12-byte header is used up
    // and the payload advances by 8; the next call then sends an empty first part and the rest.
    for (iovec& part : parts) {
      const size_t done = std::min(part.iov_len, rest);
      part.iov_base = static_cast<char*>(part.iov_base) + done;
      part.iov_len -= done;
      rest -= done;
    }
  }
}

// Adds no header and leaves the batch and the triangle count alone, so the bytes land between
// whatever records were already sent.
void ImportStreamWriter::write_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) _exit(kBrokenPipeStatus);
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
}
