#pragma once
// Slow motion of the shown spread: slow zoom in, slow zoom out, or a Ken Burns move whose
// direction depends only on the spread index. Changes the scale and offset of a DrawParams.
//
// Pure functions; the caller reads the parameters into MotionSettings. Paged layouts only:
// in the scroll layouts nothing moves.
#include <cstdint>

#include "playback/Spreads.h"
#include "render/Layout.h"

namespace vexo {

// "Motion" option elements.
enum class MotionKind : int32_t { Off = 0, SlowZoomIn = 1, SlowZoomOut = 2, KenBurns = 3 };

struct MotionSettings {
  int32_t motion = 0;     // MotionKind element
  float amount = 0.5f;    // "Motion Amount", 0..1
  bool autoPlay = false;  // "Auto Play" on
  float seconds = 5.0f;   // "Seconds" (used even with Beats timing)
  float duration = 0.8f;  // "Duration" of transitions
  LayoutMode layout = LayoutMode::Single;
  float outputW = 0.0f;
  float outputH = 0.0f;
};

// 32-bit hash of a spread index (arithmetic modulo 2^32).
uint32_t kenBurnsHash(int32_t spread);

// Seconds the motion takes: max(Seconds + Duration, 4) with Auto Play, else max(10 + Duration, 4).
float motionPeriod(const MotionSettings& m);

// Applies the motion of spread k, t seconds after it was shown, to d (scale and offset).
void applyMotion(DrawParams& d, const MotionSettings& m, int32_t spread, double t);

}  // namespace vexo
