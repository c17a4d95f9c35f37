#include "writer/scene_pipeline.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "hierarchy/ready_position.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"
#include "writer/formatting_ring.h"
#include "writer/object_line.h"
#include "writer/object_text.h"
#include "writer/output_file.h"
#include "writer/piece_walk.h"
#include "writer/scene_body.h"
#include "writer/scene_source.h"
#include "writer/scene_tables_shared.h"
#include "writer/scene_text.h"
#include "writer/shared_formatting.h"

struct ScenePipeline::State {
  State(const SceneSource& c, const std::string& n, Executor& f)
      : conv(c), name(n), formatting(f), walk(conv, conv.hierarchy.root, 1, &ready) {}

  /// A copy of the caller's view: the walk refers to it.
  SceneSource conv;
  std::string name;
  /// Shares the formatting of what is left once the optimizer is done, and beside it with enough
  /// threads (parallel/thread_plan.h); with one thread, the writing thread alone formats.
  Executor& formatting;
  ReadyPosition ready;
  /// Set when the writing thread is to stop at its next window: the optimizer is done (this
  /// thread takes over) or failed.
  std::atomic<bool> stop_writing{false};
  PieceWalk walk;
  std::optional<OutputFile> out;
  std::optional<SceneText> text;
  /// Made once there is something to write: until then the optimizer's first splits hold their
  /// largest room.
  SceneTables tables;
  bool tables_made = false;
  /// The writing thread's own.
  FormatScratch scratch;
  /// The formatting of batches on the threads of `formatting`, after the optimizer and beside it.
  /// Made when first needed: its room is not taken beside the optimizer where it is not used
  /// there.
  std::optional<SharedFormatting> shared;
  uint32_t objects_written = 0;
  std::exception_ptr failure;
  std::optional<BackgroundTask> writer;

  /// The writing thread: the file, its header and then every window of the hierarchy that is
  /// final, until the optimizer is done and the rest can be shared out.
  /// Opens the file and writes what comes before the hierarchy.
  void start_file() {
    out.emplace(name);
    out->set_aside(least_scene_size(conv));
    text.emplace(&*out);
    write_scene_header(conv, *text);
  }

  void make_tables() {
    if (tables_made) return;
    build_scene_tables(conv, tables, formatting);
    tables_made = true;
  }

  SharedFormatting& shared_formatting() {
    if (!shared) shared.emplace(conv, formatting);
    return *shared;
  }

  void run() {
    // Run only once the optimizer has ended (no thread was free before): `finish` writes it all.
    if (stop_writing.load(std::memory_order_acquire)) return;
    try {
      start_file();
      std::vector<Piece> window;
      const unsigned threads = formatting.threads();
      const uint32_t take = beside_optimizer_take(threads, window_objects(conv));
      while (!walk.done() && !stop_writing.load(std::memory_order_acquire)) {
        const uint32_t seen = ready.load();
        window.clear();
        const uint32_t objects = walk.next(window, take);
        if (window.empty()) {
          ready.wait_beyond(seen);
          continue;
        }
        make_tables();
        if (share_beside_optimizer_take(threads, window_objects(conv), objects)) {
          shared_formatting().format(tables, window, objects, *text, objects_written);
        } else {
          format_pieces(conv, tables, *text, window.data(), window.data() + window.size(), nullptr,
                        scratch, objects_written);
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }

  /// Tells the writing thread that every group is settled and to stop at its next window, and
  /// waits for it.
  void stop() noexcept {
    if (!writer) return;
    stop_writing.store(true, std::memory_order_release);
    ready.publish_all();
    writer.reset();  // `run` keeps its own failure: nothing is raised here
  }
};

ScenePipeline::ScenePipeline(const SceneSource& conv, const std::string& name, Executor& executor,
                             Executor& formatting) {
  state_ = std::make_unique<State>(conv, name, formatting);
  State* s = state_.get();
  s->writer.emplace(executor, [s] { s->run(); });
}

ScenePipeline::~ScenePipeline() {
  if (state_) state_->stop();
}

ReadyPosition* ScenePipeline::ready() { return &state_->ready; }

void ScenePipeline::finish() {
  State& s = *state_;
  s.stop();
  const SceneSource& conv = s.conv;
  std::fprintf(conv.console, "\nWriting file %s\n", s.name.c_str());
  print_dots(conv.console, 0, s.objects_written);
  if (s.failure) std::rethrow_exception(s.failure);
  if (!s.out) s.start_file();  // the writing task never ran
  s.make_tables();
  s.shared.reset();  // its parts' room is not needed any more
  write_rest_shared({conv, s.tables, s.walk, *s.text, s.objects_written}, s.formatting);
  s.text->flush();
  print_summary(conv);
  // Put in place only once the console has taken every line of the run.
  s.out->commit(conv.console);
}
