#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "writer/fixed_format.h"
#include "writer/scene_text.h"

struct SceneSource;

/// The fixed texts of an object line, one line per triangle, as `format_pieces` writes it:
/// the head, then each corner's vertex text (followed by its normal's when smooth), then the
/// texture, then the end. A declared texture is named by its number from 1; an in-line one gives
/// the color's components.
inline constexpr std::string_view kFlatObjectHead = "\tOBJECT TRIANGLE ";
inline constexpr std::string_view kSmoothObjectHead = "\tOBJECT SMOOTH_TRIANGLE ";
inline constexpr std::string_view kDeclaredTextureHead = "END_TRIANGLE TEXTURE Tex";
inline constexpr std::string_view kInlineTextureHead = "END_TRIANGLE TEXTURE DefTex COLOR ";
inline constexpr std::string_view kObjectEnd = " END_TEXTURE END_OBJECT\n";

/// A color's components, as the texture declarations and the in-line textures write them:
/// "RED %.3f GREEN %.3f BLUE %.3f".
inline constexpr std::string_view kRedLabel = "RED ";
inline constexpr std::string_view kGreenLabel = " GREEN ";
inline constexpr std::string_view kBlueLabel = " BLUE ";
inline constexpr int kColorDecimals = 3;

/// The fewest characters of a color's components: the labels and three numbers of their fewest
/// characters.
inline constexpr size_t kLeastColorTextSize = kRedLabel.size() + kGreenLabel.size() +
                                              kBlueLabel.size() +
                                              3 * least_fixed_size(kColorDecimals);

/// The fewest characters of an object line: every number of its fewest characters, a declared
/// texture's number of one digit.
constexpr size_t least_object_line_size(bool smooth, bool declared_textures) {
  const size_t corners = smooth ? kSmoothObjectHead.size() + 6 * kLeastVectorTextSize
                                : kFlatObjectHead.size() + 3 * kLeastVectorTextSize;
  const size_t texture = declared_textures ? kDeclaredTextureHead.size() + 1
                                           : kInlineTextureHead.size() + kLeastColorTextSize;
  return corners + texture + kObjectEnd.size();
}

/// The fewest bytes the scene can take: its object lines alone, each of
/// `least_object_line_size`. Read from the triangle table and the palette, which stay as they
/// are while the optimizer runs beside the writing (the groups do not).
uint64_t least_scene_size(const SceneSource& conv);
