#include "formats/import_child.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

#include "formats/import_file_access.h"
#include "formats/import_library_reader.h"
#include "formats/import_limits.h"
#include "formats/import_sandbox.h"
#include "formats/import_stream.h"

namespace {

/// The descriptor that the stream's variable names, or -1.
int stream_descriptor() {
  const char* text = std::getenv(kImportStreamVariable);
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  return *end == '\0' && fd > STDERR_FILENO && fd < 1024 ? static_cast<int>(fd) : -1;
}

void limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit value{soft, hard};
  setrlimit(resource, &value);
}

/// The limits of import_limits.h, no core file, and an end with the parent: the child is
/// killed when the parent ends, even by SIGKILL.
void limit_child(const std::string& path, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);  // the parent ended before the line above took effect
  struct stat st {};
  const uint64_t bytes = stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const ImportLimits limits = import_limits(bytes);
  limit(RLIMIT_CORE, 0, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers reserve far more address space than this limit leaves.
  limit(RLIMIT_AS, limits.memory_bytes, limits.memory_bytes);
#endif
  // SIGXCPU at the limit, SIGKILL a second later should it be caught.
  limit(RLIMIT_CPU, limits.seconds, limits.seconds + 1);
}

/// How a failure message of the library reads to the user: the library reports the C++
/// runtime's exceptions by their bare what(), which means nothing to a user.
ImportOutcome library_outcome(std::string& message) {
  if (message == "std::bad_alloc") return ImportOutcome::kOutOfMemory;
  const std::string_view text(message);
  // std::length_error: a size beyond what any memory holds.
  for (std::string_view sign : {"max_size()", "_M_create", "_M_realloc_insert", "_M_default_append",
                                "_M_fill_insert", "vector::reserve", "basic_string::append"}) {
    if (text.find(sign) != std::string_view::npos) {
      message = "not enough memory";
      return ImportOutcome::kFailed;
    }
  }
  // std::out_of_range: an index past its table.
  for (std::string_view sign :
       {"_M_range_check", "basic_string::at", "basic_string::substr", "map::at", "vector::at"}) {
    if (text.find(sign) != std::string_view::npos) {
      message = "it names an item that does not exist";
      return ImportOutcome::kFailed;
    }
  }
  return ImportOutcome::kFailed;
}

ImportStreamWriter* terminating_writer = nullptr;

/// The import library's C++ runtime (its own, not the one linked into glamber) ends the
/// process here when an exception leaves the library: one of memory is reported as such.
void on_terminate() {
  using CurrentType = std::type_info* (*)();
  void* runtime = dlopen("libstdc++.so.6", RTLD_NOW | RTLD_NOLOAD);
  auto current = runtime
                     ? reinterpret_cast<CurrentType>(dlsym(runtime, "__cxa_current_exception_type"))
                     : nullptr;
  const std::type_info* type = current ? current() : nullptr;
  if (type != nullptr && terminating_writer != nullptr &&
      (std::strcmp(type->name(), "St9bad_alloc") == 0 ||
       std::strcmp(type->name(), "St12length_error") == 0)) {
    terminating_writer->end(ImportOutcome::kOutOfMemory, "");
    _exit(0);
  }
  abort();
}

/// Sets `on_terminate` as the terminate handler of the library's C++ runtime.
void catch_library_terminate(ImportStreamWriter& writer) {
  terminating_writer = &writer;
  using SetTerminate = std::terminate_handler (*)(std::terminate_handler);
  void* runtime = dlopen("libstdc++.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (runtime == nullptr) return;
  auto set = reinterpret_cast<SetTerminate>(dlsym(runtime, "_ZSt13set_terminatePFvvE"));
  if (set != nullptr) set(on_terminate);
}

/// Throws, from the library's C++ runtime, an exception that nothing in the child catches, as
/// the library may: what its terminate handler then does is what a test of it sees.
[[noreturn]] void throw_past_the_library() {
  using Throw = void (*)(const char*);
  void* runtime = dlopen("libstdc++.so.6", RTLD_NOW | RTLD_NOLOAD);
  auto length_error =
      runtime ? reinterpret_cast<Throw>(dlsym(runtime, "_ZSt20__throw_length_errorPKc")) : nullptr;
  if (length_error != nullptr) length_error("vector::reserve");
  abort();
}

/// What happens to an attempt: "allowed", or the name of its error.
std::string attempt(bool allowed) { return allowed ? "allowed" : strerrorname_np(errno); }

/// Tries what the confinement denies and ends with a failure whose message says how each went.
[[noreturn]] void probe_confinement(ImportStreamWriter& writer, const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string report = "reading outside: " + attempt(open("/etc/passwd", O_RDONLY) >= 0);
  report +=
      ", writing: " + attempt(open((folder + "written").c_str(), O_WRONLY | O_CREAT, 0644) >= 0);
  report += ", socket: " + attempt(socket(AF_INET, SOCK_STREAM, 0) >= 0);
  pthread_t thread;
  const int error = pthread_create(
      &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
  errno = error;
  report += ", thread: " + attempt(error == 0);
  writer.end(ImportOutcome::kFailed, report);
  _exit(0);
}

/// The misbehaviour that GLAMBER_IMPORT_CHILD_FAULT asks for, if any.
void misbehave(ImportStreamWriter& writer, const std::string& path) {
  const char* fault = std::getenv("GLAMBER_IMPORT_CHILD_FAULT");
  if (fault == nullptr) return;
  const std::string_view what(fault);
  if (what == "probe") probe_confinement(writer, path);
  if (what == "uncaught") throw_past_the_library();
  const float triangle[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1};
  if (what == "segv") raise(SIGSEGV);
  if (what == "abort") abort();
  if (what == "hang") {
    for (;;) pause();
  }
  if (what == "spin") {
    for (;;) asm volatile("" ::: "memory");
  }
  if (what == "memory") {
    struct stat st {};
    stat(path.c_str(), &st);
    // As much as the limit allows in one block: no room for it beside the program.
    const uint64_t bytes = import_limits(static_cast<uint64_t>(st.st_size)).memory_bytes;
    char* block = new char[bytes];
    std::memset(block, 1, bytes);
    writer.end(ImportOutcome::kRead, block[bytes - 1] == 1 ? "" : "?");
    _exit(0);
  }
  if (what == "lie") {
    float wrong[12];
    std::memcpy(wrong, triangle, sizeof wrong);
    wrong[4] = std::nanf("");
    writer.take(wrong);
    writer.end(ImportOutcome::kRead, "");
    _exit(0);
  }
  if (what == "miscount") {
    // One triangle, then an end record that counts two.
    const ImportRecordHeader triangles{kImportStreamVersion,
                                       static_cast<uint32_t>(ImportRecord::kTriangles),
                                       static_cast<uint32_t>(kTriangleBytes)};
    const ImportRecordHeader end{kImportStreamVersion, static_cast<uint32_t>(ImportRecord::kEnd),
                                 static_cast<uint32_t>(sizeof(ImportEndFields))};
    const ImportEndFields fields{2, static_cast<uint32_t>(ImportOutcome::kRead), 0};
    writer.write_raw({reinterpret_cast<const char*>(&triangles), sizeof triangles});
    writer.write_raw({reinterpret_cast<const char*>(triangle), kTriangleBytes});
    writer.write_raw({reinterpret_cast<const char*>(&end), sizeof end});
    writer.write_raw({reinterpret_cast<const char*>(&fields), sizeof fields});
    _exit(0);
  }
  if (what == "cut") {
    const ImportRecordHeader header{kImportStreamVersion,
                                    static_cast<uint32_t>(ImportRecord::kTriangles),
                                    static_cast<uint32_t>(kTriangleBytes)};
    writer.write_raw({reinterpret_cast<const char*>(&header), sizeof header});
    writer.write_raw({reinterpret_cast<const char*>(triangle), kTriangleBytes / 2});
    _exit(0);
  }
}

}  // namespace

bool is_import_child(int argc, char** argv) {
  return argc >= 2 && std::strcmp(argv[1], kImportChildArgument) == 0 &&
         std::getenv(kImportStreamVariable) != nullptr;
}

int run_import_child(int argc, char** argv) {
  const int fd = stream_descriptor();
  if (argc != 4 || fd < 0) return 2;
  const std::string path = argv[2];
  limit_child(path, static_cast<pid_t>(std::atol(argv[3])));
  // Nothing but the stream is inherited on purpose; whatever else came along is closed.
  close_range(static_cast<unsigned>(fd) + 1, ~0u, 0);
  ImportStreamWriter writer(fd);
  try {
    const bool loaded = import_library_available();
    catch_library_terminate(writer);
    if (loaded) confine_import_child(path);
    misbehave(writer, path);
    ImportFileAccess files(path, [&writer](std::string_view name) { writer.refuse(name); });
    read_in_this_process(path, files, writer,
                         [&writer](const std::string& line) { writer.notice(line); });
    writer.end(ImportOutcome::kRead, "");
  } catch (const MeshFileError& error) {
    std::string message = error.what;
    const ImportOutcome outcome = library_outcome(message);
    writer.end(outcome, message);
  } catch (const std::bad_alloc&) {
    writer.end(ImportOutcome::kOutOfMemory, "");
  }
  // The library's teardown is skipped: it has nothing to save, and a damaged scene could
  // crash it after a complete hand-over.
  _exit(0);
}
