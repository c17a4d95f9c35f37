// Fuzz target for a whole conversion.
//
// Each input is the text of an input file. It is written to a scratch directory (under $TMPDIR,
// else /dev/shm, else /tmp) and converted in-process with every option set: none, -b, -s60,
// -s30 -b, -s200 and -s0.001 (never the preview). Every run must end with status 0 or 1 and:
//   - status 0: a complete scene file (its header first, "END_COMPOSITE { level 1 }\n" last, no
//     number printed as nan or inf) and the summary as the console's last two lines;
//   - status 1: the message of a malformed line that exists in the input as the console's end,
//     and on disk no scene file, or the earlier scene file of that name unchanged;
//   - either way nothing else in the directory: no temporary file.
// Any other outcome aborts with a description on stderr, which the fuzzer records as a crash.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run.h"

namespace {

/// Inputs above this size are skipped: the target is about small inputs, converted six times.
constexpr size_t kMaxInput = 16 << 10;

struct Workspace {
  std::string dir;
  std::string input;
  std::string output;
};

Workspace workspace;

void remove_workspace() {
  if (workspace.dir.empty()) return;
  if (DIR* d = opendir(workspace.dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        unlink((workspace.dir + "/" + e->d_name).c_str());
      }
    }
    closedir(d);
  }
  rmdir(workspace.dir.c_str());
}

[[noreturn]] void fail(const std::string& what, const std::vector<const char*>& argv,
                       const std::string& console) {
  std::fprintf(stderr, "fuzz_conversion: %s\n  arguments:", what.c_str());
  for (const char* a : argv) std::fprintf(stderr, " %s", a);
  std::fprintf(stderr, "\n  console (last 300 bytes): ");
  std::string tail = console.size() > 300 ? console.substr(console.size() - 300) : console;
  for (char c : tail) {
    if (c == '\r') {
      std::fputs("\\r", stderr);
    } else {
      std::fputc(c, stderr);
    }
  }
  std::fputc('\n', stderr);
  remove_workspace();  // abort skips the exit handlers
  std::abort();
}

bool write_whole(const std::string& path, const char* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0 && ok) {
    ssize_t n = write(fd, data, size);
    ok = n > 0;
    if (ok) {
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  return close(fd) == 0 && ok;
}

/// The whole file, or false when it cannot be opened.
bool read_whole(const std::string& path, std::string& contents) {
  contents.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) contents.append(block, n);
  std::fclose(f);
  return true;
}

/// Names in the workspace other than the input and the output.
std::string stray_files() {
  std::string names;
  if (DIR* d = opendir(workspace.dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "in.txt" && name != "out.dat") {
        names += " " + name;
      }
    }
    closedir(d);
  }
  return names;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

/// The console's last line with its '\n', after the last carriage return and without the
/// progress dots that may stand before a message.
std::string last_line(const std::string& console) {
  if (console.empty() || console.back() != '\n') return std::string();
  size_t start = console.find_last_of("\n\r", console.size() - 2);
  start = start == std::string::npos ? 0 : start + 1;
  while (start < console.size() && console[start] == '.') ++start;
  return console.substr(start);
}

size_t count_lines(const uint8_t* data, size_t size) {
  // A line ends in LF, CR or CRLF.
  size_t lines = 0;
  for (size_t i = 0; i < size; ++i) {
    lines += data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'));
  }
  return lines + (size > 0 && data[size - 1] != '\n' && data[size - 1] != '\r');
}

/// True when `text` holds "nan" or "inf" in lower case: a number that printf could not print
/// as digits. The scene's own words are all in upper case or mixed case without these letters.
bool has_non_number(const std::string& text) {
  return text.find("nan") != std::string::npos || text.find("inf") != std::string::npos;
}

const char kHeaderStart[] = "DECLARE Ellipsoid = QUADRIC\n";
const char kSceneEnd[] = "END_COMPOSITE { level 1 }\n";
const char kEarlier[] = "an earlier scene file\n";

/// What a run with status 0 must leave: a whole scene file of numbers only, and the summary.
void check_completed_run(const std::vector<const char*>& argv, const std::string& scene,
                         const std::string& out) {
  if (scene.compare(0, sizeof kHeaderStart - 1, kHeaderStart) != 0) {
    fail("the scene file does not start with its header", argv, out);
  }
  if (!ends_with(scene, kSceneEnd)) {
    fail("the scene file does not end with the root's close", argv, out);
  }
  if (has_non_number(scene)) {
    size_t at = scene.find("nan");
    if (at == std::string::npos) at = scene.find("inf");
    size_t from = scene.rfind('\n', at);
    from = from == std::string::npos ? 0 : from + 1;
    fail("the scene file holds a number that is not one: " +
             scene.substr(from, scene.find('\n', at) - from),
         argv, out);
  }
  std::string index = last_line(out);
  if (index.compare(0, 17, "Bounding index = ") != 0) {
    fail("status 0 without the summary", argv, out);
  }
  if (has_non_number(index)) fail("the bounding index is not a number", argv, out);
  if (out.find("\nTriangles = ") == std::string::npos) {
    fail("status 0 without the counts", argv, out);
  }
}

/// What a run with status 1 must leave: the earlier scene file as it was, or none, and the
/// number of a line of the input in its message (a small input fails only through a malformed
/// line).
void check_failed_run(const std::vector<const char*>& argv, bool with_earlier, size_t input_lines,
                      const std::string& out) {
  std::string scene;
  const bool scene_exists = read_whole(workspace.output, scene);
  if (with_earlier) {
    if (!scene_exists || scene != kEarlier) {
      fail("status 1 changed the earlier scene file", argv, out);
    }
  } else if (scene_exists) {
    fail("status 1 left a scene file", argv, out);
  }
  std::string line = last_line(out);
  const char prefix[] = "Error in input file, line #";
  if (line.compare(0, sizeof prefix - 1, prefix) != 0) {
    fail("status 1 with an unexpected message", argv, out);
  }
  unsigned long number = std::strtoul(line.c_str() + sizeof prefix - 1, nullptr, 10);
  if (number < 1 || number > input_lines) {
    fail("the malformed line's number is not a line of the input", argv, out);
  }
}

void convert_and_check(const std::vector<const char*>& argv, bool with_earlier,
                       size_t input_lines) {
  unlink(workspace.output.c_str());
  if (with_earlier && !write_whole(workspace.output, kEarlier, sizeof kEarlier - 1)) {
    std::perror("fuzz_conversion: cannot write the earlier scene file");
    std::abort();
  }
  char* text = nullptr;
  size_t size = 0;
  std::FILE* console = open_memstream(&text, &size);
  int status = run_converter(static_cast<int>(argv.size()), argv.data(), console);
  std::fclose(console);
  std::string out(text, size);
  std::free(text);

  std::string strays = stray_files();
  if (!strays.empty()) fail("files left in the directory:" + strays, argv, out);
  if (status == 0) {
    std::string scene;
    if (!read_whole(workspace.output, scene)) fail("status 0 without a scene file", argv, out);
    check_completed_run(argv, scene, out);
  } else if (status == 1) {
    check_failed_run(argv, with_earlier, input_lines, out);
  } else {
    fail("exit status " + std::to_string(status), argv, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  struct stat st {};
  if (base == nullptr || *base == '\0') base = stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/glamber-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz_conversion: mkdtemp");
    std::abort();
  }
  workspace.dir = pattern;
  workspace.input = pattern + "/in.txt";
  workspace.output = pattern + "/out.dat";
  std::atexit(remove_workspace);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;  // not added to the corpus
  if (!write_whole(workspace.input, reinterpret_cast<const char*>(data), size)) {
    std::perror("fuzz_conversion: cannot write the input");
    std::abort();
  }
  const size_t lines = count_lines(data, size);
  const char* in = workspace.input.c_str();
  const char* out = workspace.output.c_str();
  const std::vector<std::vector<const char*>> option_sets = {
      {}, {"-b"}, {"-s60"}, {"-s30", "-b"}, {"-s200"}, {"-s0.001"},
  };
  bool with_earlier = false;
  for (const auto& options : option_sets) {
    std::vector<const char*> argv = {"glamber", in, out};
    argv.insert(argv.end(), options.begin(), options.end());
    convert_and_check(argv, with_earlier, lines);
    // Every other run finds an earlier scene file under the output name.
    with_earlier = !with_earlier;
  }
  unlink(workspace.output.c_str());
  return 0;
}
