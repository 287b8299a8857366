/*
 * Drives planTransition through one helper with a fixed 1000 × 500 output and one item on each
 * side, then compares the per-side weights, offsets, scales, flip angles and thumbnail mixes
 * against hand-worked values at eased 0, 0.5 and 1. Further cases cover progress and easing,
 * direction vectors, the wipe edge, page-curl geometry and its fallback to Flip, blend mode and
 * pass order, and how a starting motion scale carries into a Zoom.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/Transitions.h"

namespace vexo {
namespace {

// Flip angles are checked in radians as multiples of a quarter of this.
constexpr float kPi = 3.14159265f;
constexpr float kTol = 1e-4f;
// Offsets in the cases are pixels of this output: a full horizontal travel is 1000, a vertical
// half travel 250.
constexpr float W = 1000.0f;
constexpr float H = 500.0f;

using S = TransitionSide;
using Sides = std::vector<TransitionSide>;

// Copies a PassOrder into a vector so EXPECT_EQ can compare it with a brace list of sides.
Sides sides(const PassOrder& order) { return Sides(order.begin(), order.end()); }

TransitionPlan plan(TransitionKind kind, float e, bool forward, int32_t direction = 0,
                    int32_t outItems = 1, int32_t inItems = 1) {
  TransitionInput in;
  in.kind = int32_t(kind);
  in.forward = forward;
  in.direction = direction;
  in.eased = e;
  in.outputW = W;
  in.outputH = H;
  in.outgoingItems = outItems;
  in.incomingItems = inItems;
  in.outgoingW = 1000.0f;
  in.outgoingH = 500.0f;
  // A default TransitionStart; the cases' scales are therefore the transition's own, while the
  // last test shows a nonzero start multiplying in.
  return planTransition(in, TransitionStart{});
}

// Fields a case checks; the rest must stay at the identity.
struct Expect {
  // Cases brace-initialise these in declaration order, so {1, 1, 0, 0, 1000, 0} means both weights
  // 1, no outgoing offset and the incoming spread 1000 px to the right.
  float outWeight = 1, inWeight = 1;
  float outOffX = 0, outOffY = 0, inOffX = 0, inOffY = 0;
  float outScale = 1, inScale = 1;
  float outFlip = 0, inFlip = 0;
  float outThumb = 0, inThumb = 0;
};

void expectParams(const TransitionPlan& p, const Expect& x) {
  EXPECT_NEAR(p.outgoing.weight, x.outWeight, kTol);
  EXPECT_NEAR(p.incoming.weight, x.inWeight, kTol);
  // Offsets are pixels of up to 1000, so they get a looser tolerance than weights, scales and
  // angles.
  EXPECT_NEAR(p.outgoing.offsetX, x.outOffX, 1e-2f);
  EXPECT_NEAR(p.outgoing.offsetY, x.outOffY, 1e-2f);
  EXPECT_NEAR(p.incoming.offsetX, x.inOffX, 1e-2f);
  EXPECT_NEAR(p.incoming.offsetY, x.inOffY, 1e-2f);
  // One expected scale is checked against both axes, so every case here expects uniform scaling.
  EXPECT_NEAR(p.outgoing.scaleX, x.outScale, kTol);
  EXPECT_NEAR(p.outgoing.scaleY, x.outScale, kTol);
  EXPECT_NEAR(p.incoming.scaleX, x.inScale, kTol);
  EXPECT_NEAR(p.incoming.scaleY, x.inScale, kTol);
  EXPECT_NEAR(p.outgoing.flipAngle, x.outFlip, kTol);
  EXPECT_NEAR(p.incoming.flipAngle, x.inFlip, kTol);
  EXPECT_NEAR(p.outgoing.thumbMix, x.outThumb, kTol);
  EXPECT_NEAR(p.incoming.thumbMix, x.inThumb, kTol);
}

TEST(Transitions, ProgressAndEasing) {
  struct Case { double now; float p, e; };
  // Start 10 s, duration 0.8 s: p = (now − 10) / 0.8, unclamped (9.0 gives −1.25), while the eased
  // value stays within 0..1 and fits 4p³ below the middle, e.g. 4 × 0.25³ = 0.0625, mirrored above
  // it.
  const Case cases[] = {{9.0, -1.25f, 0.0f}, {10.0, 0.0f, 0.0f}, {10.2, 0.25f, 0.0625f},
                        {10.4, 0.5f, 0.5f},  {10.6, 0.75f, 0.9375f}, {10.8, 1.0f, 1.0f},
                        {12.0, 2.5f, 1.0f}};
  for (const Case& c : cases) {
    float p = transitionProgress(c.now, 10.0, 0.8);
    EXPECT_NEAR(p, c.p, 1e-5f) << c.now;
    EXPECT_NEAR(transitionEase(p), c.e, 1e-5f) << c.now;
  }
}

TEST(Transitions, DirectionVector) {
  struct Case { int32_t option; bool forward; float x, y; };
  // Options 7 and −2 lie outside 0..4 and give the same vectors as option 0.
  const Case cases[] = {{0, true, -1, 0}, {0, false, 1, 0}, {1, false, -1, 0}, {2, true, 1, 0},
                        {3, true, 0, -1}, {4, false, 0, 1}, {7, true, -1, 0}, {-2, false, 1, 0}};
  for (const Case& c : cases) {
    TransitionDirection d = transitionDirection(c.option, c.forward);
    EXPECT_EQ(d.x, c.x) << c.option << " " << c.forward;
    EXPECT_EQ(d.y, c.y) << c.option << " " << c.forward;
  }
}

TEST(Transitions, PerKindParamsAtStartMiddleEnd) {
  struct Case { TransitionKind kind; bool forward; int32_t dir; float e; Expect x; };
  // π/4, the angle the Flip cases expect a quarter of the way through.
  const float q = kPi / 4;
  // Slide moves the incoming spread by (1 − e) × 1000 against the direction vector, so at e 0.5 it
  // sits at 500; Push also moves the outgoing one by e × 1000 along it. Zoom scales outgoing by 1
  // + 0.25e and incoming by 0.8 + 0.2e, giving 1.125 and 0.9 at the middle. Flip turns only the
  // outgoing spread in the first half and swaps the weights at 0.5, with the sign reversed
  // backwards.
  const Case cases[] = {
      {TransitionKind::Fade, true, 0, 0.0f, {1, 0}},
      {TransitionKind::Fade, false, 0, 0.5f, {0.5f, 0.5f}},
      {TransitionKind::Fade, true, 0, 1.0f, {0, 1}},
      // Slide, Auto: forward enters from the right, backward from the left.
      {TransitionKind::Slide, true, 0, 0.0f, {1, 1, 0, 0, 1000, 0}},
      {TransitionKind::Slide, true, 0, 0.5f, {1, 1, 0, 0, 500, 0}},
      {TransitionKind::Slide, true, 0, 1.0f, {1, 1, 0, 0, 0, 0}},
      {TransitionKind::Slide, false, 0, 0.0f, {1, 1, 0, 0, -1000, 0}},
      {TransitionKind::Slide, false, 0, 0.5f, {1, 1, 0, 0, -500, 0}},
      {TransitionKind::Slide, true, 3, 0.5f, {1, 1, 0, 0, 0, 250}},  // Up: from the bottom
      // Push: the outgoing spread leaves in the direction of the vector.
      {TransitionKind::Push, true, 0, 0.0f, {1, 1, 0, 0, 1000, 0}},
      {TransitionKind::Push, true, 0, 0.5f, {1, 1, -500, 0, 500, 0}},
      {TransitionKind::Push, true, 0, 1.0f, {1, 1, -1000, 0, 0, 0}},
      {TransitionKind::Push, false, 0, 0.5f, {1, 1, 500, 0, -500, 0}},
      {TransitionKind::Push, false, 4, 0.5f, {1, 1, 0, 250, 0, -250}},  // Down
      // Zoom: the outgoing grows to 1.25, the incoming settles from 0.8.
      {TransitionKind::Zoom, true, 0, 0.0f, {1, 0, 0, 0, 0, 0, 1, 0.8f}},
      {TransitionKind::Zoom, false, 0, 0.5f, {0.5f, 0.5f, 0, 0, 0, 0, 1.125f, 0.9f}},
      {TransitionKind::Zoom, true, 0, 1.0f, {0, 1, 0, 0, 0, 0, 1.25f, 1}},
      // Flip: sigma = +1 when content moves left.
      {TransitionKind::Flip, true, 0, 0.0f, {1, 0}},
      {TransitionKind::Flip, true, 0, 0.25f, {1, 0, 0, 0, 0, 0, 1, 1, q, 0}},
      {TransitionKind::Flip, true, 0, 0.5f, {0, 1, 0, 0, 0, 0, 1, 1, 0, -2 * q}},
      {TransitionKind::Flip, true, 0, 1.0f, {0, 1}},
      {TransitionKind::Flip, false, 0, 0.25f, {1, 0, 0, 0, 0, 0, 1, 1, -q, 0}},
      {TransitionKind::Flip, false, 0, 0.5f, {0, 1, 0, 0, 0, 0, 1, 1, 0, 2 * q}},
      {TransitionKind::Flip, true, 3, 0.25f, {1, 0, 0, 0, 0, 0, 1, 1, -q, 0}},  // Up = Right
      // Blur: thumbnails mixed in near the middle.
      {TransitionKind::Blur, true, 0, 0.0f, {1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}},
      {TransitionKind::Blur, false, 0, 0.5f, {0.5f, 0.5f, 0, 0, 0, 0, 1, 1, 0, 0, 0.8f, 0.8f}},
      {TransitionKind::Blur, true, 0, 1.0f, {0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}},
      // Wipe and Page Curl keep both weights; their own fields are checked below.
      {TransitionKind::Wipe, true, 0, 0.5f, {1, 1}},
      {TransitionKind::PageCurl, true, 0, 0.5f, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " forward " << c.forward
                                    << " dir " << c.dir << " e " << c.e);
    expectParams(plan(c.kind, c.e, c.forward, c.dir), c.x);
  }
}

TEST(Transitions, WipeEdgeRunsFromOneSideToTheOther) {
  // Softness 0.06 x 1000 = 60 px. Projections on n: pixel x for Left, y for Down, and so on.
  struct Case { bool forward; int32_t dir; float e; float nx, ny, edge; };
  // The edge runs from −1060 to +60 along n, so the 60 px soft band starts and ends fully outside
  // the box, and e 0.5 lands at −500. Vertical directions run over the 500 px height (−560 to 60),
  // yet the softness is still 0.06 of the width.
  const Case cases[] = {
      {true, 0, 0.0f, -1, 0, -1060},  // x = 1060: just outside the right edge
      {true, 0, 0.5f, -1, 0, -500},   // x = 500
      {true, 0, 1.0f, -1, 0, 60},     // x = -60: just outside the left edge
      {false, 0, 0.0f, 1, 0, -60},    // x = -60
      {false, 0, 1.0f, 1, 0, 1060},
      {true, 3, 0.0f, 0, -1, -560},   // Up: y = 560, below the bottom
      {true, 3, 1.0f, 0, -1, 60},     // y = -60, above the top
      {true, 4, 0.5f, 0, 1, 250},
  };
  for (const Case& c : cases) {
    TransitionPlan p = plan(TransitionKind::Wipe, c.e, c.forward, c.dir);
    SCOPED_TRACE(testing::Message() << "dir " << c.dir << " forward " << c.forward << " e " << c.e);
    ASSERT_TRUE(p.hasWipe);
    EXPECT_FLOAT_EQ(p.wipe.nx, c.nx);
    EXPECT_FLOAT_EQ(p.wipe.ny, c.ny);
    EXPECT_NEAR(p.wipe.edge, c.edge, 1e-3f);
    EXPECT_FLOAT_EQ(p.wipe.softness, 60.0f);
    // Incoming and outgoing get different nonzero modes; kinds without a wipe leave the mode at 0,
    // as the Fade checks show.
    EXPECT_EQ(p.incoming.wipeMode, 1);
    EXPECT_EQ(p.outgoing.wipeMode, 2);
  }
  EXPECT_FALSE(plan(TransitionKind::Fade, 0.5f, true).hasWipe);
  EXPECT_EQ(plan(TransitionKind::Fade, 0.5f, true).incoming.wipeMode, 0);
}

TEST(Transitions, PageCurlFoldAndSide) {
  // Box 1000 x 500: radius 0.07 x 1000 + 0.05 x 500 = 95; full travel 1472.4389 px.
  struct Case { bool forward; float e; float fold, side; };
  // The fold moves linearly with e, so half the full travel, 736.2194, is reached at 0.5; going
  // backwards only flips curlSide.
  const Case cases[] = {{true, 0.0f, 0.0f, 1}, {true, 0.5f, 736.2194f, 1},
                        {true, 1.0f, 1472.4389f, 1}, {false, 1.0f, 1472.4389f, -1}};
  for (const Case& c : cases) {
    TransitionPlan p = plan(TransitionKind::PageCurl, c.e, c.forward);
    SCOPED_TRACE(testing::Message() << "forward " << c.forward << " e " << c.e);
    EXPECT_EQ(p.kind, TransitionKind::PageCurl);
    EXPECT_TRUE(p.outgoing.curl);
    EXPECT_FALSE(p.incoming.curl);
    EXPECT_NEAR(p.outgoing.curlRadius, 95.0f, 1e-3f);
    EXPECT_NEAR(p.outgoing.foldPosition, c.fold, 1e-2f);
    EXPECT_EQ(p.outgoing.curlSide, c.side);
    // The incoming page is drawn first so the curling outgoing page covers it, and no shadow pass
    // is drawn.
    EXPECT_EQ(sides(p.pages), (Sides{S::Incoming, S::Outgoing}));  // the curl lies on top
    EXPECT_EQ(sides(p.shadows), Sides{});
  }
}

TEST(Transitions, PageCurlFallsBackToFlipUnlessOneItemEachSide) {
  struct Case { int32_t outItems, inItems; TransitionKind kind; };
  // A page curl needs exactly one item on each side; two on either side, or none outgoing, turns
  // the plan into a Flip.
  const Case cases[] = {{1, 1, TransitionKind::PageCurl}, {2, 1, TransitionKind::Flip},
                        {1, 2, TransitionKind::Flip}, {2, 2, TransitionKind::Flip},
                        {0, 1, TransitionKind::Flip}};
  for (const Case& c : cases) {
    TransitionPlan p = plan(TransitionKind::PageCurl, 0.25f, true, 0, c.outItems, c.inItems);
    EXPECT_EQ(p.kind, c.kind) << c.outItems << "/" << c.inItems;
    if (c.kind == TransitionKind::Flip) {
      EXPECT_FALSE(p.outgoing.curl);
      // At e 0.25 the fallback Flip has turned the outgoing spread π/4 and draws only that side,
      // with Over blending.
      EXPECT_NEAR(p.outgoing.flipAngle, kPi / 4, kTol);
      EXPECT_EQ(p.blend, TransitionBlend::Over);
      EXPECT_EQ(sides(p.pages), Sides{S::Outgoing});
    }
  }
}

TEST(Transitions, BlendAndPassOrder) {
  struct Case { TransitionKind kind; float e; TransitionBlend blend; Sides pages, shadows; };
  // pages lists which sides get a page pass and in what order: Fade drops the zero-weight side at
  // e 0 and 1 but keeps both shadows, Slide and Push draw the incoming shadow first, and Flip and
  // Page Curl draw no shadows.
  const Case cases[] = {
      {TransitionKind::Fade, 0.5f, TransitionBlend::Add, {S::Outgoing, S::Incoming},
       {S::Outgoing, S::Incoming}},
      {TransitionKind::Fade, 0.0f, TransitionBlend::Add, {S::Outgoing}, {S::Outgoing, S::Incoming}},
      {TransitionKind::Fade, 1.0f, TransitionBlend::Add, {S::Incoming}, {S::Outgoing, S::Incoming}},
      {TransitionKind::Slide, 0.5f, TransitionBlend::Over, {S::Outgoing, S::Incoming},
       {S::Incoming, S::Outgoing}},
      {TransitionKind::Push, 0.5f, TransitionBlend::Over, {S::Outgoing, S::Incoming},
       {S::Incoming, S::Outgoing}},
      {TransitionKind::Zoom, 1.0f, TransitionBlend::Add, {S::Incoming}, {S::Outgoing, S::Incoming}},
      {TransitionKind::Wipe, 0.5f, TransitionBlend::Add, {S::Outgoing, S::Incoming},
       {S::Outgoing, S::Incoming}},
      {TransitionKind::Flip, 0.5f, TransitionBlend::Over, {S::Incoming}, {}},
      {TransitionKind::PageCurl, 0.5f, TransitionBlend::Over, {S::Incoming, S::Outgoing}, {}},
      {TransitionKind::Blur, 0.5f, TransitionBlend::Add, {S::Outgoing, S::Incoming},
       {S::Outgoing, S::Incoming}},
      {TransitionKind::Cut, 0.5f, TransitionBlend::Over, {S::Incoming}, {S::Incoming}},
  };
  for (const Case& c : cases) {
    TransitionPlan p = plan(c.kind, c.e, true);
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " e " << c.e);
    EXPECT_EQ(p.blend, c.blend);
    EXPECT_EQ(sides(p.pages), c.pages);
    EXPECT_EQ(sides(p.shadows), c.shadows);
  }
}

TEST(Transitions, StartingParamsCarryMotionOfBothSpreads) {
  MotionSettings m;
  m.motion = int32_t(MotionKind::SlowZoomIn);
  m.amount = 1.0f;     // depth 0.18
  m.autoPlay = false;  // period 10 s
  m.duration = 0.0f;
  // Outgoing shown since 97: 3 s, q = 0.3, f = 0.51. Incoming at now - lastChangeTime = 0
  // starts at scale 1.
  TransitionStart s = transitionStartParams(m, 4, 5, 100.0, 97.0, 100.0);
  // Amount 1 gives depth 0.18; 3 s of a 10 s period gives q 0.3, eased to 1 − 0.7² = 0.51, so the
  // scale is 1 + 0.18 × 0.51 = 1.0918.
  EXPECT_NEAR(s.outgoing.scaleX, 1.0918f, 1e-4f);
  EXPECT_NEAR(s.incoming.scaleX, 1.0f, 1e-5f);
  // Zoom multiplies on top of the motion.
  TransitionInput in;
  in.kind = int32_t(TransitionKind::Zoom);
  in.eased = 1.0f;
  in.outputW = W;
  in.outputH = H;
  // At eased 1 the outgoing Zoom factor is 1.25, applied on top of the starting 1.0918.
  TransitionPlan p = planTransition(in, s);
  EXPECT_NEAR(p.outgoing.scaleX, 1.0918f * 1.25f, 1e-4f);
}

}  // namespace
}  // namespace vexo
