#pragma once
// Transition effects between two spreads of a paged layout: progress and easing, the
// direction rule, the DrawParams of the outgoing and incoming spreads for each kind, and the
// blend and pass order the frame follows, all as plain data.
//
// Pure functions; the frame draws what planTransition describes. No GL.
#include <cstdint>

#include "render/Layout.h"
#include "render/Motion.h"

namespace vexo {

// "Transition" option elements.
enum class TransitionKind : int32_t {
  Cut = 0,
  Fade = 1,
  Slide = 2,
  Push = 3,
  Zoom = 4,
  Wipe = 5,
  Flip = 6,
  PageCurl = 7,
  Blur = 8,
};

// Blend setup of the page passes of a transition.
enum class TransitionBlend : int32_t { Over = 0, Add = 1 };

// Which of the two spreads a pass draws.
enum class TransitionSide : int32_t { Outgoing = 0, Incoming = 1 };

// Direction in which content moves, output pixels, y down.
struct TransitionDirection {
  float x = -1.0f;
  float y = 0.0f;
};

// uWipe: edge normal, edge position along it, softness (px).
struct WipeEdge {
  float nx = 0.0f;
  float ny = 0.0f;
  float edge = 0.0f;
  float softness = 0.0f;
};

// Up to two passes, in drawing order.
struct PassOrder {
  int32_t count = 0;
  TransitionSide side[2] = {TransitionSide::Outgoing, TransitionSide::Incoming};

  const TransitionSide* begin() const { return side; }
  const TransitionSide* end() const { return side + count; }
};

struct TransitionInput {
  int32_t kind = 1;           // TransitionKind element
  bool forward = true;        // transitionForward
  int32_t direction = 0;      // "Direction" element: 0 Auto, 1 Left, 2 Right, 3 Up, 4 Down
  float eased = 0.0f;         // e
  float outputW = 0.0f;
  float outputH = 0.0f;
  int32_t outgoingItems = 0;  // items laid out for the spread being left
  int32_t incomingItems = 0;  // items laid out for the spread being entered
  float outgoingW = 0.0f;     // box size of the outgoing item (Page Curl)
  float outgoingH = 0.0f;
};

// Everything one frame of a transition draws.
struct TransitionPlan {
  TransitionKind kind = TransitionKind::Fade;  // as drawn: Page Curl may fall back to Flip
  DrawParams outgoing;
  DrawParams incoming;
  TransitionBlend blend = TransitionBlend::Add;
  bool hasWipe = false;
  WipeEdge wipe;
  PassOrder pages;    // only sides whose weight exceeds 0.001
  PassOrder shadows;  // drawn under the pages, after the blend switches to "under"
};

// p = (now - start) / duration as a float.
float transitionProgress(double now, double start, double duration);
// Cubic ease-in-out of p.
float transitionEase(float progress);

TransitionDirection transitionDirection(int32_t directionOption, bool forward);
WipeEdge wipeEdge(TransitionDirection dir, float outputW, float outputH, float eased);
TransitionBlend transitionBlend(TransitionKind kind);

// Page Curl needs exactly one item on each side; anything else is drawn as Flip.
TransitionKind effectiveTransitionKind(const TransitionInput& in);

// Starting DrawParams: identity plus motion, the outgoing spread at now - fromShownAt (the
// time it has been shown, PlaybackPosition::transitionFromShownAt), the incoming one at
// now - lastChangeTime.
struct TransitionStart {
  DrawParams outgoing;
  DrawParams incoming;
};
TransitionStart transitionStartParams(const MotionSettings& m, int32_t fromSpread,
                                      int32_t toSpread, double now, double fromShownAt,
                                      double lastChangeTime);

// The per-kind DrawParams, blend and pass order, starting from the given DrawParams.
TransitionPlan planTransition(const TransitionInput& in, const TransitionStart& start);

// The DrawParams of one side of a plan.
const DrawParams& paramsOf(const TransitionPlan& p, TransitionSide side);

}  // namespace vexo
