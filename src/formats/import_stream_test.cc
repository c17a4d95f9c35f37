/*
 * Tests the import stream from both ends: what the writer produces must read back the same however
 * it is cut, and hand-built broken streams must give an exact fault. The helpers build records
 * byte by byte, bypassing the writer, so that headers and counts can be wrong on purpose. read_all
 * feeds a stream in fixed steps and always finishes it, which lets each case run through both the
 * in-place and the gathering path of the reader.
 */
#include "formats/import_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the 12 numbers, since the pointer it is given is only good during the call.
struct Collect final : TriangleSink {
  void take(const float values[12]) override { triangles.emplace_back(values, values + 12); }
  std::vector<std::vector<float>> triangles;
};

/// One record: its header (version, kind, length as given) and `payload`.
std::string record(uint32_t kind, const std::string& payload, uint32_t version = 1,
                   int64_t length = -1) {
  // A negative `length` means the payload's real size. Any other value is written as given, so a
  // header can announce 49200 bytes with none behind it.
  const ImportRecordHeader header{
      version, kind,
      length < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(length)};
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) + payload;
}

// Corners (x, 0, 0), (1, 0, 0) and (0, 1, 0), then the color (red, 0.25, 1). `x` lands in
// values[0] and `red` in values[9], so a test can mark a triangle or spoil either a corner or the
// color.
std::string triangle_bytes(float x = 0.0f, float red = 0.5f) {
  const float values[12] = {x, 0, 0, 1, 0, 0, 0, 1, 0, red, 0.25f, 1.0f};
  return std::string(reinterpret_cast<const char*>(values), sizeof values);
}

// `triangles` is only the count the record claims; passing a wrong one provokes the count fault.
std::string end_record(uint64_t triangles, ImportOutcome outcome = ImportOutcome::kRead,
                       const std::string& message = "") {
  const ImportEndFields fields{triangles, static_cast<uint32_t>(outcome),
                               static_cast<uint32_t>(message.size())};
  return record(3, std::string(reinterpret_cast<const char*>(&fields), sizeof fields) + message);
}

/// The stream read in pieces of `step` bytes (all at once for 0).
ImportStreamReader read_all(const std::string& stream, Collect& sink, size_t step = 0) {
  ImportStreamReader reader;
  // One more than the size makes a single piece and keeps the step above zero.
  if (step == 0) step = stream.size() + 1;
  for (size_t at = 0; at < stream.size(); at += step) {
    read_import_stream(reader, std::string_view(stream).substr(at, step), sink);
  }
  finish_import_stream(reader);
  return reader;
}

// The stream comes out as the refused name, 1024 triangles, two notices, 476 triangles and the
// end: names and notices overtake the triangles still in the batch.
TEST(ImportStream, WhatTheWriterSendsReadsBackInAnyPieces) {
  // A file rather than a pipe: the stream is larger than a pipe holds before it is read.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ImportStreamWriter writer(fileno(file));
    // 1,500 triangles: a full record of 1,024 and part of the next.
    for (int i = 0; i < 1500; ++i) {
      const std::string bytes = triangle_bytes(static_cast<float>(i));
      float values[12];
      std::memcpy(values, bytes.data(), sizeof values);
      writer.take(values);
      if (i == 10) writer.refuse("../outside.bin");
      if (i == 11) writer.refuse("../outside.bin");
      if (i == 1200) writer.notice("glamber: texture \"wood.png\" is not used: no such file");
      if (i == 1201) writer.notice(std::string(kMostTextBytes + 10, 'x'));
    }
    writer.end(ImportOutcome::kFailed, "the library's words");
  }
  // The writer used the descriptor directly, so no stdio buffer needs flushing; rewinding moves
  // the shared file offset back to the start.
  std::rewind(file);
  std::string stream;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) stream.append(block, n);
  std::fclose(file);
  // 12 is exactly a header and 13 a header with one payload byte; 1 and 7 split headers, and 4096
  // splits the large triangle records.
  for (size_t step : {0, 1, 7, 12, 13, 4096}) {
    Collect sink;
    const ImportStreamReader reader = read_all(stream, sink, step);
    EXPECT_EQ(reader.fault, "") << step;
    ASSERT_EQ(sink.triangles.size(), 1500u) << step;
    // The first corner's x is the triangle's index, so this shows that order holds across the two
    // triangle records.
    EXPECT_EQ(sink.triangles[1499][0], 1499.0f);
    EXPECT_EQ(sink.triangles[3][9], 0.5f);
    EXPECT_TRUE(reader.ended);
    EXPECT_EQ(reader.outcome, ImportOutcome::kFailed);
    EXPECT_EQ(reader.message, "the library's words");
    // Two calls with the same name leave one entry.
    EXPECT_EQ(reader.refused, std::vector<std::string>{"../outside.bin"});
    EXPECT_EQ(reader.notices,
              (std::vector<std::string>{"glamber: texture \"wood.png\" is not used: no such file",
                                        std::string(kMostTextBytes, 'x')}));
  }
}

// A header fault must show without the payload: the cases with an empty payload and a false length
// hold 12 bytes and still report kind and length, not a record cut short.
TEST(ImportStream, BrokenStreamsAreFoundAndNothingAfterTheFaultIsTaken) {
  const std::string one = record(1, triangle_bytes());
  const float nan = std::nanf("");
  // `triangles` counts what the sink got before the fault. For example, `one + end_record(2)`
  // delivers 1 triangle and then fails, as the end claims 2. Cutting an end record to 20 bytes
  // leaves its header and 8 of 16 payload bytes, so only finishing finds the fault.
  const struct {
    std::string stream;
    size_t triangles;  // taken before the fault
    const char* fault;
  } cases[] = {
      {"", 0, "no end record"},
      {one, 1, "no end record"},
      {one + end_record(1).substr(0, 20), 1, "a record cut short"},
      {one.substr(0, 30), 0, "a record cut short"},
      {record(1, triangle_bytes(), 2) + end_record(1), 0, "a record of version 2"},
      {record(9, "abcd") + end_record(0), 0, "a record of kind 9 and 4 bytes"},
      {record(1, triangle_bytes().substr(0, 40)) + end_record(1), 0,
       "a record of kind 1 and 40 bytes"},
      {record(1, "", 1, 1025 * 48), 0, "a record of kind 1 and 49200 bytes"},
      {record(2, "", 1, 0), 0, "a record of kind 2 and 0 bytes"},
      {record(4, "", 1, 0), 0, "a record of kind 4 and 0 bytes"},
      {record(4, "", 1, kMostTextBytes + 1), 0, "a record of kind 4 and 4097 bytes"},
      {record(1, triangle_bytes(nan)) + end_record(1), 0,
       "a triangle with a corner that is not a number or a color outside [0, 1]"},
      {record(1, triangle_bytes(INFINITY)) + end_record(1), 0,
       "a triangle with a corner that is not a number or a color outside [0, 1]"},
      {one + record(1, triangle_bytes(0, 1.5f)) + end_record(2), 1,
       "a triangle with a corner that is not a number or a color outside [0, 1]"},
      {one + record(1, triangle_bytes(0, nan)) + end_record(2), 1,
       "a triangle with a corner that is not a number or a color outside [0, 1]"},
      {one + end_record(2), 1, "an end record that counts 2 triangles after 1"},
      {one + end_record(1) + one, 1, "bytes after the end record"},
      {one + end_record(1, static_cast<ImportOutcome>(7)), 1,
       "an end record of an unknown outcome"},
      {one + end_record(1, ImportOutcome::kFailed), 1, "a failure without its message"},
  };
  for (const auto& c : cases) {
    // The fault and the count must not depend on the cuts: 0 reads whole records in place, while 1
    // and 5 split every header.
    for (size_t step : {0, 1, 5}) {
      Collect sink;
      const ImportStreamReader reader = read_all(c.stream, sink, step);
      EXPECT_EQ(reader.fault, c.fault) << c.fault << " in steps of " << step;
      EXPECT_EQ(sink.triangles.size(), c.triangles) << c.fault << " in steps of " << step;
    }
  }
}

// The fields announce a 5-byte message. With "abc" the payload is 19 bytes, which passes the
// length check but leaves 3 for the message. Cut to 12 bytes, it is below the fixed 16 and fails
// at the header.
TEST(ImportStream, AnEndRecordOfWrongLengthIsBroken) {
  const ImportEndFields fields{0, 0, 5};
  const std::string payload(reinterpret_cast<const char*>(&fields), sizeof fields);
  Collect sink;
  EXPECT_EQ(read_all(record(3, payload + "abc"), sink).fault,
            "an end record whose message length is not its own");
  EXPECT_EQ(read_all(record(3, payload.substr(0, 12)), sink).fault,
            "a record of kind 3 and 12 bytes");
}

}  // namespace
