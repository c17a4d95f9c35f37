#include "writer/scene_writer.h"

#include <cstdio>
#include <memory>
#include <string>

#include "preview/preview.h"
#include "writer/formatting_ring.h"
#include "writer/object_line.h"
#include "writer/object_text.h"
#include "writer/output_file.h"
#include "writer/picture_file.h"
#include "writer/piece_walk.h"
#include "writer/scene_body.h"
#include "writer/scene_source.h"
#include "writer/scene_tables_shared.h"
#include "writer/scene_text.h"

void write_scene_file(const SceneSource& conv, const std::string& name, Executor& executor) {
  // Without a window (none asked for, or it could not open) and without a picture, nothing is
  // drawn.
  std::unique_ptr<Preview> preview;
  if (conv.settings.draws()) {
    preview = std::make_unique<Preview>(preview_parts(conv.settings.preview),
                                        preview_parts(conv.settings.picture));
    const Group& root = conv.hierarchy.groups[conv.hierarchy.root];
    const bool window_open = preview->begin(root.min_corner, root.max_corner, conv.console);
    if (!window_open && conv.settings.picture == PreviewMode::kNone) preview.reset();
  }
  std::fprintf(conv.console, "\nWriting file %s\n", name.c_str());
  OutputFile out(name);
  out.set_aside(least_scene_size(conv));
  SceneText text(&out);
  uint32_t objects_written = 0;
  write_scene_header(conv, text);
  SceneTables tables;
  build_scene_tables(conv, tables, executor);
  PieceWalk walk(conv, conv.hierarchy.root, 1);
  if (preview == nullptr) {
    write_rest_shared({conv, tables, walk, text, objects_written}, executor);
  } else {
    write_windows(conv, tables, walk, text, preview.get(), objects_written);
  }
  text.flush();
  // Put in place only once the console has taken every line of the run; with a window, before
  // its closing prompt, which the summary follows, so that the file and its picture are there
  // while the window waits for the key.
  const bool window = preview && preview->on_screen();
  if (!window) print_summary(conv);
  out.commit(conv.console);
  if (preview && preview->picture() != nullptr) {
    write_picture_file(picture_file_name(name), *preview->picture(), name);
  }
  if (preview && preview->solid_picture() != nullptr) {
    write_picture_file(picture_file_name(name), *preview->solid_picture(), name);
  }
  if (window) {
    preview->end(conv.console);
    print_summary(conv);
  }
}
