/*
 * Turns a transition's input and starting draw parameters into the plan for one frame.
 * planTransition settles the kind (Page Curl falls back to Flip), copies the motion-applied
 * starting params, and lets one per-kind helper adjust offsets, weights, scales, flip angles, curl
 * or wipe. It then derives the blend and the page and shadow pass orders from the result.
 * pageOrder has to run after applyKind, since it drops sides that the helper set to zero weight.
 */
#include "render/Transitions.h"

#include <algorithm>
#include <cmath>

#include "playback/Spreads.h"

namespace vexo {

namespace {

constexpr float kPi = 3.14159265f;
// The fold line of the page curl is tilted by 0.14 rad: cos 0.14 and sin 0.14.
constexpr float kFoldCos = 0.990216f;
constexpr float kFoldSin = 0.13954312f;

// The incoming spread starts one full output width or height opposite to dir and reaches its place
// at e = 1. For dir (-1, 0), W 1920 and e 0.25, offsetX grows by 1440. The += keeps the motion
// offset from the start params.
void applySlide(TransitionPlan& p, TransitionDirection dir, float W, float H, float e) {
  p.incoming.offsetX += -dir.x * (1.0f - e) * W;
  p.incoming.offsetY += -dir.y * (1.0f - e) * H;
}

// At e = 0.5 with dir (-1, 0) and W 1920, outgoing is at -960 and incoming at +960, so the two
// spreads stay edge to edge as they move.
void applyPush(TransitionPlan& p, TransitionDirection dir, float W, float H, float e) {
  p.outgoing.offsetX += dir.x * e * W;
  p.outgoing.offsetY += dir.y * e * H;
  applySlide(p, dir, W, H, e);
}

void applyCrossFade(TransitionPlan& p, float e) {
  p.incoming.weight = e;
  p.outgoing.weight = 1.0f - e;
}

// Multiplies the scales, so motion scale is kept: outgoing grows to 1.25x while incoming grows
// from 0.8x to 1x, both cross-fading.
void applyZoom(TransitionPlan& p, float e) {
  p.outgoing.scaleX *= 1.0f + 0.25f * e;
  p.outgoing.scaleY *= 1.0f + 0.25f * e;
  p.incoming.scaleX *= 0.8f + 0.2f * e;
  p.incoming.scaleY *= 0.8f + 0.2f * e;
  applyCrossFade(p, e);
}

void applyWipe(TransitionPlan& p, const TransitionInput& in, TransitionDirection dir) {
  p.hasWipe = true;
  p.wipe = wipeEdge(dir, in.outputW, in.outputH, in.eased);
  p.incoming.wipeMode = 1;
  p.outgoing.wipeMode = 2;
}

// Each half of the transition turns one spread through a quarter turn: outgoing from 0 to ±π/2
// while e < 0.5, then incoming from ∓π/2 back to 0. The hidden spread gets weight 0, so pageOrder
// leaves it out. sigma reverses the turn for rightward content.
void applyFlip(TransitionPlan& p, TransitionDirection dir, float e) {
  float sigma = dir.x < 0.0f ? 1.0f : -1.0f;
  if (e < 0.5f) {
    p.outgoing.flipAngle = sigma * e * kPi;
    p.incoming.weight = 0.0f;
  } else {
    p.incoming.flipAngle = sigma * (e - 1.0f) * kPi;
    p.outgoing.weight = 0.0f;
  }
}

// At e = 1 the fold has travelled the box's extent along the tilted normal plus the curl's length.
// For w 1000 and h 800, r = 110 and the full travel is 990.2 + 111.6 + 132 + 345.6 ≈ 1579.4.
void applyPageCurl(TransitionPlan& p, const TransitionInput& in, TransitionDirection dir) {
  float w = in.outgoingW;
  float h = in.outgoingH;
  float r = 0.07f * w + 0.05f * h;
  p.outgoing.curl = true;
  p.outgoing.curlRadius = r;
  p.outgoing.foldPosition = in.eased * (kFoldCos * w + kFoldSin * h + 1.2f * r + kPi * r);
  p.outgoing.curlSide = dir.x < 0.0f ? 1.0f : -1.0f;
}

// thumbMix moves 1.6 times faster than e and saturates. Outgoing reaches 1 at e = 0.625; incoming
// only falls below 1 after e = 0.375.
void applyBlur(TransitionPlan& p, float e) {
  applyCrossFade(p, e);
  p.outgoing.thumbMix = std::min(1.6f * e, 1.0f);
  p.incoming.thumbMix = std::min(1.6f * (1.0f - e), 1.0f);
}

// The default case also catches any value outside the enum that the cast of in.kind lets through.
void applyKind(TransitionPlan& p, const TransitionInput& in, TransitionDirection dir) {
  float e = in.eased;
  switch (p.kind) {
    case TransitionKind::Fade: applyCrossFade(p, e); break;
    case TransitionKind::Slide: applySlide(p, dir, in.outputW, in.outputH, e); break;
    case TransitionKind::Push: applyPush(p, dir, in.outputW, in.outputH, e); break;
    case TransitionKind::Zoom: applyZoom(p, e); break;
    case TransitionKind::Wipe: applyWipe(p, in, dir); break;
    case TransitionKind::Flip: applyFlip(p, dir, e); break;
    case TransitionKind::PageCurl: applyPageCurl(p, in, dir); break;
    case TransitionKind::Blur: applyBlur(p, e); break;
    default: p.outgoing.weight = 0.0f; break;  // Cut: the incoming spread alone
  }
}

// Page Curl draws incoming first, so the curling outgoing page lies on top; other kinds draw
// outgoing first. A side whose weight is at or below kMinDrawnWeight is skipped, as with a Cut's
// outgoing side.
PassOrder pageOrder(const TransitionPlan& p) {
  bool curlOnTop = p.kind == TransitionKind::PageCurl;
  TransitionSide first = curlOnTop ? TransitionSide::Incoming : TransitionSide::Outgoing;
  TransitionSide second = curlOnTop ? TransitionSide::Outgoing : TransitionSide::Incoming;
  PassOrder order;
  for (TransitionSide side : {first, second}) {
    if (paramsOf(p, side).weight > kMinDrawnWeight) order.side[order.count++] = side;
  }
  return order;
}

// Flip and Page Curl get no shadow passes (count 0); Cut and unknown kinds shadow only the
// incoming spread.
PassOrder shadowOrder(TransitionKind kind) {
  using S = TransitionSide;
  switch (kind) {
    case TransitionKind::Fade:
    case TransitionKind::Zoom:
    case TransitionKind::Wipe:
    case TransitionKind::Blur: return PassOrder{2, {S::Outgoing, S::Incoming}};
    case TransitionKind::Slide:
    case TransitionKind::Push: return PassOrder{2, {S::Incoming, S::Outgoing}};
    case TransitionKind::Flip:
    case TransitionKind::PageCurl: return PassOrder{};
    default: return PassOrder{1, {S::Incoming, S::Incoming}};
  }
}

}  // namespace

const DrawParams& paramsOf(const TransitionPlan& p, TransitionSide side) {
  return side == TransitionSide::Outgoing ? p.outgoing : p.incoming;
}

float transitionProgress(double now, double start, double duration) {
  if (duration <= 0.0) return 1.0f;  // never started that way; avoids a division by zero
  // Not clamped: a time before start or past start + duration gives a value below 0 or above 1.
  return float((now - start) / duration);
}

float transitionEase(float progress) { return easeInOutCubic(progress); }

// Auto and unknown options move content left going forward and right going back.
TransitionDirection transitionDirection(int32_t directionOption, bool forward) {
  switch (directionOption) {
    case 1: return {-1.0f, 0.0f};
    case 2: return {1.0f, 0.0f};
    case 3: return {0.0f, -1.0f};
    case 4: return {0.0f, 1.0f};
    default: return {forward ? -1.0f : 1.0f, 0.0f};
  }
}

// Projects the output's four corners on the unit normal. The edge sweeps from one softness before
// the nearest corner to one past the farthest, so the soft band is off screen at both ends. For
// dir (1, 0) at 1920 x 1080: softness 115.2, edge -115.2 at e = 0 and 2035.2 at e = 1.
WipeEdge wipeEdge(TransitionDirection dir, float outputW, float outputH, float eased) {
  float length = std::hypot(dir.x, dir.y);
  WipeEdge w;
  w.nx = dir.x / length;
  w.ny = dir.y / length;
  const float corners[4] = {0.0f, w.nx * outputW, w.ny * outputH, w.nx * outputW + w.ny * outputH};
  float dmin = *std::min_element(corners, corners + 4);
  float dmax = *std::max_element(corners, corners + 4);
  w.softness = 0.06f * std::max(outputW, outputH);
  w.edge = (dmin - w.softness) + eased * (dmax - dmin + 2.0f * w.softness);
  return w;
}

// Fade, Zoom, Wipe and Blur draw both spreads into the same pixels and add them; the other kinds
// composite over.
TransitionBlend transitionBlend(TransitionKind kind) {
  switch (kind) {
    case TransitionKind::Fade:
    case TransitionKind::Zoom:
    case TransitionKind::Wipe:
    case TransitionKind::Blur: return TransitionBlend::Add;
    default: return TransitionBlend::Over;
  }
}

TransitionKind effectiveTransitionKind(const TransitionInput& in) {
  auto kind = static_cast<TransitionKind>(in.kind);
  bool oneEach = in.outgoingItems == 1 && in.incomingItems == 1;
  return kind == TransitionKind::PageCurl && !oneEach ? TransitionKind::Flip : kind;
}

TransitionStart transitionStartParams(const MotionSettings& m, int32_t fromSpread,
                                      int32_t toSpread, double now, double fromShownAt,
                                      double lastChangeTime) {
  TransitionStart s;
  // The outgoing spread keeps moving as it did before the transition began: its time is the
  // time it has been shown, so its first transition frame continues its last still frame.
  applyMotion(s.outgoing, m, fromSpread, now - fromShownAt);
  // The incoming spread's motion time counts from the last change instead.
  applyMotion(s.incoming, m, toSpread, now - lastChangeTime);
  return s;
}

TransitionPlan planTransition(const TransitionInput& in, const TransitionStart& start) {
  TransitionPlan p;
  p.kind = effectiveTransitionKind(in);
  p.outgoing = start.outgoing;
  p.incoming = start.incoming;
  applyKind(p, in, transitionDirection(in.direction, in.forward));
  p.blend = transitionBlend(p.kind);
  p.pages = pageOrder(p);
  p.shadows = shadowOrder(p.kind);
  return p;
}

}  // namespace vexo
