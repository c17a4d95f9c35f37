#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preview/framebuffer.h"

/// A scratch directory for one test, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// `path()` + "/" + `name`.
  std::string file(const std::string& name) const;
  /// Writes `contents` to the file `name` in this directory and returns its path.
  std::string write(const std::string& name, const std::string& contents) const;
  /// Makes `name` a link to the file `target` of this directory: a symbolic one (holding the
  /// bare name `target`) when `kind` is "soft", else a hard one. False when it cannot be made.
  bool link(const std::string& kind, const std::string& target, const std::string& name) const;

 private:
  std::string path_;
};

/// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

/// The names in directory `dir` (hidden ones included, "." and ".." not), sorted.
std::vector<std::string> directory_entries(const std::string& dir);

/// What one in-process run of the converter printed and returned.
struct ConverterRun {
  int status = -1;
  std::string console;
};

/// Runs the converter with `args` (without the program's name) inside directory `dir`, capturing
/// its console output.
ConverterRun run_in(const std::string& dir, const std::vector<std::string>& args);

/// A run of the converter on the list text `input`, written as in.txt to a scratch directory,
/// with the arguments in.txt, out.dat and then `options`.
struct TextConversion {
  ConverterRun run;
  std::string scene;  ///< out.dat as the run left it, empty when it wrote none
};
TextConversion convert_text(const std::string& input, const std::vector<std::string>& options);

/// The console text without the three banner lines (blank line, title, author line) and the blank
/// line after them.
std::string without_banner(const std::string& console);

/// Directory of the shared test meshes and expected outputs (../shared relative to the source
/// tree), or empty when it is not there.
std::string shared_dir();
/// The source tree's root.
std::string source_dir();

/// A PNG file read back: its size and its pixels as red, green, blue bytes, row by row.
struct DecodedPicture {
  bool ok = false;       ///< false when the bytes are not a PNG that the decoder reads
  bool palette = false;  ///< stored as palette indices
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
DecodedPicture decode_png(const std::string& bytes);

/// The framebuffer's pixels in the palette's colors, laid out as DecodedPicture::rgb.
std::vector<uint8_t> framebuffer_rgb(const Framebuffer& framebuffer);
