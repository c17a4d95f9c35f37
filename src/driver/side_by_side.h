#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>

/// Lets `thread`, just started by this thread, run on any allowed processor but the one this
/// thread is on. Left to itself, the system often queues a new thread on its creator's processor,
/// where it waits until the creator blocks or is preempted, milliseconds later (seen in most fresh
/// runs here: the second thread started 1 to 4 ms late, behind the first, against 0.2 ms when
/// kept off). Only a help: nothing changes where this processor is the only one allowed or the
/// affinity cannot be read or set.
void keep_off_this_processor(std::thread::native_handle_type thread);

/// `job` wrapped so that an exception from it is kept in `failure` rather than leaving the thread.
template <typename Job>
auto keeping_failure(Job& job, std::exception_ptr& failure) {
  return [&job, &failure] {
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
  };
}

/// Runs `beside` on a second thread while `here` runs on this one, and returns when both are
/// done. When no thread can be started (too little memory for its stack, a process limit), both
/// run here, one after the other: results never depend on it. An exception from `here` is raised
/// once `beside` has finished; otherwise one from `beside` is raised after both have finished.
template <typename Beside, typename Here>
void run_side_by_side(Beside&& beside, Here&& here) {
  std::exception_ptr failure;
  auto guarded = keeping_failure(beside, failure);
  bool started = false;
  {
    std::jthread helper;
    try {
      helper = std::jthread(guarded);
      started = true;
      keep_off_this_processor(helper.native_handle());
    } catch (const std::system_error&) {
    }
    here();
  }
  if (!started) guarded();
  if (failure) std::rethrow_exception(failure);
}

/// A second thread kept for many short `run` calls, which then cost a wake-up each rather than a
/// thread start. Without a thread (it could not be started), `run` does both parts here.
class HelperThread {
 public:
  HelperThread() {
    try {
      thread_ = std::thread([this] { serve(); });
      keep_off_this_processor(thread_.native_handle());
    } catch (const std::system_error&) {
    }
  }
  ~HelperThread() {
    if (!thread_.joinable()) return;
    state_.store(kQuit, std::memory_order_release);
    state_.notify_one();
    thread_.join();
  }
  bool has_thread() const { return thread_.joinable(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  /// As `run_side_by_side`, on the kept thread.
  template <typename Beside, typename Here>
  void run(Beside&& beside, Here&& here) {
    std::exception_ptr failure;
    auto guarded = keeping_failure(beside, failure);
    if (!thread_.joinable()) {
      here();
      guarded();
    } else {
      job_ = [](void* job) { (*static_cast<decltype(guarded)*>(job))(); };
      job_argument_ = &guarded;
      state_.store(kJob, std::memory_order_release);
      state_.notify_one();
      try {
        here();
      } catch (...) {
        wait_until_idle();
        throw;
      }
      wait_until_idle();
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  enum : uint32_t { kIdle, kJob, kQuit };

  void wait_until_idle() {
    for (uint32_t s = state_.load(std::memory_order_acquire); s != kIdle;
         s = state_.load(std::memory_order_acquire)) {
      state_.wait(s, std::memory_order_acquire);
    }
  }

  void serve() {
    for (;;) {
      uint32_t s = state_.load(std::memory_order_acquire);
      if (s == kIdle) {
        state_.wait(kIdle, std::memory_order_acquire);
        continue;
      }
      if (s == kQuit) return;
      job_(job_argument_);
      state_.store(kIdle, std::memory_order_release);
      state_.notify_one();
    }
  }

  std::atomic<uint32_t> state_{kIdle};
  void (*job_)(void*) = nullptr;
  void* job_argument_ = nullptr;
  std::thread thread_;
};
