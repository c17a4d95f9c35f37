/*
 * Turns parsed lines into mesh triangles in steps that can run on slices of a block in parallel,
 * giving equal corners or colors from different slices a single number. A slice collects values
 * missing from the tables, offers them to the block's shared first occurrences, and keeps the slot
 * each one landed in. That slot is the meeting point: the slice whose value came first sees to its
 * number, and the others read it there. A step therefore needs the one before it finished for the
 * whole block, and the caller must set `first_number` and `first_triangle` between counting and
 * writing.
 */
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
  // The slot count doubles from 64 until it covers the worst case of all values distinct: 1000
  // lines with 3 corners each need 3000, which gives 4096.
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
  // Uses the slot where the failed search stopped, so nothing may be inserted in between. The
  // value is appended first because the index records the last one.
  insert_last_vector(news.index, news.values, slot);
  return static_cast<uint32_t>(news.values.size() - 1);
}

/// `gather_news` once the news are empty.
void gather_values(const MeshLookup& lookup, std::vector<ParsedLine>& lines, SliceIntake& slice) {
  // Counted here rather than in `slice`, which the loop's stores might change.
  bool whole = true;
  size_t triangles = 0;
  // The tables are larger than the caches: their slots are fetched some lines ahead, and the
  // entries that they name half as far ahead, once the slots have come in.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size() && holds_proper_triangle(lines[i + kAhead])) {
      ParsedLine& ahead = lines[i + kAhead];
      // The color must be filled in before the prefetch, or the slots fetched would be those of
      // stale values.
      if (ahead.count == 9) ahead.values[9] = ahead.values[10] = ahead.values[11] = 1.0f;
      prefetch_lookup(lookup, ahead.values);
    }
    if (i + kAhead / 2 < lines.size() && holds_proper_triangle(lines[i + kAhead / 2])) {
      prefetch_lookup_entries(lookup, lines[i + kAhead / 2].values);
    }
    ParsedLine& line = lines[i];
    // Gathering goes on after a malformed line; the caller has to check `whole` before using the
    // result.
    if (line.count != 9 && line.count != 12) whole = false;
    if (!holds_proper_triangle(line)) continue;
    float* v = line.values;
    // Repeated here because the first 16 lines of a slice are never reached by the look-ahead
    // above.
    if (line.count == 9) v[9] = v[10] = v[11] = 1.0f;
    KnownIndices& known = line.known;
    look_up_triangle(lookup, v, known);
    for (int k = 0; k < 3; ++k) {
      if (known.vertex[k] != kNotFound) continue;
      // This is a number within the slice's news, not yet a slot of the block's table;
      // `write_triangles` makes that second step through `slots`.
      known.vertex_slot[k] = news_number(slice.corners, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
    }
    if (known.color == kNotFound) known.color_slot = news_number(slice.colors, v[9], v[10], v[11]);
    ++triangles;
  }
  slice.whole = whole;
  slice.triangles = triangles;
}

}  // namespace

void gather_news(const MeshLookup& lookup, std::vector<ParsedLine>& lines, SliceIntake& slice) {
  reset_news(slice.corners, lines.size(), 3);
  reset_news(slice.colors, lines.size(), 1);
  gather_values(lookup, lines, slice);
  for (SliceNews* news : {&slice.corners, &slice.colors}) {
    // Sized now so that `offer_values` can store by index.
    news->slots.resize(news->values.size());
    news->firsts.clear();
    news->firsts.reserve(news->values.size());
    news->earlier.clear();
    news->earlier.reserve(news->values.size());
  }
}

namespace {

/// `BlocksBefore` for one of the tables.
struct NewsBefore {
  const FirstOccurrences* last;
  const FirstOccurrences* second;
  const VectorIndexView* tables;
};

bool offer_values(FirstOccurrences& table, uint32_t part, SliceNews& news) {
  if (news.values.empty()) return true;
  if (!claim_occurrence_room(table, news.values.size())) return false;
  // Offers name a value by part and position, so the pointer is set before the first offer.
  // `news.values` must then stay unchanged for as long as this table is searched.
  table.parts[part] = news.values.data();
  for (size_t i = 0; i < news.values.size(); ++i) {
    news.slots[i] = offer_occurrence(table, part, static_cast<uint32_t>(i));
  }
  return true;
}

void count_first(FirstOccurrences& table, uint32_t part, const NewsBefore& before,
                 SliceNews& news) {
  news.firsts.clear();
  news.earlier.clear();
  for (size_t i = 0; i < news.slots.size(); ++i) {
    const uint32_t slot = news.slots[i];
    // Of the slices holding the same value, one matches the reference and goes on. If slices 0 and
    // 2 share slot 7 and it refers to slice 0, slice 2 skips the value, so `numbers[7]` has a
    // single writer.
    if (first_occurrence(table, slot) != occurrence_reference(part, static_cast<uint32_t>(i))) {
      continue;
    }
    const Vector& v = news.values[i];
    const int64_t last = before.last != nullptr ? find_occurrence(*before.last, v) : -1;
    if (last >= 0) {
      // The block before may still be getting its numbers, so only the slot is noted here;
      // `number_first` reads the number later.
      news.earlier.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(last)});
      continue;
    }
    const int64_t second = before.second != nullptr ? find_occurrence(*before.second, v) : -1;
    if (second >= 0) {
      // That block is fully numbered, so its number can be copied at once.
      table.numbers[slot] = before.second->numbers[static_cast<size_t>(second)];
      continue;
    }
    size_t stop = 0;
    const int64_t found =
        before.tables != nullptr ? find_vector(*before.tables, v.x, v.y, v.z, stop) : int64_t{-1};
    if (found >= 0) {
      table.numbers[slot] = static_cast<uint32_t>(found);
    } else {
      news.firsts.push_back(static_cast<uint32_t>(i));
    }
  }
  news.first_count = static_cast<uint32_t>(news.firsts.size());
}

void number_first(FirstOccurrences& table, const FirstOccurrences* before, const SliceNews& news,
                  std::vector<Vector>& entries, VectorIndex& index) {
  // `earlier` has items only if `count_first` was given a last block, so `before` must be that
  // same block here and may be null otherwise.
  for (const SliceNews::Earlier& e : news.earlier) {
    table.numbers[news.slots[e.value]] = before->numbers[e.slot];
  }
  // Slices fill separate ranges, so they can write `entries` together. With 100 entries in the
  // table and first counts of 5, 0 and 3, the slices start at 100, 105 and 105.
  uint32_t number = news.first_number;
  // The index is larger than the caches: the slots where the values a few ahead begin their
  // probes are fetched early.
  constexpr size_t kAhead = 8;
  const size_t count = news.firsts.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      const Vector& ahead = news.values[news.firsts[i + kAhead]];
      prefetch_vector(index, ahead.x, ahead.y, ahead.z);
    }
    const uint32_t value = news.firsts[i];
    // The entry is written before the insertion, which is handed only the entries and the number
    // and so has to find the value there.
    entries[number] = news.values[value];
    table.numbers[news.slots[value]] = number;
    insert_absent_vector(index, entries.data(), number);
    ++number;
  }
}

}  // namespace

bool offer_news(BlockNews& block, uint32_t part, SliceIntake& slice) {
  // Colors are not offered once corners have failed, so after false the slice's color slots are
  // not set and the block cannot go on to the later steps.
  return offer_values(block.corners, part, slice.corners) &&
         offer_values(block.colors, part, slice.colors);
}

void count_first_news(BlockNews& block, uint32_t part, const BlocksBefore& before,
                      SliceIntake& slice) {
  const auto corners = [](const BlockNews* news) { return news ? &news->corners : nullptr; };
  const auto colors = [](const BlockNews* news) { return news ? &news->colors : nullptr; };
  const NewsBefore corners_before{corners(before.last), corners(before.second),
                                  before.tables ? &before.tables->vertices : nullptr};
  const NewsBefore colors_before{colors(before.last), colors(before.second),
                                 before.tables ? &before.tables->colors : nullptr};
  count_first(block.corners, part, corners_before, slice.corners);
  count_first(block.colors, part, colors_before, slice.colors);
}

void number_first_news(BlockNews& block, const BlockNews* before, const SliceIntake& slice,
                       Mesh& mesh) {
  number_first(block.corners, before != nullptr ? &before->corners : nullptr, slice.corners,
               mesh.vertices.entries, mesh.vertex_hash);
  number_first(block.colors, before != nullptr ? &before->colors : nullptr, slice.colors,
               mesh.palette.entries, mesh.palette.lookup);
}

void write_triangles(const BlockNews& block, const std::vector<ParsedLine>& lines,
                     const SliceIntake& slice, Mesh& mesh) {
  // Slices write side by side without locks, each from its own `first_triangle`, which must leave
  // room for the `triangles` counted in the slices before.
  Triangle* out = mesh.triangles.data() + slice.first_triangle;
  const uint32_t* corner_numbers = block.corners.numbers.data();
  const uint32_t* color_numbers = block.colors.numbers.data();
  const uint32_t* corner_slots = slice.corners.slots.data();
  const uint32_t* color_slots = slice.colors.slots.data();
  for (const ParsedLine& line : lines) {
    // A skipped line does not advance `out`, so the triangles stay contiguous.
    if (line.degenerate) continue;
    const KnownIndices& known = line.known;
    for (int k = 0; k < 3; ++k) {
      // A new corner is resolved in three hops: with `vertex_slot` 2, `corner_slots[2]` 7 and
      // `corner_numbers[7]` 105, the triangle gets vertex 105. The number may have been set by
      // another slice, so the whole block must be numbered first.
      out->vertex[k] = known.vertex[k] != kNotFound
                           ? known.vertex[k]
                           : corner_numbers[corner_slots[known.vertex_slot[k]]];
    }
    out->color =
        known.color != kNotFound ? known.color : color_numbers[color_slots[known.color_slot]];
    ++out;
  }
}
