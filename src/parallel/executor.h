#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// The threads of one conversion, made once by the driver and passed to every stage that shares
/// its work out. A batch of tasks runs on the calling thread and on up to `threads - 1` workers,
/// which the executor starts on its first batch of more than one task and keeps for the rest of
/// its life, so that later batches cost a wake-up rather than a thread start.
///
/// Tasks are taken in index order: when a task starts, every task of a lower index of the same
/// batch has started too. A task may therefore wait for work of a lower-indexed task (which is
/// running or done), never for a higher-indexed one. A task may itself run a batch: the waiting
/// thread then takes tasks of that batch, so nesting cannot stall.
///
/// One thread: when no worker can be started (a process limit, no memory for a stack) or
/// `threads` is 1, every batch runs on the calling thread, task after task in index order, and a
/// background task runs when it is waited for. Results never depend on the number of threads.
///
/// Failures: when tasks of a batch throw, the batch still runs to its end, and the exception of
/// the lowest-indexed failed task is raised in the caller.
class Executor {
 public:
  /// An executor for at most `threads` threads (0 counts as 1). Starts no worker yet.
  explicit Executor(unsigned threads);
  /// Stops the workers and waits for them; no batch may be running. (Neither copied nor moved:
  /// its lock and its workers stay where they are.)
  ~Executor();

  /// The most threads that a batch may use, the caller's included (at least 1).
  unsigned threads() const { return threads_; }

  /// Runs task(0) .. task(count - 1) and returns when every one has ended.
  void run(size_t count, const std::function<void(size_t)>& task);

  /// A parallel loop: cuts [0, size) into `pieces` ranges of nearly equal size, in order, and
  /// runs body(begin, end) for each as `run` runs tasks (range i is task i). No empty range is
  /// run; with `pieces` 0 or `size` 0 nothing is.
  void for_ranges(size_t size, size_t pieces, const std::function<void(size_t, size_t)>& body);

  /// Keeps `thread`, just started by this thread, off the processor that this thread is on:
  /// left to itself, the system often queues a new thread behind its creator, where it waits
  /// until the creator blocks. Only a help: nothing changes where this processor is the only one
  /// allowed or the affinity cannot be read or set.
  static void keep_off_this_processor(std::thread::native_handle_type thread);

 private:
  friend class BackgroundTask;
  struct Batch;

  /// Makes `batch` available to the workers (starting them on first use).
  void offer(Batch& batch);
  /// Takes tasks of `batch` on this thread until none is left, withdraws it from the workers,
  /// waits for the tasks that they run and raises the batch's failure, if any.
  void finish(Batch& batch);
  /// Runs task `index` of `batch` and records its end.
  void execute(Batch& batch, size_t index);
  void start_workers();
  void serve();

  const unsigned threads_;
  bool workers_started_ = false;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable task_ended_;
  std::deque<Batch*> offered_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

/// One task that runs beside the caller: on a worker when one comes free, else on the caller in
/// `wait`. The task must not wait for work that the caller does after `wait` (it may wait for
/// work that the caller does before).
class BackgroundTask {
 public:
  BackgroundTask(Executor& executor, std::function<void()> task);
  /// Waits for the task (running it here when no worker has taken it); its exception, if any, is
  /// dropped. Call `wait` first to have it raised.
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  /// Returns once the task has ended (running it here when no worker has taken it), raising its
  /// exception. Only the first call waits.
  void wait();

 private:
  std::function<void()> task_;
  std::function<void(size_t)> body_;
  Executor& executor_;
  std::unique_ptr<Executor::Batch> batch_;
};
