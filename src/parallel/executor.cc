#include "parallel/executor.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

struct Executor::Batch {
  const std::function<void(size_t)>* task = nullptr;
  size_t count = 0;
  /// The next index to take; taken under the executor's lock by the workers and by the caller.
  size_t next = 0;
  /// Tasks taken and not yet ended, under the executor's lock.
  size_t running = 0;
  /// The lowest index that failed so far and its exception, under the executor's lock.
  size_t failed_index = 0;
  std::exception_ptr failure;
};

Executor::Executor(unsigned threads) : threads_(std::max(1u, threads)) {}

Executor::~Executor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void Executor::keep_off_this_processor(std::thread::native_handle_type thread) {
  const int here = sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE) return;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return;
  // With this processor alone allowed, the thread stays where it may run.
  if (!CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) return;
  CPU_CLR(here, &allowed);
  static_cast<void>(pthread_setaffinity_np(thread, sizeof allowed, &allowed));
}

void Executor::start_workers() {
  workers_started_ = true;
  try {
    workers_.reserve(threads_ - 1);
    while (workers_.size() + 1 < threads_) {
      workers_.emplace_back([this] { serve(); });
      keep_off_this_processor(workers_.back().native_handle());
    }
  } catch (const std::system_error&) {
    // Fewer workers than asked for, perhaps none: the batches run on those there are.
  } catch (const std::bad_alloc&) {
  }
}

void Executor::offer(Batch& batch) {
  if (batch.count == 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!workers_started_ && threads_ > 1) start_workers();
  if (workers_.empty()) return;
  offered_.push_back(&batch);
  lock.unlock();
  if (batch.count == 1) {
    work_ready_.notify_one();
  } else {
    work_ready_.notify_all();
  }
}

void Executor::execute(Batch& batch, size_t index) {
  std::exception_ptr failure;
  try {
    (*batch.task)(index);
  } catch (...) {
    failure = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure && (!batch.failure || index < batch.failed_index)) {
    batch.failure = std::move(failure);
    batch.failed_index = index;
  }
  // This thread's hold on an exception ends under the lock, so that the caller, which raises
  // the batch's failure once it takes the lock, sees it end.
  failure = nullptr;
  // Notified under the lock: the waiter cannot see the batch end, and release it, before.
  if (--batch.running == 0) task_ended_.notify_all();
}

void Executor::finish(Batch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (batch.next < batch.count) {
    const size_t index = batch.next++;
    ++batch.running;
    lock.unlock();
    execute(batch, index);
    lock.lock();
  }
  // Every task is taken: no worker may come to the batch any more.
  auto offered = std::find(offered_.begin(), offered_.end(), &batch);
  if (offered != offered_.end()) offered_.erase(offered);
  task_ended_.wait(lock, [&] { return batch.running == 0; });
  if (batch.failure) std::rethrow_exception(batch.failure);
}

void Executor::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stopping_ || !offered_.empty(); });
    if (offered_.empty()) return;
    Batch& batch = *offered_.front();
    // The caller may have taken the last tasks before withdrawing the batch.
    if (batch.next >= batch.count) {
      offered_.pop_front();
      continue;
    }
    const size_t index = batch.next++;
    ++batch.running;
    if (batch.next >= batch.count) offered_.pop_front();
    lock.unlock();
    execute(batch, index);
    lock.lock();
  }
}

void Executor::run(size_t count, const std::function<void(size_t)>& task) {
  Batch batch;
  batch.task = &task;
  batch.count = count;
  if (count > 1) offer(batch);
  finish(batch);
}

void Executor::for_ranges(size_t size, size_t pieces,
                          const std::function<void(size_t, size_t)>& body) {
  if (size == 0 || pieces == 0) return;
  pieces = std::min(pieces, size);
  run(pieces, [&](size_t i) { body(size * i / pieces, size * (i + 1) / pieces); });
}

BackgroundTask::BackgroundTask(Executor& executor, std::function<void()> task)
    : task_(std::move(task)), executor_(executor), batch_(std::make_unique<Executor::Batch>()) {
  body_ = [this](size_t) { task_(); };
  batch_->task = &body_;
  batch_->count = 1;
  executor_.offer(*batch_);
}

BackgroundTask::~BackgroundTask() {
  if (!batch_) return;
  try {
    wait();
  } catch (...) {
  }
}

void BackgroundTask::wait() {
  if (!batch_) return;
  std::unique_ptr<Executor::Batch> batch = std::move(batch_);
  executor_.finish(*batch);
}
