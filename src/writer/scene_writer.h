#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct Converter;
class Preview;
class SceneText;

/// Writes the whole scene file `name` (header, textures, the hierarchy as nested composites),
/// runs the preview around it when one is asked for, and prints "Writing file", the progress
/// dots and the summary. With a picture asked for, draws it as the preview's window would show it
/// and, once the scene file is in place, writes it beside it (picture_file_name). Ends the run
/// through `fatal_error` when the scene file or the picture cannot be written.
void write_scene_file(Converter& conv, const std::string& name);

/// The fixed declarations and the texture section: declared textures Tex1.. for fewer than 120
/// colors, else one comment saying that textures are given in-line.
void write_scene_header(const Converter& conv, SceneText& text);

/// Colors at or above this count are written in-line instead of as declared textures.
inline constexpr uint32_t kTextureLimit = 120;

/// True when the scene file can be written while the optimizer still runs: no preview and no
/// picture (whose drawing must follow the file), a second thread among `threads`, and enough triangles to be
/// worth it (four windows of objects).
bool can_write_while_optimizing(const Converter& conv, unsigned threads);

/// Writes the scene file on a second thread while the optimizer runs on this one: the writer
/// follows the optimizer through the list, writing every group that has become final. The
/// console shows exactly what `write_scene_file` shows, in the same order, once the optimizer is
/// done: "Writing file", the dots, any failure, the summary.
class ScenePipeline {
 public:
  /// Starts the writing thread (or, when none can be started, leaves all writing to `finish`).
  ScenePipeline(Converter& conv, const std::string& name);
  ScenePipeline(const ScenePipeline&) = delete;
  ScenePipeline& operator=(const ScenePipeline&) = delete;
  /// Stops and joins the writing thread when `finish` was not reached (a failure while
  /// optimizing); an unfinished file is removed.
  ~ScenePipeline();

  /// What the optimizer publishes: the first list position that it may still change.
  std::atomic<uint32_t>* ready();
  /// After the optimizer and the cost: writes the rest on both threads, closes the file, prints
  /// the dots and the summary. Ends the run through `fatal_error` when the file cannot be written.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
