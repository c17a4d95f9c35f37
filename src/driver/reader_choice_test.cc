#include "formats/reader_choice.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "driver/command_line.h"

namespace {

TEST(InputFormat, ChosenByTheLastComponentsExtensionInAnyCase) {
  const struct {
    const char* argument;
    InputFormat format;
    const char* output;
  } cases[] = {
      {"m.ply", InputFormat::kPly, "m.dat"},
      {"m.PLY", InputFormat::kPly, "m.dat"},
      // The derived name replaces the last extension only.
      {"scan.v2.Obj", InputFormat::kObj, "scan.v2.dat"},
      {"../parts/m.stl", InputFormat::kStl, "../parts/m.dat"},
      {"m.oFF", InputFormat::kOff, "m.dat"},
      {"m.gltf", InputFormat::kImportLibrary, "m.dat"},
      {"m.GLB", InputFormat::kImportLibrary, "m.dat"},
      {"m.3ds", InputFormat::kImportLibrary, "m.dat"},
      {"m.dae", InputFormat::kImportLibrary, "m.dat"},
      {"m.fbx", InputFormat::kImportLibrary, "m.dat"},
      // The list: .txt, no extension (which gets .txt), and every other extension.
      {"m.txt", InputFormat::kList, "m.dat"},
      {"m", InputFormat::kList, "m.dat"},
      {"m.", InputFormat::kList, "m.dat"},
      {"m.dat", InputFormat::kList, "m.dat"},
      {"m.ply.bak", InputFormat::kList, "m.ply.dat"},
      {"m.plyx", InputFormat::kList, "m.dat"},
      // A '.' in a directory is no extension of the file.
      {"models.ply/m", InputFormat::kList, "models.ply/m.dat"},
  };
  for (const auto& c : cases) {
    std::FILE* console = std::tmpfile();
    const char* argv[] = {"glamber", c.argument};
    Options options = parse_command_line(2, argv, console);
    std::fclose(console);
    EXPECT_EQ(options.input_format, c.format) << c.argument;
    EXPECT_EQ(options.output_name, c.output) << c.argument;
  }
}

}  // namespace
