#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/bounding_shape.h"
#include "writer/piece_walk.h"
#include "writer/scene_tables.h"
#include "writer/scene_text.h"

struct SceneSource;
class Preview;

/// Colors at or above this count are written in-line instead of as declared textures.
inline constexpr uint32_t kTextureLimit = 120;

/// The text of recently written corner normals, by their index among the smoothing sums. A
/// vertex's sum is written once for each of its triangles, and those lie close together in the
/// file, so most are found here rather than formatted again. One per formatting thread.
class NormalTexts {
 public:
  /// Room for `slots` texts, a power of two.
  explicit NormalTexts(size_t slots) : mask_(slots - 1), slots_(slots + 1) {}

  void put(SceneText& text, const std::vector<Vector>& sums, uint32_t sum) {
    Slot& slot = slots_[sum & mask_];
    if (slot.sum != sum) {
      char vector_text[kVectorTextSize];
      size_t length = static_cast<size_t>(format_vector(vector_text, sums[sum]) - vector_text);
      // Unit and zero normals take at most 26 characters; anything longer is not kept.
      if (length > sizeof slot.text) {
        text.put(vector_text, length);
        return;
      }
      slot.sum = sum;
      slot.length = static_cast<uint8_t>(length);
      std::memcpy(slot.text, vector_text, length);
    }
    text.put_short(slot.text, slot.length);
  }

 private:
  struct Slot {
    uint32_t sum = UINT32_MAX;
    uint8_t length = 0;
    char text[27];
  };
  size_t mask_;
  // One more slot, never used, so that a fixed-size copy from the last slot's text stays inside.
  std::vector<Slot> slots_;
};

/// What one formatting thread reuses from one object and group to the next during one file:
/// the recent normal texts and the room of the ellipsoid fits. Made for each file, so that
/// nothing of one conversion reaches the next.
struct FormatScratch {
  /// Made at the first smooth object, with `normal_slots` slots.
  std::unique_ptr<NormalTexts> normals;
  /// A power of two: some 128 KiB of texts for a thread that formats a window at a time.
  size_t normal_slots = 4096;
  FitScratch fits;
};

/// The fixed declarations and the texture section: declared textures Tex1.. for fewer than
/// kTextureLimit colors, else one comment saying that textures are given in-line.
void write_scene_header(const SceneSource& conv, SceneText& text);

/// Formats pieces [begin, end) of a window, drawing on `preview` (if any) what it shows. Prints
/// no dots; adds the objects written to `objects`.
void format_pieces(const SceneSource& conv, const SceneTables& tables, SceneText& text,
                   const Piece* begin, const Piece* end, Preview* preview, FormatScratch& scratch,
                   uint32_t& objects);
