#include "preview/terminal_key.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace {

// Read by the signal handler, so plain statics: the one terminal in single-key mode and its
// settings from before.
int saved_fd = -1;
struct termios saved_settings;
struct sigaction saved_interrupt;
struct sigaction saved_terminate;

void restore_and_reraise(int signal_number) {
  // tcsetattr, sigaction and raise are async-signal-safe.
  if (saved_fd >= 0) tcsetattr(saved_fd, TCSANOW, &saved_settings);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

}  // namespace

TerminalKeyMode::TerminalKeyMode(int fd) : fd_(fd) {
  if (saved_fd >= 0 || !isatty(fd) || tcgetattr(fd, &saved_settings) != 0) return;

  // The handlers go in before the terminal changes, so no moment is left unguarded.
  saved_fd = fd;
  struct sigaction action = {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &saved_interrupt);
  sigaction(SIGTERM, &action, &saved_terminate);

  struct termios single_key = saved_settings;
  single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  single_key.c_cc[VMIN] = 1;
  single_key.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSAFLUSH, &single_key) != 0) {
    sigaction(SIGINT, &saved_interrupt, nullptr);
    sigaction(SIGTERM, &saved_terminate, nullptr);
    saved_fd = -1;
    return;
  }
  active_ = true;
}

TerminalKeyMode::~TerminalKeyMode() {
  if (!active_) return;
  // TCSAFLUSH drops what the last keystroke left unread, so it does not reach the shell.
  tcsetattr(fd_, TCSAFLUSH, &saved_settings);
  sigaction(SIGINT, &saved_interrupt, nullptr);
  sigaction(SIGTERM, &saved_terminate, nullptr);
  saved_fd = -1;
}

bool TerminalKeyMode::take_key(int timeout_ms) {
  if (!active_) return false;
  struct pollfd ready = {fd_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return false;
  if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
  // One read takes the whole keystroke: a terminal delivers the bytes of one key together.
  char bytes[32];
  if (read(fd_, bytes, sizeof bytes) < 0) return false;
  return true;
}
