#include "mesh/triangle_intake.h"

#include <new>

#include "base/failure.h"
#include "mesh/converter.h"
#include "mesh/vector_index.h"

void add_triangle(Converter& conv, const float v[12]) {
  if (is_degenerate(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8])) return;
  add_proper_triangle(conv, v);
}

void add_proper_triangle(Converter& conv, const float v[12]) {
  if (conv.triangles.size() >= kMaxTriangles) fail_run(message::kTooManyTriangles);
  try {
    conv.triangles.emplace_back();
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForNewTriangles);
  }
  uint32_t number = static_cast<uint32_t>(conv.triangles.size() - 1);
  Triangle& t = conv.triangles.back();
  for (int k = 0; k < 3; ++k) {
    t.vertex[k] =
        find_or_add_vertex(conv.vertices, conv.vertex_hash, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  }
  t.color = find_or_add_color(conv.palette, v[9], v[10], v[11]);
  try {
    conv.side.push_back(0);
    for (auto& list : conv.axis_lists) list.push_back(number);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForTriangles);
  }
  conv.groups[conv.root].end = number + 1;
}

void prefetch_triangle(const Converter& conv, const float v[12]) {
  for (int k = 0; k < 3; ++k) {
    prefetch_vector(conv.vertex_hash, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  }
}
