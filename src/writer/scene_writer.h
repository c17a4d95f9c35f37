#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct Converter;
class Executor;
class ReadyPosition;
class Preview;
class SceneText;

/// Writes the whole scene file `name` (header, textures, the hierarchy as nested composites),
/// runs the preview around it when one is asked for, and prints "Writing file", the progress
/// dots and the summary. With a picture asked for, draws it as the preview's window would show it
/// and, once the scene file is in place, writes it beside it (picture_file_name). Ends the run
/// through `fail_run` when the scene file or the picture cannot be written. With `executor`, each
/// window of objects is formatted in two halves at once (without a preview or a picture only);
/// the same file either way.
void write_scene_file(Converter& conv, const std::string& name, Executor* executor = nullptr);

/// The fixed declarations and the texture section: declared textures Tex1.. for fewer than 120
/// colors, else one comment saying that textures are given in-line.
void write_scene_header(const Converter& conv, SceneText& text);

/// Colors at or above this count are written in-line instead of as declared textures.
inline constexpr uint32_t kTextureLimit = 120;

/// Writes the scene file as a background task of the executor while the optimizer runs on this
/// thread: the writer follows the optimizer through the list, writing every group that has become
/// final. The console shows exactly what `write_scene_file` shows, in the same order, once the
/// optimizer is done: "Writing file", the dots, any failure, the summary. No preview.
class ScenePipeline {
 public:
  /// Starts the writing task (when no thread is free for it, all writing is left to `finish`).
  /// `share_rest`: what is left once the optimizer is done is formatted on two threads.
  ScenePipeline(Converter& conv, const std::string& name, Executor& executor, bool share_rest);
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
