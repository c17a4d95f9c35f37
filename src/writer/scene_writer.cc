#include "writer/scene_writer.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <string>
#include <algorithm>
#include <atomic>
#include <vector>

#include "driver/side_by_side.h"
#include "mesh/converter.h"
#include "preview/preview.h"
#include "smooth/corner_normals.h"
#include "writer/bounding_shape.h"
#include "writer/output_file.h"
#include "writer/picture_file.h"
#include "writer/scene_text.h"

namespace {

char* put_unsigned(char* p, uint32_t value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

/// What the writer prepares once for the whole file: every vertex's "<%.4f %.4f %.4f> " text
/// (a vertex stands in about six objects), the text of vertex i being
/// chars[offset[i] .. offset[i + 1]), and the corners that the ellipsoid fits read.
struct SceneTables {
  std::vector<uint32_t> offset;
  std::string chars;
  /// Every triangle's corner vertices in x-list order, for the ellipsoid fits (empty with box
  /// bounds).
  std::vector<uint16_t> corners;

  void put(SceneText& text, uint16_t vertex) const {
    text.put_short(chars.data() + offset[vertex], offset[vertex + 1] - offset[vertex]);
  }
};

void build_scene_tables(const Converter& conv, SceneTables& out) {
  const std::vector<Vector>& v = conv.vertices.entries;
  out.offset.resize(v.size() + 1);
  out.chars.clear();
  out.chars.reserve(v.size() * 32);
  char piece[kVectorTextSize];
  for (size_t i = 0; i < v.size(); ++i) {
    out.offset[i] = static_cast<uint32_t>(out.chars.size());
    out.chars.append(piece, static_cast<size_t>(format_vector(piece, v[i]) - piece));
  }
  out.offset[v.size()] = static_cast<uint32_t>(out.chars.size());
  // Room for the fixed-size copies of `put_short` past the last text.
  out.chars.append(SceneText::kShortPiece, '\0');
  if (!conv.box_bounds) out.corners.resize(3 * conv.axis_lists[0].size());
}

void put_color_components(SceneText& text, const Vector& color) {
  char* p = text.reserve(3 * 56 + 32);
  std::memcpy(p, "RED ", 4);
  p = format_fixed(p + 4, color.x, 3);
  std::memcpy(p, " GREEN ", 7);
  p = format_fixed(p + 7, color.y, 3);
  std::memcpy(p, " BLUE ", 6);
  p = format_fixed(p + 6, color.z, 3);
  text.advance(p);
}

/// The text of recently written corner normals, by their index among the smoothing sums. A
/// vertex's sum is written once for each of its triangles, and those lie close together in the
/// file, so most are found here rather than formatted again. One per formatting thread.
class NormalTexts {
 public:
  void put(SceneText& text, const Converter& conv, uint32_t sum) {
    Slot& slot = slots_[sum % kSlots];
    if (slot.sum != sum) {
      char piece[kVectorTextSize];
      size_t length = static_cast<size_t>(format_vector(piece, conv.adjacency.sums[sum]) - piece);
      // Unit and zero normals take at most 26 characters; anything longer is not kept.
      if (length > sizeof slot.text) {
        text.put(piece, length);
        return;
      }
      slot.sum = sum;
      slot.length = static_cast<uint8_t>(length);
      std::memcpy(slot.text, piece, length);
    }
    text.put_short(slot.text, slot.length);
  }

 private:
  static constexpr size_t kSlots = 4096;
  struct Slot {
    uint32_t sum = UINT32_MAX;
    uint8_t length = 0;
    char text[27];
  };
  // One more slot, never used, so that a fixed-size copy from the last slot's text stays inside.
  Slot slots_[kSlots + 1];
};

void put_corner_normal(SceneText& text, const Converter& conv, uint32_t triangle, int k) {
  thread_local std::unique_ptr<NormalTexts> texts;
  if (!texts) texts = std::make_unique<NormalTexts>();
  texts->put(text, conv, corner_sum_index(conv, triangle, k));
}

void write_object(const Converter& conv, const SceneTables& tables, SceneText& text,
                  uint32_t triangle, Preview* preview) {
  const Triangle& t = conv.triangles[triangle];
  const std::vector<Vector>& v = conv.vertices.entries;
  if (preview != nullptr && preview->shows_triangles()) {
    Vector corners[3] = {v[t.vertex[0]], v[t.vertex[1]], v[t.vertex[2]]};
    preview->draw_triangle(corners, conv.palette.entries[t.color]);
  }
  if (conv.smooth_angle > 0.0f) {
    text.put("\tOBJECT SMOOTH_TRIANGLE ");
    for (int k = 0; k < 3; ++k) {
      tables.put(text, t.vertex[k]);
      put_corner_normal(text, conv, triangle, k);
    }
  } else {
    text.put("\tOBJECT TRIANGLE ");
    for (int k = 0; k < 3; ++k) tables.put(text, t.vertex[k]);
  }
  if (conv.palette.count() < kTextureLimit) {
    text.put("END_TRIANGLE TEXTURE Tex");
    char* p = text.reserve(16);
    text.advance(put_unsigned(p, t.color + 1u));
    text.put(" END_TEXTURE END_OBJECT\n");
  } else {
    text.put("END_TRIANGLE TEXTURE DefTex COLOR ");
    put_color_components(text, conv.palette.entries[t.color]);
    text.put(" END_TEXTURE END_OBJECT\n");
  }
}

/// "<head> { level N }\n", as "%s { level %d }\n" prints it.
void put_level_line(SceneText& text, const char* head, int level) {
  text.put(head);
  text.put(" { level ");
  char* p = text.reserve(16);
  p = std::to_chars(p, p + 16, level).ptr;
  text.advance(p);
  text.put(" }\n");
}

/// One step of the scene's body in file order: a composite's opening line, a run of objects of
/// the x list, or a composite's bounding block and closing line.
struct Piece {
  enum Kind : uint8_t { kOpen, kObjects, kClose } kind;
  int level;
  uint32_t first;  // the group (open, close) or the first list position (objects)
  uint32_t last;   // one past the last list position (objects)
};

/// Walks the hierarchy depth first and hands out its pieces in file order, a window at a time, so
/// that the pieces never have to be held all at once. It keeps only where it stands: each group's
/// children are found one after the other through their sibling links.
///
/// With `ready`, the hierarchy may still be growing behind the walk: `ready` holds the start of
/// the leaf the optimizer works on or of one before it (it is published in steps), which never
/// decreases since leaves are taken in list order.
/// A group that starts before it is settled: a leaf is final, and a group with children keeps
/// its child links, its box changing no more once its last child is final. The walk goes no
/// further than that and returns early when it must wait.
class PieceWalk {
 public:
  PieceWalk(const Converter& conv, uint32_t g, int level,
            const std::atomic<uint32_t>* ready = nullptr)
      : conv_(conv), root_(g), ready_(ready) {
    pending_ = Step{Step::kOpen, g, level};
  }

  bool done() const { return finished_; }

  /// Appends pieces to `window` until it holds at least `objects` objects, the walk ends, or it
  /// reaches a group that is not final yet; returns the number of objects added.
  uint32_t next(std::vector<Piece>& window, uint32_t objects) {
    uint32_t added = 0;
    while (added < objects && !finished_) {
      if (run_first_ < run_last_) {
        uint32_t take = std::min(run_last_ - run_first_, objects - added);
        window.push_back({Piece::kObjects, 0, run_first_, run_first_ + take});
        run_first_ += take;
        added += take;
        if (run_first_ == run_last_) close(run_group_, run_level_, window);
        continue;
      }
      const Group& group = conv_.groups[pending_.group];
      if (pending_.kind == Step::kOpen) {
        // A group's start never changes; once the optimizer works beyond it, nothing else of
        // the group that the walk reads changes either.
        if (ready_ != nullptr && !(group.begin < ready_->load(std::memory_order_acquire))) break;
        window.push_back({Piece::kOpen, pending_.level, pending_.group, 0});
        if (!group.has_lists) {
          pending_ = Step{Step::kOpen, group.first_child, pending_.level + 1};
        } else if (group.begin == group.end) {
          close(pending_.group, pending_.level, window);
        } else {
          run_first_ = group.begin;
          run_last_ = group.end;
          run_group_ = pending_.group;
          run_level_ = pending_.level;
        }
        continue;
      }
      // After a closed group: its next sibling, or, after the last one, its parent's close.
      if (pending_.group == root_) {
        finished_ = true;
      } else if (group.next_sibling != kNoGroup) {
        pending_ = Step{Step::kOpen, group.next_sibling, pending_.level};
      } else {
        close(group.parent, pending_.level - 1, window);
      }
    }
    return added;
  }

 private:
  struct Step {
    enum Kind : uint8_t { kOpen, kAfter } kind;
    uint32_t group;
    int level;
  };

  void close(uint32_t g, int level, std::vector<Piece>& window) {
    window.push_back({Piece::kClose, level, g, 0});
    pending_ = Step{Step::kAfter, g, level};
  }

  const Converter& conv_;
  uint32_t root_;
  const std::atomic<uint32_t>* ready_;
  Step pending_{};
  bool finished_ = false;
  uint32_t run_first_ = 0;
  uint32_t run_last_ = 0;
  uint32_t run_group_ = 0;
  int run_level_ = 0;
};

/// Formats pieces [begin, end) of a window. Prints no dots; counts the objects.
void format_pieces(const Converter& conv, const SceneTables& tables, SceneText& text,
                   const Piece* begin, const Piece* end, Preview* preview, uint32_t& objects) {
  const std::vector<uint32_t>& xs = conv.axis_lists[0];
  for (const Piece* piece = begin; piece != end; ++piece) {
    switch (piece->kind) {
      case Piece::kOpen:
        put_level_line(text, "COMPOSITE", piece->level);
        break;
      case Piece::kObjects:
        for (uint32_t p = piece->first; p < piece->last; ++p) {
          write_object(conv, tables, text, xs[p], preview);
        }
        objects += piece->last - piece->first;
        break;
      case Piece::kClose:
        write_bounding_shape(conv, text, piece->first, piece->level, preview,
                             tables.corners.empty() ? nullptr : tables.corners.data());
        put_level_line(text, "END_COMPOSITE", piece->level);
        break;
    }
  }
}

/// Records the corner vertices of a window's objects in `tables.corners` before the window is
/// formatted, so that every fit of the window, on either thread, finds its group's corners: the x
/// list's order is final where the walk has come.
void list_window_corners(const Converter& conv, SceneTables& tables,
                         const std::vector<Piece>& window) {
  if (tables.corners.empty()) return;
  const std::vector<uint32_t>& xs = conv.axis_lists[0];
  for (const Piece& piece : window) {
    if (piece.kind != Piece::kObjects) continue;
    for (uint32_t p = piece.first; p < piece.last; ++p) {
      const Triangle& t = conv.triangles[xs[p]];
      for (int k = 0; k < 3; ++k) tables.corners[3 * static_cast<size_t>(p) + k] = t.vertex[k];
    }
  }
}

/// Prints a dot for every multiple of 100 that the object count passes on its way to `now`.
void print_dots(std::FILE* console, uint32_t before, uint32_t now) {
  for (uint32_t d = before / 100; d < now / 100; ++d) std::fputc('.', console);
}

/// Objects per window: small enough to bound the buffered text, large enough to share out.
constexpr uint32_t kWindowObjects = 4096;

/// Objects per window for this file: smooth objects are about twice as long, so half as many.
uint32_t window_objects(const Converter& conv) {
  return conv.smooth_angle > 0.0f ? kWindowObjects / 2 : kWindowObjects;
}

}  // namespace

void write_scene_header(const Converter& conv, SceneText& text) {
  text.put(
      "DECLARE Ellipsoid = QUADRIC\n"
      "    <1.0 1.0 1.0>\n"
      "    <0.0 0.0 0.0>\n"
      "    <0.0 0.0 0.0>\n"
      "    -1.0\n"
      "END_QUADRIC\n\n"
      "DECLARE DefTex = TEXTURE\n"
      "    AMBIENT 0.3\n"
      "    DIFFUSE 0.7\n"
      "END_TEXTURE\n\n");
  if (conv.palette.count() >= kTextureLimit) {
    text.put("{ Too many textures, textures generated in-line }\n\n");
    return;
  }
  text.put("{ Texture declarations }\n");
  for (uint32_t i = 0; i < conv.palette.count(); ++i) {
    text.put("DECLARE Tex");
    char* p = text.reserve(16);
    text.advance(put_unsigned(p, i + 1));
    text.put(" = TEXTURE\n    DefTex\n    COLOR ");
    put_color_components(text, conv.palette.entries[i]);
    text.put("\nEND_TEXTURE\n\n");
  }
}

namespace {

/// Writes the rest of `walk`, one window after the other on this thread; `objects_written`
/// counts the object lines for the dots.
void write_walk(const Converter& conv, SceneTables& tables, PieceWalk& walk, SceneText& text,
                Preview* preview, uint32_t& objects_written) {
  std::vector<Piece> window;
  for (;;) {
    window.clear();
    walk.next(window, window_objects(conv));
    if (window.empty()) break;
    list_window_corners(conv, tables, window);
    uint32_t before = objects_written;
    format_pieces(conv, tables, text, window.data(), window.data() + window.size(),
                  preview, objects_written);
    // The dots take the screen's place when there is none (a picture alone is drawn unseen).
    if (preview == nullptr || !preview->on_screen()) {
      print_dots(conv.console, before, objects_written);
    }
  }
}

/// Writes group `g` at `level` (1 for the root) and everything below it, depth first, on this
/// thread.
void write_composite(const Converter& conv, SceneTables& tables, SceneText& text, uint32_t g,
                     int level, Preview* preview, uint32_t& objects_written) {
  PieceWalk walk(conv, g, level);
  write_walk(conv, tables, walk, text, preview, objects_written);
}

/// Writes the rest of the walk like `write_composite`, formatting each window's second half on a
/// second thread while the first half is formatted on this one; the halves are written in order,
/// so the file is the same as from one thread.
void write_composite_shared(const Converter& conv, SceneTables& tables, PieceWalk& walk,
                            SceneText& text, uint32_t& objects_written) {
  std::vector<Piece> window;
  SceneText back_text(nullptr, 512 << 10);
  // One helper for all windows: a thread start each, and a cold cache of normal texts each,
  // would cost more than the wake-up.
  HelperThread helper;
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
      uint32_t run = window[i].last - window[i].first;
      if (seen + run >= objects / 2) {
        uint32_t keep = objects / 2 - seen;
        if (keep > 0 && keep < run) {
          Piece rest = window[i];
          rest.first += keep;
          window[i].last = window[i].first + keep;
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
    helper.run(
        [&] {
          format_pieces(conv, tables, back_text, window.data() + cut,
                        window.data() + window.size(), nullptr, back_objects);
        },
        [&] {
          format_pieces(conv, tables, text, window.data(), window.data() + cut, nullptr,
                        objects_written);
        });
    text.append(back_text);
    objects_written += back_objects;
    print_dots(conv.console, before, objects_written);
  }
}

/// The two summary lines.
void print_summary(const Converter& conv) {
  const Group& root = conv.groups[conv.root];
  std::fprintf(conv.console, "\nTriangles = %u, Verticies = %u, Bounding shapes = %u\n",
               root.triangle_count, conv.vertices.count(), conv.bounding_shape_count);
  // Without any triangle both costs are 0 and the index has no value: it is shown as 1.00.
  long double index = conv.cost_after == 0.0f && conv.cost_before == 0.0f
                          ? 1.0L
                          : static_cast<long double>(conv.cost_before) / conv.cost_after;
  std::fprintf(conv.console, "Bounding index = %.2f\n", static_cast<double>(index));
}

/// The fewest bytes the scene can take: its objects' lines alone, each number in them written
/// with at least six characters ("0.0000"), each texture number with one. Read from the triangle
/// table, which stays as it is while the optimizer runs beside the writing (the groups do not).
uint64_t least_scene_size(const Converter& conv) {
  constexpr uint64_t kVector = 1 + 3 * 6 + 2 + 2;  // "<x y z> "
  constexpr uint64_t kEnd = sizeof "END_TRIANGLE TEXTURE Tex1 END_TEXTURE END_OBJECT\n" - 1;
  constexpr uint64_t kFlat = sizeof "\tOBJECT TRIANGLE " - 1 + 3 * kVector + kEnd;
  constexpr uint64_t kSmooth = sizeof "\tOBJECT SMOOTH_TRIANGLE " - 1 + 6 * kVector + kEnd;
  return static_cast<uint64_t>(conv.triangles.size()) *
         (conv.smooth_angle > 0.0f ? kSmooth : kFlat);
}

}  // namespace

void write_scene_file(Converter& conv, const std::string& name) {
  std::unique_ptr<Preview> preview;
  if (conv.preview_mode != 0 || conv.picture_mode != 0) {
    preview = std::make_unique<Preview>(preview_parts(conv.preview_mode),
                                        preview_parts(conv.picture_mode));
    const Group& root = conv.groups[conv.root];
    if (!preview->begin(root.min_corner, root.max_corner, conv.console)) conv.preview_mode = 0;
    if (conv.preview_mode == 0 && conv.picture_mode == 0) preview.reset();
  }
  std::fprintf(conv.console, "\nWriting file %s\n", name.c_str());
  OutputFile out(name);
  out.set_aside(least_scene_size(conv));
  SceneText text(&out);
  uint32_t objects_written = 0;
  write_scene_header(conv, text);
  SceneTables tables;
  build_scene_tables(conv, tables);
  const uint32_t objects_total = conv.groups[conv.root].triangle_count;
  if (preview == nullptr && conv.threads > 1 && objects_total >= 2 * kWindowObjects) {
    PieceWalk walk(conv, conv.root, 1);
    write_composite_shared(conv, tables, walk, text, objects_written);
  } else {
    write_composite(conv, tables, text, conv.root, 1, preview.get(), objects_written);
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
  if (window) {
    preview->end(conv.console);
    print_summary(conv);
  }
}

bool can_write_while_optimizing(const Converter& conv, unsigned threads) {
  return conv.preview_mode == 0 && conv.picture_mode == 0 && threads > 1 &&
         conv.triangles.size() >= 4 * static_cast<size_t>(kWindowObjects);
}

struct ScenePipeline::State {
  State(Converter& c, const std::string& n) : conv(c), name(n), walk(c, c.root, 1, &ready) {}

  Converter& conv;
  std::string name;
  std::atomic<uint32_t> ready{0};
  /// Set when the writing thread is to stop at its next window: the optimizer is done (this
  /// thread takes over) or failed.
  std::atomic<bool> stop_writing{false};
  PieceWalk walk;
  std::optional<OutputFile> out;
  std::optional<SceneText> text;
  SceneTables tables;
  uint32_t objects_written = 0;
  std::exception_ptr failure;
  std::thread writer;

  /// The writing thread: the file, its header and then every window of the hierarchy that is
  /// final, until the optimizer is done and the rest can be shared out.
  /// Opens the file and writes what comes before the hierarchy.
  void start_file() {
    out.emplace(name);
    out->set_aside(least_scene_size(conv));
    text.emplace(&*out);
    write_scene_header(conv, *text);
    build_scene_tables(conv, tables);
  }

  void run() {
    try {
      start_file();
      std::vector<Piece> window;
      while (!walk.done() && !stop_writing.load(std::memory_order_acquire)) {
        const uint32_t seen = ready.load(std::memory_order_acquire);
        window.clear();
        // A quarter window at a time: the optimizer, once done, waits for the one in hand.
        walk.next(window, window_objects(conv) / 4);
        if (window.empty()) {
          ready.wait(seen, std::memory_order_acquire);
          continue;
        }
        list_window_corners(conv, tables, window);
        format_pieces(conv, tables, *text, window.data(), window.data() + window.size(), nullptr,
                      objects_written);
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }

  /// Tells the writing thread that every group is settled and to stop at its next window, and
  /// waits for it.
  void stop() noexcept {
    if (!writer.joinable()) return;
    stop_writing.store(true, std::memory_order_release);
    ready.store(UINT32_MAX, std::memory_order_release);
    ready.notify_all();
    writer.join();
  }
};

ScenePipeline::ScenePipeline(Converter& conv, const std::string& name) {
  // Groups are added while the writer reads the finished ones: room for every group the
  // optimizer can make (each split adds at most two, and there are fewer splits than
  // triangles), so that the array never moves. Only what is used of it is ever touched.
  conv.groups.reserve(2 * conv.triangles.size() + 1);
  state_ = std::make_unique<State>(conv, name);
  try {
    state_->writer = std::thread([s = state_.get()] { s->run(); });
    keep_off_this_processor(state_->writer.native_handle());
  } catch (const std::system_error&) {
    // No second thread: everything is written after the optimizer, as without a pipeline.
  }
}

ScenePipeline::~ScenePipeline() {
  if (state_) state_->stop();
}

std::atomic<uint32_t>* ScenePipeline::ready() { return &state_->ready; }

void ScenePipeline::finish() {
  State& s = *state_;
  s.stop();
  Converter& conv = s.conv;
  std::fprintf(conv.console, "\nWriting file %s\n", s.name.c_str());
  print_dots(conv.console, 0, s.objects_written);
  if (s.failure) std::rethrow_exception(s.failure);
  if (!s.out) s.start_file();  // the writing thread never started
  if (conv.threads > 1) {
    write_composite_shared(conv, s.tables, s.walk, *s.text, s.objects_written);
  } else {
    write_walk(conv, s.tables, s.walk, *s.text, nullptr, s.objects_written);
  }
  s.text->flush();
  print_summary(conv);
  // Put in place only once the console has taken every line of the run.
  s.out->commit(conv.console);
}
