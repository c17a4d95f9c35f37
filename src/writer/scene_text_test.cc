#include "writer/scene_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "writer/output_file.h"

namespace {

TEST(SceneText, ShortPiecesArriveWholeAndInOrderAcrossFlushes) {
  // A buffer of 45 bytes: fixed-size copies of short pieces must not run past it, and pieces
  // that do not fit, or are longer than a short piece, take the general way.
  std::string source(200, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
  const std::vector<size_t> sizes = {33, 0,  1, 31, 32, 33, 5,  32, 32,
                                     7,  40, 2, 32, 0,  31, 13, 33, 1};
  TempDir dir;
  const std::string path = dir.file("text.dat");
  std::string expected;
  {
    OutputFile out(path);
    SceneText text(&out, 45);
    size_t from = 0;
    for (size_t size : sizes) {
      text.put_short(source.data() + from, size);
      expected.append(source, from, size);
      from = (from + 17) % 100;
    }
    text.flush();
    out.commit();
  }
  EXPECT_EQ(read_file(path), expected);
}

}  // namespace
