/*
 * Turns the pieces of a walk into scene text, and writes the declarations that come before them.
 * `format_pieces` goes through the pieces in order and appends to the given `SceneText`, taking
 * vertex texts from the tables and normal texts from a cache in the caller's `FormatScratch`. The
 * header and the object lines must agree on whether textures are declared, so both compare the
 * palette's count with `kTextureLimit`.
 */
#include "writer/object_text.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "preview/preview.h"
#include "smooth/corner_normals.h"
#include "writer/object_line.h"
#include "writer/scene_source.h"

namespace {

// Collects the digits from the lowest up, then copies them in reverse: 120 is gathered as 0, 2, 1.
// The do-while gives zero its one digit, and a 32-bit value has at most ten.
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

/// Writes `label` at `p`; returns the end of the text.
char* put_label(char* p, std::string_view label) {
  std::memcpy(p, label.data(), label.size());
  return p + label.size();
}

void put_fixed(SceneText& text, std::string_view fixed) { text.put(fixed.data(), fixed.size()); }

void put_color_components(SceneText& text, const Vector& color) {
  // Each number takes up to 48 characters at three decimals and the labels 17, 161 in all, within
  // the 200 reserved here.
  char* p = text.reserve(3 * 56 + 32);
  p = format_fixed(put_label(p, kRedLabel), color.x, kColorDecimals);
  p = format_fixed(put_label(p, kGreenLabel), color.y, kColorDecimals);
  p = format_fixed(put_label(p, kBlueLabel), color.z, kColorDecimals);
  text.advance(p);
}

void write_object(const SceneSource& conv, const SceneTables& tables, SceneText& text,
                  uint32_t triangle, Preview* preview, FormatScratch& scratch) {
  const Triangle& t = conv.mesh.triangles[triangle];
  const std::vector<Vector>& v = conv.mesh.vertices.entries;
  if (preview != nullptr && preview->shows_triangles()) {
    Vector corners[3] = {v[t.vertex[0]], v[t.vertex[1]], v[t.vertex[2]]};
    preview->draw_triangle(corners, conv.mesh.palette.entries[t.color]);
  }
  if (conv.settings.smooth_angle > 0.0f) {
    put_fixed(text, kSmoothObjectHead);
    // Made at the first smooth object, so flat scenes never build the cache; `normal_slots` has to
    // be set before that.
    if (!scratch.normals) scratch.normals = std::make_unique<NormalTexts>(scratch.normal_slots);
    for (int k = 0; k < 3; ++k) {
      tables.put(text, t.vertex[k]);
      scratch.normals->put(text, conv.adjacency.sums,
                           corner_sum_index(conv.adjacency, triangle, k));
    }
  } else {
    put_fixed(text, kFlatObjectHead);
    for (int k = 0; k < 3; ++k) tables.put(text, t.vertex[k]);
  }
  // Must stay the exact opposite of the early return in `write_scene_header`, or lines would name
  // textures that were never declared.
  if (conv.mesh.palette.count() < kTextureLimit) {
    put_fixed(text, kDeclaredTextureHead);
    char* p = text.reserve(16);
    // Colors count from 0 and declared names from 1: color 0 is written as Tex1, matching the `i +
    // 1` of the header.
    text.advance(put_unsigned(p, t.color + 1u));
  } else {
    put_fixed(text, kInlineTextureHead);
    put_color_components(text, conv.mesh.palette.entries[t.color]);
  }
  put_fixed(text, kObjectEnd);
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

}  // namespace

void write_scene_header(const SceneSource& conv, SceneText& text) {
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
  if (conv.mesh.palette.count() >= kTextureLimit) {
    text.put("{ Too many textures, textures generated in-line }\n\n");
    return;
  }
  text.put("{ Texture declarations }\n");
  for (uint32_t i = 0; i < conv.mesh.palette.count(); ++i) {
    text.put("DECLARE Tex");
    char* p = text.reserve(16);
    text.advance(put_unsigned(p, i + 1));
    text.put(" = TEXTURE\n    DefTex\n    COLOR ");
    put_color_components(text, conv.mesh.palette.entries[i]);
    text.put("\nEND_TEXTURE\n\n");
  }
}

void format_pieces(const SceneSource& conv, const SceneTables& tables, SceneText& text,
                   const Piece* begin, const Piece* end, Preview* preview, FormatScratch& scratch,
                   uint32_t& objects) {
  const std::vector<uint32_t>& xs = conv.hierarchy.axis_lists[0];
  for (const Piece* piece = begin; piece != end; ++piece) {
    switch (piece->kind) {
      case Piece::kOpen:
        put_level_line(text, "COMPOSITE", piece->level);
        break;
      case Piece::kObjects:
        // The piece's range holds positions in the first axis list, which gives the triangle
        // numbers.
        for (uint32_t p = piece->begin; p < piece->end; ++p) {
          write_object(conv, tables, text, xs[p], preview, scratch);
        }
        // Adds to the caller's count, which is not reset here: a piece from 10 to 14 adds 4.
        objects += piece->end - piece->begin;
        break;
      case Piece::kClose:
        // The bounding shape follows the group's contents and must come before the line that
        // closes the composite.
        write_bounding_shape(conv, text, piece->group, piece->level, preview, scratch.fits);
        put_level_line(text, "END_COMPOSITE", piece->level);
        break;
    }
  }
}
