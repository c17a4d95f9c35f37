#pragma once

#include <string>

/// A failure that ends the run. The driver prints `text` on the console exactly as it stands and
/// ends the program with `status`. Everything that the run owns is released by unwinding, which
/// also removes an unfinished scene file.
struct RunFailure {
  std::string text;
  int status = 1;
  /// When not empty, one line (without its line end) that the driver prints on standard error:
  /// the file concerned and the system's reason, which the console text does not give.
  std::string reason;
};

/// Ends the run with "\n<message>\n" on the console and the given status (every caller passes 1).
[[noreturn]] void fatal_error(const char* message, int status = 1);

/// Ends the run with `text` printed as it stands and status 1 (argument and input errors, which
/// carry their own line ends).
[[noreturn]] void fail_run(std::string text);
