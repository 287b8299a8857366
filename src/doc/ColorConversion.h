#pragma once
// Turns decoded pixels into sRGB from the colours their file describes (an embedded ICC
// profile, or H.273 code points), with Little CMS reading the profiles.
//
// Runs on the loader thread right after decoding, before the picture is made upright,
// cached and scaled, so every later step sees sRGB. Pictures without a description, and
// descriptions that amount to sRGB, are left as they are at no cost. A profile that cannot
// be read or used (damaged, not RGB, a singular matrix) is ignored: the picture is shown as
// sRGB, never refused.
//
// RGB matrix/curve profiles (Display P3, Adobe RGB, ProPhoto, the profiles of cameras and
// phones) become three 256-entry tables and one encoding table, applied at a few
// nanoseconds per pixel; other RGB profiles go through a Little CMS transform. Conversions
// are cached per distinct profile (or code-point pair), process-wide: the cache is guarded by
// its own mutex, its conversions are immutable once made and shared with the callers.
#include <cstddef>
#include <cstdint>

#include "doc/PictureColor.h"

namespace vexo {

// Converts `count` RGBA8 pixels (straight alpha, alpha kept) in place to sRGB. False when
// nothing was changed (no description, sRGB already, or an unusable profile).
bool convertToSrgb(const PictureColor& color, uint8_t* rgba, std::size_t count);

// Conversions kept: a show rarely has more than a few distinct profiles.
constexpr std::size_t kColorConversionCacheEntries = 8;

}  // namespace vexo
