#include "formats/import_sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

/// The ruleset attribute of the newest Landlock versions; older kernels take its first fields.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

/// Every file system right that Landlock version `abi` knows.
uint64_t file_rights(int abi) {
  if (abi >= 5) return (uint64_t{1} << 16) - 1;  // up to IOCTL_DEV
  if (abi >= 3) return (uint64_t{1} << 15) - 1;  // up to TRUNCATE
  if (abi >= 2) return (uint64_t{1} << 14) - 1;  // up to REFER
  return (uint64_t{1} << 13) - 1;                // up to MAKE_SYM
}

bool allow_reading(int ruleset, const char* path, uint64_t rights) {
  const int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights;
  rule.parent_fd = fd;
  const long status = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  close(fd);
  return status == 0;
}

/// Landlock: reading the mesh and its folder, nothing else; no TCP; no signals to or abstract
/// sockets of other processes (as far as the kernel's version reaches). The applied version.
int apply_landlock(const std::string& mesh_path) {
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return 0;
  RulesetAttr attr{file_rights(static_cast<int>(abi)), 0, 0};
  size_t size = sizeof attr.handled_access_fs;
  if (abi >= 4) {
    attr.handled_access_net = 3;  // BIND_TCP, CONNECT_TCP
    size += sizeof attr.handled_access_net;
  }
  if (abi >= 6) {
    attr.scoped = 3;  // ABSTRACT_UNIX_SOCKET, SIGNAL
    size += sizeof attr.scoped;
  }
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return 0;
  const uint64_t read_file = LANDLOCK_ACCESS_FS_READ_FILE;
  const uint64_t read_dir = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
  const size_t slash = mesh_path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : mesh_path.substr(0, slash + 1);
  // The mesh on its own as well: it may be a link to a file elsewhere.
  const bool ruled = allow_reading(ruleset, folder.c_str(), read_dir) &&
                     allow_reading(ruleset, mesh_path.c_str(), read_file);
  const bool applied = ruled && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                       syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return applied ? static_cast<int>(abi) : 0;
}

constexpr uint32_t kDeny = SECCOMP_RET_ERRNO | EPERM;

/// The calls the filter answers with EPERM: sockets, new programs, processes and threads,
/// tracing, namespaces and mounts, and every change of the file system.
constexpr int kRefusedCalls[] = {SYS_socket,
                                 SYS_socketpair,
                                 SYS_connect,
                                 SYS_bind,
                                 SYS_listen,
                                 SYS_accept,
                                 SYS_accept4,
                                 SYS_execve,
                                 SYS_execveat,
                                 SYS_ptrace,
                                 SYS_process_vm_readv,
                                 SYS_process_vm_writev,
                                 SYS_fork,
                                 SYS_vfork,
                                 SYS_clone,
                                 SYS_unshare,
                                 SYS_setns,
                                 SYS_mount,
                                 SYS_bpf,
                                 SYS_perf_event_open,
                                 SYS_io_uring_setup,
                                 SYS_creat,
                                 SYS_unlink,
                                 SYS_unlinkat,
                                 SYS_rename,
                                 SYS_renameat,
                                 SYS_renameat2,
                                 SYS_mkdir,
                                 SYS_mkdirat,
                                 SYS_rmdir,
                                 SYS_link,
                                 SYS_linkat,
                                 SYS_symlink,
                                 SYS_symlinkat,
                                 SYS_mknod,
                                 SYS_mknodat,
                                 SYS_chmod,
                                 SYS_fchmodat,
                                 SYS_chown,
                                 SYS_lchown,
                                 SYS_fchownat,
                                 SYS_truncate,
                                 SYS_utimes,
                                 SYS_utimensat};

void deny(std::vector<sock_filter>& program, int number, uint32_t answer = kDeny) {
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, answer));
}

/// `number` with the open flags in argument `flags_argument`: EPERM when they ask for writing.
/// Leaves the flags loaded: must come last but one, before the final ALLOW.
void deny_writing_open(std::vector<sock_filter>& program, int number, int flags_argument) {
  constexpr uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 4));
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                             static_cast<uint32_t>(offsetof(seccomp_data, args) +
                                                   8 * static_cast<size_t>(flags_argument))));
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kWriting, 0, 1));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, kDeny));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
}

/// The system call filter; every other call is allowed, so that no call the library makes on a
/// good file ends the process. Whether it is in place.
bool apply_filter() {
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kDeny),  // the 32-bit calls of another architecture
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),  // the x32 calls
      BPF_STMT(BPF_RET | BPF_K, kDeny),
  };
  for (int number : kRefusedCalls) deny(program, number);
  // ENOSYS, so that the C library falls back on clone, which is refused above.
  deny(program, SYS_clone3, SECCOMP_RET_ERRNO | ENOSYS);
  deny_writing_open(program, SYS_open, 1);
  deny_writing_open(program, SYS_openat, 2);
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

ImportConfinement confine_import_child(const std::string& mesh_path) {
  ImportConfinement confinement;
  confinement.landlock_abi = apply_landlock(mesh_path);
  confinement.filter = apply_filter();
  return confinement;
}
