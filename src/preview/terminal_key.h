#pragma once

/// Single-key input from a terminal: while an instance lives, the terminal on `fd` delivers each
/// key at once and shows nothing (no line buffering, no echo); Ctrl-C still interrupts. The
/// previous settings come back when the instance ends, and also when SIGINT or SIGTERM arrives
/// meanwhile (the signal then takes its default course). Keys typed before the instance starts are
/// discarded, so only a key pressed after the prompt counts. Does nothing when `fd` is not a
/// terminal. Only one instance may live at a time.
class TerminalKeyMode {
 public:
  explicit TerminalKeyMode(int fd);
  ~TerminalKeyMode();
  TerminalKeyMode(const TerminalKeyMode&) = delete;
  TerminalKeyMode& operator=(const TerminalKeyMode&) = delete;

  /// True when `fd` is a terminal in single-key mode.
  bool active() const { return active_; }

  /// Waits up to `timeout_ms` for a key and consumes it (with whatever else the same keystroke
  /// sent, such as the rest of an escape sequence); true when a key came. Always false when not
  /// active. The end of input counts as a key, so a closed terminal does not leave a wait hanging.
  bool take_key(int timeout_ms);

 private:
  int fd_;
  bool active_ = false;
};
