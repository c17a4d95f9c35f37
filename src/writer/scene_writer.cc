#include "writer/scene_writer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "mesh/converter.h"
#include "preview/preview.h"
#include "smooth/corner_normals.h"
#include "writer/bounding_shape.h"
#include "writer/output_file.h"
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

void write_object(const Converter& conv, SceneText& text, uint32_t triangle, Preview* preview,
                  uint32_t& objects_written) {
  const Triangle& t = conv.triangles[triangle];
  const std::vector<Vector>& v = conv.vertices.entries;
  if (preview != nullptr && (conv.preview_mode == 1 || conv.preview_mode == 2)) {
    Vector corners[3] = {v[t.vertex[0]], v[t.vertex[1]], v[t.vertex[2]]};
    preview->draw_triangle(corners, conv.palette.entries[t.color]);
  }
  if (conv.smooth_angle > 0.0f) {
    Vector normals[3];
    corner_normals(conv, triangle, normals);
    text.put("\tOBJECT SMOOTH_TRIANGLE ");
    for (int k = 0; k < 3; ++k) {
      text.put_vector(v[t.vertex[k]]);
      text.put_vector(normals[k]);
    }
  } else {
    text.put("\tOBJECT TRIANGLE ");
    for (int k = 0; k < 3; ++k) text.put_vector(v[t.vertex[k]]);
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
  ++objects_written;
  if (preview == nullptr && objects_written % 100 == 0) std::fputc('.', conv.console);
}

void put_level_line(SceneText& text, const char* head, int level) {
  char line[48];
  int n = std::snprintf(line, sizeof line, "%s { level %d }\n", head, level);
  text.put(line, static_cast<size_t>(n));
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

void write_composite(const Converter& conv, SceneText& text, uint32_t g, int level,
                     Preview* preview, uint32_t& objects_written) {
  struct Step {
    uint32_t group;
    int level;
    bool closing;
  };
  std::vector<Step> steps{{g, level, false}};
  std::vector<uint32_t> children;
  while (!steps.empty()) {
    Step step = steps.back();
    steps.pop_back();
    const Group& group = conv.groups[step.group];
    if (step.closing) {
      write_bounding_shape(conv, text, step.group, step.level, preview);
      put_level_line(text, "END_COMPOSITE", step.level);
      continue;
    }
    put_level_line(text, "COMPOSITE", step.level);
    if (group.has_lists) {
      const std::vector<uint32_t>& xs = conv.axis_lists[0];
      for (uint32_t p = group.begin; p < group.end; ++p) {
        write_object(conv, text, xs[p], preview, objects_written);
      }
      write_bounding_shape(conv, text, step.group, step.level, preview);
      put_level_line(text, "END_COMPOSITE", step.level);
      continue;
    }
    steps.push_back({step.group, step.level, true});
    children.clear();
    for (uint32_t c = group.first_child; c != kNoGroup; c = conv.groups[c].next_sibling) {
      children.push_back(c);
    }
    for (size_t i = children.size(); i-- > 0;) steps.push_back({children[i], step.level + 1, false});
  }
}

void write_scene_file(Converter& conv, const std::string& name) {
  std::unique_ptr<Preview> preview;
  if (conv.preview_mode != 0) {
    preview = std::make_unique<Preview>();
    const Group& root = conv.groups[conv.root];
    if (!preview->begin(root.min_corner, root.max_corner, conv.console)) {
      preview.reset();
      conv.preview_mode = 0;
    }
  }
  std::fprintf(conv.console, "\nWriting file %s\n", name.c_str());
  OutputFile out(name);
  SceneText text(&out);
  uint32_t objects_written = 0;
  write_scene_header(conv, text);
  write_composite(conv, text, conv.root, 1, preview.get(), objects_written);
  text.flush();
  out.commit();
  if (preview) {
    preview->end(conv.console);
    preview.reset();
  }
  const Group& root = conv.groups[conv.root];
  std::fprintf(conv.console, "\nTriangles = %u, Verticies = %u, Bounding shapes = %u\n",
               root.triangle_count, conv.vertices.count(), conv.bounding_shape_count);
  // Without any triangle both costs are 0 and the index has no value: it is shown as 1.00.
  long double index = conv.cost_after == 0.0f && conv.cost_before == 0.0f
                          ? 1.0L
                          : static_cast<long double>(conv.cost_before) / conv.cost_after;
  std::fprintf(conv.console, "Bounding index = %.2f\n", static_cast<double>(index));
}
