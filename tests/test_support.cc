/*
 * Gives the tests their scratch directories, in-process runs of the converter and readers for what
 * a run leaves behind. `convert_text` builds on the others: it writes the input into a `TempDir`,
 * has `run_in` run the converter there and reads the scene back before the directory goes. Before
 * `main`, a static initializer also lets the test binary serve as the import child.
 */
#include "test_support.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/run.h"
#include "formats/import_child.h"

namespace {

/// A conversion through the import library inside a test starts this test binary anew (from
/// /proc/self/exe) as the import child: it serves as one before any test runs, as glamber's
/// main does.
const bool import_child_served = [] {
  // An ordinary test run has no such variable and goes on to its tests from here.
  if (std::getenv(kImportStreamVariable) == nullptr) return false;
  std::string words;
  // A static initializer is not given argc and argv, so the arguments are read from /proc, where
  // each ends in a NUL.
  if (std::FILE* cmdline = std::fopen("/proc/self/cmdline", "rb")) {
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, cmdline)) > 0;) words.append(block, n);
    std::fclose(cmdline);
  }
  // With a NUL certain at the end, the `find` below always succeeds and the loop stops at
  // `words.size()`.
  if (!words.empty() && words.back() != '\0') words.push_back('\0');
  std::vector<char*> argv;
  // The pointers lead into `words`, which must not change from here on. For "a\0-x\0" the starts
  // are 0 and 2, and the next step reaches the size, 5.
  for (size_t at = 0; at < words.size(); at = words.find('\0', at) + 1) argv.push_back(&words[at]);
  // The closing null pointer is not an argument, hence the `size() - 1` below.
  argv.push_back(nullptr);
  if (is_import_child(static_cast<int>(argv.size()) - 1, argv.data())) {
    // `_exit` ends the child without running the exit handlers and static destructors of a program
    // still being initialized.
    _exit(run_import_child(static_cast<int>(argv.size()) - 1, argv.data()));
  }
  return false;
}();

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "glamber-test-XXXXXX").string();
  // `mkdtemp` replaces the X's in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken permissions away from the directory; without them its entries could not
  // be removed. Errors are ignored here because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& contents) const {
  std::string p = file(name);
  std::ofstream out(p, std::ios::binary);
  out << contents;
  return p;
}

bool TempDir::link(const std::string& kind, const std::string& target,
                   const std::string& name) const {
  // A symbolic link is resolved from its own directory, so the bare name works from wherever the
  // test runs, and the target need not exist yet. A hard link needs an existing file.
  if (kind == "soft") return ::symlink(target.c_str(), file(name).c_str()) == 0;
  return ::link(file(target).c_str(), file(name).c_str()) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st {};
  // `stat` follows links: a link whose target is gone counts as absent, and a directory counts as
  // present.
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> directory_entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives entries in no set order.
  std::sort(names.begin(), names.end());
  return names;
}

ConverterRun run_in(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<const char*> argv{"glamber"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  char* text = nullptr;
  size_t size = 0;
  std::FILE* console = open_memstream(&text, &size);
  std::string previous = std::filesystem::current_path().string();
  // The current directory belongs to the whole process, so runs must not overlap on several
  // threads, and the old one is restored afterwards.
  std::filesystem::current_path(dir);
  ConverterRun result;
  result.status = run_converter(static_cast<int>(argv.size()), argv.data(), console);
  std::filesystem::current_path(previous);
  // `text` and `size` are sure to be up to date only after a flush or close; the buffer is then
  // the caller's to free.
  std::fclose(console);
  result.console.assign(text, size);
  std::free(text);
  return result;
}

TextConversion convert_text(const std::string& input, const std::vector<std::string>& options) {
  TempDir dir;
  dir.write("in.txt", input);
  std::vector<std::string> args{"in.txt", "out.dat"};
  args.insert(args.end(), options.begin(), options.end());
  TextConversion conversion;
  conversion.run = run_in(dir.path(), args);
  conversion.scene = read_file(dir.file("out.dat"));
  return conversion;
}

std::string without_banner(const std::string& console) {
  size_t p = 0;
  // Skips four newlines, the three banner lines and the blank one; text with fewer gives an empty
  // string.
  for (int line = 0; line < 4 && p != std::string::npos; ++line) {
    p = console.find('\n', p);
    if (p != std::string::npos) ++p;
  }
  return p == std::string::npos ? std::string() : console.substr(p);
}

std::string source_dir() { return GLAMBER_SOURCE_DIR; }

std::string shared_dir() {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("GLAMBER_SHARED_DIR")) candidates.push_back(env);
  candidates.push_back(source_dir() + "/../shared");
  for (const std::string& dir : candidates) {
    // A directory counts only with both subdirectories in it, so a variable pointing elsewhere
    // falls through to the default place.
    if (file_exists(dir + "/meshes") && file_exists(dir + "/expected")) return dir;
  }
  return std::string();
}

DecodedPicture decode_png(const std::string& bytes) {
  DecodedPicture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return picture;
  // Has to be read before the next line replaces the stored format with the one wanted for output.
  picture.palette = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  image.format = PNG_FORMAT_RGB;
  // The size follows from the format just set: 3 bytes a pixel, rows without padding, as the
  // stride of 0 below asks.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return picture;
  }
  picture.ok = true;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb = std::move(rgb);
  return picture;
}

std::vector<uint8_t> framebuffer_rgb(const Framebuffer& framebuffer) {
  std::vector<uint8_t> rgb;
  rgb.reserve(framebuffer.pixels.size() * 3);
  // Each pixel is an index into `kPalette` and becomes three bytes, so pixel 2 fills bytes 6 to 8.
  for (uint8_t index : framebuffer.pixels) {
    rgb.push_back(kPalette[index].red);
    rgb.push_back(kPalette[index].green);
    rgb.push_back(kPalette[index].blue);
  }
  return rgb;
}
