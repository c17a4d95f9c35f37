#include "formats/list_shared_intake.h"

#include <vector>

#include "mesh/first_occurrences.h"
#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"
#include "mesh/vector_index.h"

namespace {

/// Empties `news` for a slice of `lines` lines, `per_line` values each at most.
void reset_news(SliceNews& news, size_t lines, size_t per_line) {
  news.values.clear();
  size_t slots = 64;
  while (slots < per_line * lines) slots *= 2;
  reset_vector_index(news.index, slots);
}

/// The number of (x, y, z) among the slice's news, added when new.
uint32_t news_number(SliceNews& news, float x, float y, float z) {
  size_t slot = 0;
  const int64_t seen = find_vector(news.index, news.values, x, y, z, slot);
  if (seen >= 0) return static_cast<uint32_t>(seen);
  news.values.push_back(Vector{x, y, z});
  insert_last_vector(news.index, news.values, slot);
  return static_cast<uint32_t>(news.values.size() - 1);
}

/// `gather_news` once the news are empty.
void gather_values(const MeshLookup& lookup, std::vector<ParsedLine>& lines, SliceIntake& slice) {
  slice.whole = true;
  slice.triangles = 0;
  // The tables are larger than the caches: their slots are fetched some lines ahead, and the
  // entries that they name half as far ahead, once the slots have come in.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size() && holds_proper_triangle(lines[i + kAhead])) {
      ParsedLine& ahead = lines[i + kAhead];
      if (ahead.count == 9) ahead.values[9] = ahead.values[10] = ahead.values[11] = 1.0f;
      prefetch_lookup(lookup, ahead.values);
    }
    if (i + kAhead / 2 < lines.size() && holds_proper_triangle(lines[i + kAhead / 2])) {
      prefetch_lookup_entries(lookup, lines[i + kAhead / 2].values);
    }
    ParsedLine& line = lines[i];
    if (line.count != 9 && line.count != 12) slice.whole = false;
    if (!holds_proper_triangle(line)) continue;
    float* v = line.values;
    if (line.count == 9) v[9] = v[10] = v[11] = 1.0f;
    KnownIndices& known = line.known;
    look_up_triangle(lookup, v, known);
    for (int k = 0; k < 3; ++k) {
      if (known.vertex[k] != kNotFound) continue;
      known.vertex_slot[k] = news_number(slice.corners, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
    }
    if (known.color == kNotFound) known.color_slot = news_number(slice.colors, v[9], v[10], v[11]);
    ++slice.triangles;
  }
}

}  // namespace

void gather_news(const MeshLookup& lookup, std::vector<ParsedLine>& lines, SliceIntake& slice) {
  reset_news(slice.corners, lines.size(), 3);
  reset_news(slice.colors, lines.size(), 1);
  gather_values(lookup, lines, slice);
  slice.corners.slots.resize(slice.corners.values.size());
  slice.colors.slots.resize(slice.colors.values.size());
}

namespace {

bool offer_values(FirstOccurrences& table, uint32_t part, SliceNews& news) {
  if (news.values.empty()) return true;
  if (!claim_occurrence_room(table, news.values.size())) return false;
  table.parts[part] = news.values.data();
  for (size_t i = 0; i < news.values.size(); ++i) {
    news.slots[i] = offer_occurrence(table, part, static_cast<uint32_t>(i));
  }
  return true;
}

uint32_t count_first(const FirstOccurrences& table, uint32_t part, const SliceNews& news) {
  uint32_t count = 0;
  for (size_t i = 0; i < news.slots.size(); ++i) {
    const uint64_t mine = occurrence_reference(part, static_cast<uint32_t>(i));
    count += first_occurrence(table, news.slots[i]) == mine ? 1 : 0;
  }
  return count;
}

void number_first(FirstOccurrences& table, uint32_t part, const SliceNews& news,
                  std::vector<Vector>& entries, VectorIndex& index) {
  uint32_t number = news.first_number;
  // The index is larger than the caches: the slots where the values a few ahead begin their
  // probes are fetched early.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < news.slots.size(); ++i) {
    if (i + kAhead < news.values.size()) {
      const Vector& ahead = news.values[i + kAhead];
      prefetch_vector(index, ahead.x, ahead.y, ahead.z);
    }
    const uint32_t slot = news.slots[i];
    if (first_occurrence(table, slot) != occurrence_reference(part, static_cast<uint32_t>(i))) {
      continue;
    }
    entries[number] = news.values[i];
    table.numbers[slot] = number;
    insert_absent_vector(index, entries.data(), number);
    ++number;
  }
}

}  // namespace

bool offer_news(BlockNews& block, uint32_t part, SliceIntake& slice) {
  return offer_values(block.corners, part, slice.corners) &&
         offer_values(block.colors, part, slice.colors);
}

void count_first_news(const BlockNews& block, uint32_t part, SliceIntake& slice) {
  slice.corners.first_count = count_first(block.corners, part, slice.corners);
  slice.colors.first_count = count_first(block.colors, part, slice.colors);
}

void number_first_news(BlockNews& block, uint32_t part, const SliceIntake& slice, Mesh& mesh) {
  number_first(block.corners, part, slice.corners, mesh.vertices.entries, mesh.vertex_hash);
  number_first(block.colors, part, slice.colors, mesh.palette.entries, mesh.palette.lookup);
}

void write_triangles(const BlockNews& block, const std::vector<ParsedLine>& lines,
                     const SliceIntake& slice, Mesh& mesh) {
  Triangle* out = mesh.triangles.data() + slice.first_triangle;
  const uint32_t* corner_numbers = block.corners.numbers.data();
  const uint32_t* color_numbers = block.colors.numbers.data();
  const uint32_t* corner_slots = slice.corners.slots.data();
  const uint32_t* color_slots = slice.colors.slots.data();
  for (const ParsedLine& line : lines) {
    if (line.degenerate) continue;
    const KnownIndices& known = line.known;
    for (int k = 0; k < 3; ++k) {
      out->vertex[k] = known.vertex[k] != kNotFound
                           ? known.vertex[k]
                           : corner_numbers[corner_slots[known.vertex_slot[k]]];
    }
    out->color =
        known.color != kNotFound ? known.color : color_numbers[color_slots[known.color_slot]];
    ++out;
  }
}
