#include "writer/scene_body.h"

#include <cstdio>
#include <vector>

#include "parallel/executor.h"
#include "preview/preview.h"
#include "writer/scene_source.h"

uint32_t window_objects(const SceneSource& conv) {
  return conv.settings.smooth_angle > 0.0f ? kWindowObjects / 2 : kWindowObjects;
}

void print_dots(std::FILE* console, uint32_t before, uint32_t now) {
  for (uint32_t d = before / 100; d < now / 100; ++d) std::fputc('.', console);
}

void write_windows(const SceneSource& conv, SceneTables& tables, PieceWalk& walk, SceneText& text,
                   Preview* preview, uint32_t& objects_written) {
  std::vector<Piece> window;
  FormatScratch scratch;
  for (;;) {
    window.clear();
    walk.next(window, window_objects(conv));
    if (window.empty()) break;
    list_window_corners(conv, tables, window);
    uint32_t before = objects_written;
    format_pieces(conv, tables, text, window.data(), window.data() + window.size(), preview,
                  scratch, objects_written);
    // The dots take the screen's place when there is none (a picture alone is drawn unseen).
    if (preview == nullptr || !preview->on_screen()) {
      print_dots(conv.console, before, objects_written);
    }
  }
}

void write_windows_shared(const SceneSource& conv, SceneTables& tables, PieceWalk& walk,
                          SceneText& text, Executor& executor, uint32_t& objects_written) {
  std::vector<Piece> window;
  SceneText back_text(nullptr, 512 << 10);
  // The scratch of each half kept for all windows: a cold cache of normal texts for every window
  // would cost more than it holds.
  FormatScratch front_scratch;
  FormatScratch back_scratch;
  for (;;) {
    window.clear();
    uint32_t objects = walk.next(window, 2 * window_objects(conv));
    if (window.empty()) break;
    list_window_corners(conv, tables, window);
    // Split the window where half of its objects lie before the cut, cutting a run if need be.
    size_t cut = window.size();
    uint32_t seen = 0;
    for (size_t i = 0; i < window.size(); ++i) {
      if (window[i].kind != Piece::kObjects) continue;
      uint32_t run = window[i].end - window[i].begin;
      if (seen + run >= objects / 2) {
        uint32_t keep = objects / 2 - seen;
        if (keep > 0 && keep < run) {
          Piece rest = window[i];
          rest.begin += keep;
          window[i].end = window[i].begin + keep;
          window.insert(window.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
          cut = i + 1;
        } else {
          cut = keep == 0 ? i : i + 1;
        }
        break;
      }
      seen += run;
    }
    uint32_t before = objects_written;
    uint32_t back_objects = 0;
    executor.run(2, [&](size_t half) {
      if (half == 0) {
        format_pieces(conv, tables, text, window.data(), window.data() + cut, nullptr,
                      front_scratch, objects_written);
      } else {
        format_pieces(conv, tables, back_text, window.data() + cut, window.data() + window.size(),
                      nullptr, back_scratch, back_objects);
      }
    });
    text.append(back_text);
    objects_written += back_objects;
    print_dots(conv.console, before, objects_written);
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

uint64_t least_scene_size(const SceneSource& conv) {
  constexpr uint64_t kVector = 1 + 3 * 6 + 2 + 2;  // "<x y z> "
  constexpr uint64_t kEnd = sizeof "END_TRIANGLE TEXTURE Tex1 END_TEXTURE END_OBJECT\n" - 1;
  constexpr uint64_t kFlat = sizeof "\tOBJECT TRIANGLE " - 1 + 3 * kVector + kEnd;
  constexpr uint64_t kSmooth = sizeof "\tOBJECT SMOOTH_TRIANGLE " - 1 + 6 * kVector + kEnd;
  return static_cast<uint64_t>(conv.mesh.triangles.size()) *
         (conv.settings.smooth_angle > 0.0f ? kSmooth : kFlat);
}
