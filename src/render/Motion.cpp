/*
 * Produces the slow zoom and Ken Burns drift of a spread as a change to its DrawParams at time t,
 * eased over a period taken from the autoplay seconds or 10 s plus the transition duration, at
 * least 4 s.
 */
#include "render/Motion.h"

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Quadratic ease-out over one period; holds at 1 once the period has elapsed.
float motionProgress(const MotionSettings& m, double t) {
  // (2 - q) * q eases out: q = 0.5 gives 0.75, and progress holds at 1 from q = 1 on.
  float q = float(t / double(motionPeriod(m)));
  return q < 1.0f ? (2.0f - q) * q : 1.0f;
}

struct Move {
  float scale = 1.0f;
  float dx = 0.0f;
  float dy = 0.0f;
};

Move kenBurnsMove(const MotionSettings& m, int32_t spread, float f) {
  // The spread's hash fixes its drift angle (low ten bits) and whether it zooms in or out (next
  // bit), so a spread always moves the same way.
  uint32_t h = kenBurnsHash(spread);
  float theta = float(h & 1023u) / 1023.0f * kTwoPi;
  float zoomSense = (h & 1024u) != 0 ? f : 1.0f - f;
  Move move;
  // The drift runs from -0.025 to +0.025 of the output per unit amount across the period; amount
  // 0.5 on 1920 px ends 24 px times cos(theta) right.
  move.dx = std::cos(theta) * 0.05f * m.amount * m.outputW * (f - 0.5f);
  move.dy = std::sin(theta) * 0.05f * m.amount * m.outputH * (f - 0.5f);
  move.scale = 1.0f + 0.04f * m.amount + zoomSense * 0.18f * m.amount;
  return move;
}

Move motionMove(const MotionSettings& m, int32_t spread, float f) {
  float depth = 0.18f * m.amount;
  switch (static_cast<MotionKind>(m.motion)) {
    // Only the scale is set; the offsets stay zero.
    case MotionKind::SlowZoomIn: return Move{1.0f + f * depth};
    case MotionKind::SlowZoomOut: return Move{1.0f + (1.0f - f) * depth};
    case MotionKind::KenBurns: return kenBurnsMove(m, spread, f);
    default: return Move{};
  }
}

}  // namespace

uint32_t kenBurnsHash(int32_t spread) {
  uint32_t h = static_cast<uint32_t>(spread) * 2654435761u + 17u;
  h ^= h >> 16;
  h *= 2146121005u;
  h ^= h >> 15;
  h *= 2221713035u;
  h ^= h >> 16;
  return h;
}

float motionPeriod(const MotionSettings& m) {
  float base = m.autoPlay ? m.seconds : 10.0f;
  // Example: autoplay with 5 s and a 0.8 s transition gives 5.8 s; a short show still eases over 4
  // s.
  return std::max(base + m.duration, 4.0f);
}

void applyMotion(DrawParams& d, const MotionSettings& m, int32_t spread, double t) {
  // Scroll layouts never get motion; otherwise the move composes with any scale and offset already
  // in d.
  if (m.motion == int32_t(MotionKind::Off) || isScrollLayout(m.layout)) return;
  Move move = motionMove(m, spread, motionProgress(m, t));
  d.scaleX *= move.scale;
  d.scaleY *= move.scale;
  d.offsetX += move.dx;
  d.offsetY += move.dy;
}

}  // namespace vexo
