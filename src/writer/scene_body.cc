/*
 * Formats the scene body on the calling thread and prints its console output. Each turn takes one
 * window of pieces from the walk, formats it into the text and adds the dots for its objects;
 * flushing the text is left to the caller.
 */
#include "writer/scene_body.h"

#include <cstdio>
#include <vector>

#include "preview/preview.h"
#include "writer/scene_source.h"

uint32_t window_objects(const SceneSource& conv) {
  return conv.settings.smooth_angle > 0.0f ? kWindowObjects / 2 : kWindowObjects;
}

void print_dots(std::FILE* console, uint32_t before, uint32_t now) {
  // Dividing the running totals carries remainders across windows: from 250 to 430, d takes 2 and
  // 3, so two dots stand for 300 and 400.
  for (uint32_t d = before / 100; d < now / 100; ++d) std::fputc('.', console);
}

void write_windows(const SceneSource& conv, const SceneTables& tables, PieceWalk& walk,
                   SceneText& text, Preview* preview, uint32_t& objects_written) {
  std::vector<Piece> window;
  FormatScratch scratch;
  for (;;) {
    window.clear();
    walk.next(window, window_objects(conv));
    // The walk must not have to wait here: `next` may also add nothing at a group that is not
    // final, which would end the loop early.
    if (window.empty()) break;
    uint32_t before = objects_written;
    format_pieces(conv, tables, text, window.data(), window.data() + window.size(), preview,
                  scratch, objects_written);
    // The dots take the screen's place when there is none (a picture alone is drawn unseen).
    if (preview == nullptr || !preview->on_screen()) {
      print_dots(conv.console, before, objects_written);
    }
  }
}

void print_summary(const SceneSource& conv) {
  const Group& root = conv.hierarchy.groups[conv.hierarchy.root];
  std::fprintf(conv.console, "\nTriangles = %u, Verticies = %u, Bounding shapes = %u\n",
               root.triangle_count, conv.mesh.vertices.count(),
               conv.hierarchy.bounding_shape_count);
  // Without any triangle both costs are 0 and the index has no value: it is shown as 1.00.
  long double index = conv.cost_after == 0.0f && conv.cost_before == 0.0f
                          ? 1.0L
                          : static_cast<long double>(conv.cost_before) / conv.cost_after;
  std::fprintf(conv.console, "Bounding index = %.2f\n", static_cast<double>(index));
}
