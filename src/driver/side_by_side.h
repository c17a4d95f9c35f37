#pragma once

#include <exception>
#include <system_error>
#include <thread>

/// Runs `beside` on a second thread while `here` runs on this one, and returns when both are
/// done. When no thread can be started (too little memory for its stack, a process limit), both
/// run here, one after the other: results never depend on it. An exception from `beside` is
/// raised here after both have finished.
template <typename Beside, typename Here>
void run_side_by_side(Beside&& beside, Here&& here) {
  std::exception_ptr failure;
  auto guarded = [&] {
    try {
      beside();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  bool started = false;
  {
    std::jthread helper;
    try {
      helper = std::jthread(guarded);
      started = true;
    } catch (const std::system_error&) {
    }
    here();
  }
  if (!started) guarded();
  if (failure) std::rethrow_exception(failure);
}
