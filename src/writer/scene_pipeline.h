#pragma once

#include <memory>
#include <string>

struct SceneSource;
class Executor;
class ReadyPosition;

/// Writes the scene file as a background task of the executor while the optimizer runs on this
/// thread: the writer follows the optimizer through the list, writing every group that has become
/// final. The console shows exactly what `write_scene_file` shows, in the same order, once the
/// optimizer is done: "Writing file", the dots, any failure, the summary. No preview.
class ScenePipeline {
 public:
  /// Starts the writing task on `executor` (when no thread is free for it, all writing is left
  /// to `finish`). What is left once the optimizer is done is formatted on the threads of
  /// `formatting`, and beside the optimizer too where parallel/thread_plan.h says so; with one
  /// thread, each window on the thread that writes.
  ScenePipeline(const SceneSource& conv, const std::string& name, Executor& executor,
                Executor& formatting);
  ScenePipeline(const ScenePipeline&) = delete;
  ScenePipeline& operator=(const ScenePipeline&) = delete;
  /// Stops the writing task and waits for it when `finish` was not reached (a failure while
  /// optimizing); an unfinished file is removed.
  ~ScenePipeline();

  /// What the optimizer publishes (see hierarchy/ready_position.h).
  ReadyPosition* ready();
  /// After the optimizer and the cost: writes the rest, closes the file, prints
  /// the dots and the summary. Ends the run through `fail_run` when the file cannot be written.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
