/*
 * Tests the slide motion. applyMotion scales and shifts an existing DrawParams for one spread at
 * time t, using the period from motionPeriod and, for Ken Burns, a per-spread hash that sets the
 * zoom direction and the drift. settings() turns autoPlay off and uses a 1000 × 500 output.
 */
#include <gtest/gtest.h>

#include "render/Motion.h"

namespace vexo {
namespace {

MotionSettings settings(MotionKind kind, float amount) {
  MotionSettings m;
  m.motion = int32_t(kind);
  m.amount = amount;
  m.autoPlay = false;
  m.duration = 0.0f;  // period 10 s
  m.outputW = 1000.0f;
  m.outputH = 500.0f;
  return m;
}

// Starts from default DrawParams, which the still cases below show to be scale 1 and offset 0, so
// the result is the motion alone.
DrawParams moved(const MotionSettings& m, int32_t spread, double t) {
  DrawParams d;
  applyMotion(d, m, spread, t);
  return d;
}

TEST(Motion, KenBurnsHashValues) {
  struct Case { int32_t k; uint32_t h; };
  const Case cases[] = {{0, 1285909221u}, {1, 1534179274u}, {2, 1136996714u}, {3, 776554371u}};
  for (const Case& c : cases) {
    EXPECT_EQ(kenBurnsHash(c.k), c.h) << c.k;
  }
  // The low ten bits and bit 10 of the hash are read separately, and both are pinned here for
  // spread 0.
  EXPECT_EQ(kenBurnsHash(0) & 1023u, 741u);
  EXPECT_EQ(kenBurnsHash(0) & 1024u, 0u);     // zooming out
  EXPECT_NE(kenBurnsHash(1) & 1024u, 0u);     // zooming in
}

TEST(Motion, Period) {
  struct Case { bool autoPlay; float seconds, duration, period; };
  // With autoPlay, the period is seconds plus duration, except that 1 + 0.5 comes out as 4, so
  // short values are raised. Without autoPlay, seconds is ignored and the period is 10 plus
  // duration.
  const Case cases[] = {{true, 5.0f, 0.8f, 5.8f}, {true, 1.0f, 0.5f, 4.0f},
                        {false, 60.0f, 0.8f, 10.8f}, {false, 60.0f, 0.0f, 10.0f},
                        {true, 60.0f, 3.0f, 63.0f}};
  for (const Case& c : cases) {
    MotionSettings m;
    m.autoPlay = c.autoPlay;
    m.seconds = c.seconds;
    m.duration = c.duration;
    EXPECT_FLOAT_EQ(motionPeriod(m), c.period) << c.seconds << " " << c.duration;
  }
}

TEST(Motion, SlowZoomsEaseOutOverThePeriodAndHold) {
  // Amount 0.5: depth 0.09. Period 10 s; at t = 5, q = 0.5 and f = 0.75.
  struct Case { MotionKind kind; double t; float scale; };
  // f = 1 − (1 − q)², with q = t / period capped at 1, fits these cases. At t = 5 the zoom-in
  // scale is 1 + 0.09 × 0.75 = 1.0675 and the zoom-out scale is 1.09 − 0.0675 = 1.0225. From t =
  // 10 on, both hold their end value.
  const Case cases[] = {
      {MotionKind::SlowZoomIn, 0.0, 1.0f},    {MotionKind::SlowZoomIn, 5.0, 1.0675f},
      {MotionKind::SlowZoomIn, 10.0, 1.09f},  {MotionKind::SlowZoomIn, 100.0, 1.09f},
      {MotionKind::SlowZoomOut, 0.0, 1.09f},  {MotionKind::SlowZoomOut, 5.0, 1.0225f},
      {MotionKind::SlowZoomOut, 10.0, 1.0f},  {MotionKind::SlowZoomOut, 100.0, 1.0f},
  };
  for (const Case& c : cases) {
    DrawParams d = moved(settings(c.kind, 0.5f), 7, c.t);
    EXPECT_NEAR(d.scaleX, c.scale, 1e-5f) << int(c.kind) << " t=" << c.t;
    EXPECT_NEAR(d.scaleY, c.scale, 1e-5f) << int(c.kind) << " t=" << c.t;
    EXPECT_FLOAT_EQ(d.offsetX, 0.0f);
    EXPECT_FLOAT_EQ(d.offsetY, 0.0f);
  }
}

TEST(Motion, KenBurnsStartsHalfADriftBackAndEndsHalfADriftOn) {
  // Amount 0.5 on 1000 x 500: drift range 25 x 12.5 px; extra zoom 0.02, depth 0.09.
  struct Case { int32_t k; double t; float scale, dx, dy; };
  // Scale runs between 1.02 and 1.11, that is 1 + 0.02 and 1 + 0.02 + 0.09. The offset moves from
  // one half of the spread's drift to the opposite half as f goes from 0 to 1. So f = 0.5, reached
  // at t = 10 × (1 − √0.5), leaves the picture at 1.065 with no shift.
  const Case cases[] = {
      {0, 0.0, 1.11f, 2.0066f, 6.1689f},      // zooming out: starts large
      {0, 10.0, 1.02f, -2.0066f, -6.1689f},
      {1, 0.0, 1.02f, -11.8435f, 1.9988f},    // zooming in: starts at the base scale
      {1, 10.0, 1.11f, 11.8435f, -1.9988f},
      {1, 20.0, 1.11f, 11.8435f, -1.9988f},   // holds after the period
      {2, 0.0, 1.11f, 7.5905f, -4.9658f},
      {3, 0.0, 1.02f, -9.0467f, 4.3130f},
      {3, 10.0 * (1.0 - 0.70710678), 1.065f, 0.0f, 0.0f},  // f = 0.5: through the centre
  };
  for (const Case& c : cases) {
    DrawParams d = moved(settings(MotionKind::KenBurns, 0.5f), c.k, c.t);
    EXPECT_NEAR(d.scaleX, c.scale, 1e-4f) << c.k << " t=" << c.t;
    EXPECT_NEAR(d.scaleY, c.scale, 1e-4f) << c.k << " t=" << c.t;
    EXPECT_NEAR(d.offsetX, c.dx, 1e-3f) << c.k << " t=" << c.t;
    EXPECT_NEAR(d.offsetY, c.dy, 1e-3f) << c.k << " t=" << c.t;
  }
}

TEST(Motion, NothingMovesWhenOffAtAmountZeroOrWhileScrolling) {
  for (MotionKind kind : {MotionKind::Off, MotionKind::SlowZoomIn, MotionKind::SlowZoomOut,
                          MotionKind::KenBurns}) {
    for (double t : {0.0, 3.0, 30.0}) {
      // Amount 0 leaves every kind still. The inner loop shows that both scroll layouts suppress
      // motion even at full amount.
      DrawParams still = moved(settings(kind, 0.0f), 1, t);
      EXPECT_FLOAT_EQ(still.scaleX, 1.0f);
      EXPECT_FLOAT_EQ(still.offsetX, 0.0f);
      EXPECT_FLOAT_EQ(still.offsetY, 0.0f);
      for (LayoutMode scroll : {LayoutMode::ScrollVertical, LayoutMode::ScrollHorizontal}) {
        MotionSettings m = settings(kind, 1.0f);
        m.layout = scroll;
        DrawParams d = moved(m, 1, t);
        EXPECT_FLOAT_EQ(d.scaleX, 1.0f);
        EXPECT_FLOAT_EQ(d.offsetX, 0.0f);
      }
    }
  }
  DrawParams off = moved(settings(MotionKind::Off, 1.0f), 0, 0.0);
  EXPECT_FLOAT_EQ(off.scaleY, 1.0f);
}

TEST(Motion, CombinesWithAnExistingTransform) {
  DrawParams d;
  d.scaleX = 2.0f;
  d.scaleY = 0.5f;
  d.offsetX = 10.0f;
  applyMotion(d, settings(MotionKind::KenBurns, 0.5f), 0, 0.0);
  // Motion multiplies the existing scales by 1.11 (2 × 1.11 and 0.5 × 1.11) and adds its shift to
  // the existing offset, 10 + 2.0066.
  EXPECT_NEAR(d.scaleX, 2.22f, 1e-4f);
  EXPECT_NEAR(d.scaleY, 0.555f, 1e-4f);
  EXPECT_NEAR(d.offsetX, 12.0066f, 1e-3f);
}

}  // namespace
}  // namespace vexo
