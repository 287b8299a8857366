// Navigation: which pictures are on screen and how the position moves.
#include "playback/Playback.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "util/Text.h"

namespace vexo {

namespace {

// Lets a float position that is a hair short count as the picture it is approaching: 2.99995 plus
// this floors to 3, so picture 3 is shown, not 2.
constexpr double kShownEpsilon = 0.0001;  // a position this close below a picture shows it
// A base this close to a picture steps from that picture: forward from 2.9995 gives floor(3.0005)
// + 1 = 4, so the step skips the nearly reached 3.
constexpr double kStepEpsilon = 0.001;    // a position this close to a picture counts as it
// goToSpread animates only above this Duration and scrollTo glides from it upward; shorter
// Durations jump at once.
constexpr float kCutDuration = 0.02f;  // Duration values are floats: compared as floats
// Any Duration that glides is raised to at least this, so even the shortest glide is seen as
// motion.
constexpr double kMinGlide = 0.15;        // a glide lasts at least this long
// publishPosition writes the slider only when it is off by more than this, so an unchanged
// position does not store a value into the host every frame.
constexpr float kSlideTolerance = 0.000001f;

bool isOn(float value) { return value > 0.5f; }
// Rounds the Transition element to its index; kind 0 is taken as a cut by goToSpread and scrollTo.
int32_t transitionKindOf(const PlaybackParams& params) {
  return static_cast<int32_t>(params.transition + 0.5f);
}
// Index of the picture a scroll position shows, with the shown epsilon applied; negative or past
// the end when the position is, so callers clamp it.
int32_t shownPicture(double scrollPosition) {
  return static_cast<int32_t>(std::floor(scrollPosition + kShownEpsilon));
}

}  // namespace

Playback::Playback(std::shared_ptr<Channel> channel, PlaybackHost& host, bool slidesMode)
    : channel_(std::move(channel)), host_(host), slidesMode_(slidesMode) {}

// The three spread helpers pass the current layout mode and page count to the free functions of
// the same names.
int32_t Playback::spreadCount() const {
  return vexo::spreadCount(position_.layoutMode, document_.pageCount);
}

int32_t Playback::spreadOfPage(int32_t page) const {
  return vexo::spreadOfPage(position_.layoutMode, document_.pageCount, page);
}

SpreadPages Playback::pagesOfSpread(int32_t spread) const {
  return vexo::pagesOfSpread(position_.layoutMode, document_.pageCount, spread);
}

// The text counts from 1. In scroll mode 4.5 of 10 pictures gives "5 / 10"; a two-page spread of
// pages 2 and 3 gives "3-4 / 10".
std::string Playback::positionText() const {
  const int32_t n = document_.pageCount;
  // While a document opens (a big folder lists for a second or more) nothing is known yet:
  // say so, as the status card does, rather than that there is nothing.
  if (n <= 0 && document_.loading) return "Loading...";
  if (n <= 0) return slidesMode_ ? "No images" : "No PDF";
  char text[64];
  if (isScroll()) {
    int32_t i = std::min(shownPicture(position_.scrollPosition), n - 1);
    formatText(text, sizeof text, "%d / %d", i < 0 ? 1 : i + 1, n);
    return text;
  }
  SpreadPages pages = pagesOfSpread(position_.currentSpread);
  if (pages.count == 2) {
    formatText(text, sizeof text, "%d-%d / %d", pages.page[0] + 1, pages.page[1] + 1, n);
  } else {
    formatText(text, sizeof text, "%d / %d", pages.page[0] + 1, n);
  }
  return text;
}

// The slider value is the shown picture or spread divided by the last index: spread 2 of 5 gives
// 0.5, picture 4 of 9 gives 0.5; with a single spread or picture it stays 0.
void Playback::publishPosition(const PlaybackParams& params) {
  if (!params.slideRegistered) return;
  const int32_t n = document_.pageCount;
  float value = 0.0f;
  if (isScroll()) {
    if (n >= 2) {
      double v = static_cast<double>(shownPicture(position_.scrollPosition)) / (n - 1);
      value = static_cast<float>(std::clamp(v, 0.0, 1.0));
    }
  } else {
    const int32_t spreads = spreadCount();
    if (spreads >= 2) value = static_cast<float>(position_.currentSpread) / (spreads - 1);
  }
  std::string name = slidesMode_ ? "Slide " : "Page ";
  if (n > 0) {
    name += positionText();
  } else if (document_.loading) {
    name += "(loading)";
  } else {
    name += slidesMode_ ? "(no images)" : "(no PDF)";
  }
  if (std::fabs(host_.slideValue() - value) > kSlideTolerance) host_.storeSlideValue(value);
  // The display name is sent only on a change, remembered in lastSlideName.
  if (name != position_.lastSlideName) {
    position_.lastSlideName = name;
    host_.setSlideDisplayName(name);
  }
}

// Clamps the target, records where a transition runs from and to, then holds the screen on the
// spread being left until the target's pages are ready or kHoldSeconds pass.
void Playback::goToSpread(const PlaybackParams& params, int32_t target, bool forward,
                          double now) {
  const int32_t spreads = spreadCount();
  if (spreads < 1) return;
  target = std::clamp(target, 0, spreads - 1);
  if (target == position_.currentSpread) return;
  // The spread on screen has been shown since lastChangeTime: a transition away from it
  // continues its motion from there.
  position_.transitionFromShownAt = position_.lastChangeTime;

  const int32_t kind = transitionKindOf(params);
  // While a change waits for its pages, the screen still shows the spread it left: a new
  // navigation retargets the wait and later changes from that spread.
  const int32_t from = position_.holdActive ? position_.holdFrom : position_.currentSpread;
  position_.transitionKind = kind;
  position_.transitionForward = forward;
  position_.transitionFrom = from;
  position_.transitionTo = target;
  position_.transitionDuration = params.duration;
  position_.transitionActive = false;
  position_.currentSpread = target;
  autoPlay_.autoElapsed = 0.0;
  // A pending hold whose target returns to its own from-spread is dropped without a transition; a
  // hold from an old document always goes on, since that spread belongs to another page list.
  if (position_.holdActive && !position_.holdFromOldDocument && target == from) {
    // Back to the spread on screen: nothing changes there.
    position_.holdActive = false;
  } else {
    position_.holdActive = true;
    position_.holdFrom = from;
    position_.holdSince = now;
    // Animates only within one document, with a non-cut kind and a Duration above the cut
    // threshold.
    position_.holdAnimates =
        !position_.holdFromOldDocument && kind != 0 && params.duration > kCutDuration;
    releaseHold(now);  // at once when the pages are there already
  }
  publishPosition(params);
}

// Without a pageReady_ callback every spread counts as ready, so holds release on the first check.
bool Playback::spreadReady(int32_t spread) const {
  if (!pageReady_) return true;
  const SpreadPages pages = pagesOfSpread(spread);
  for (int32_t i = 0; i < pages.count; ++i) {
    if (!pageReady_(pages.page[i])) return false;
  }
  return true;
}

void Playback::releaseHold(double now) {
  if (!position_.holdActive) return;
  // Ends the hold once the spread is ready or kHoldSeconds have passed, whichever comes first.
  if (now - position_.holdSince < kHoldSeconds && !spreadReady(position_.currentSpread)) return;
  position_.holdActive = false;
  position_.holdFromOldDocument = false;
  // The transition and the shown time both start now, when the spread appears, and auto play
  // counts its interval from here.
  position_.transitionActive = position_.holdAnimates;
  position_.transitionStart = now;
  position_.lastChangeTime = now;
  autoPlay_.autoElapsed = 0.0;
}

// Drops a pending hold and any running transition at once, without restarting the auto play count.
void Playback::cancelHold() {
  position_.holdActive = false;
  position_.holdFromOldDocument = false;
  position_.transitionActive = false;
}

// The inner fmod keeps the sign, so the outer one folds negatives in: with 5 pictures, -1 gives -1
// + 5 = 4. Pictures must be above zero, as fmod by 0 gives NaN; callers check first.
double Playback::wrapScroll(double target) const {
  const double n = document_.pageCount;
  return std::fmod(std::fmod(target, n) + n, n);
}

void Playback::scrollTo(const PlaybackParams& params, double target, double now) {
  const int32_t n = document_.pageCount;
  if (n <= 0) return;
  const bool loop = isOn(params.loop);
  if (!loop) target = std::clamp(target, 0.0, static_cast<double>(n - 1));
  // With Loop the glide target stays unwrapped, so 9 to 10 of 10 pictures glides forward and
  // updateGlide then wraps 10 to 0.
  if (params.duration >= kCutDuration && transitionKindOf(params) != 0) {
    position_.glideFrom = position_.scrollPosition;
    position_.glideTo = target;
    position_.glideStart = now;
    position_.glideDuration = std::max(static_cast<double>(params.duration), kMinGlide);
    position_.glideActive = true;
  } else {
    if (loop) target = wrapScroll(target);
    position_.scrollPosition = target;
    position_.glideActive = false;
  }
  autoPlay_.autoElapsed = 0.0;
}

void Playback::stepBy(const PlaybackParams& params, int32_t direction, double now, bool wrap) {
  const int32_t n = document_.pageCount;
  if (n <= 0) return;
  if (isScroll()) {
    const bool loop = isOn(params.loop);
    // Steps from a running glide's target, so quick repeated steps add up instead of restarting
    // from the moving position.
    double base = position_.glideActive ? position_.glideTo : position_.scrollPosition;
    // Forward from 2.4 gives floor(2.401) + 1 = 3; back from 2.4 gives ceil(2.399) - 1 = 2,
    // landing on whole pictures.
    double target = direction > 0 ? std::floor(base + kStepEpsilon) + 1.0
                                  : std::ceil(base - kStepEpsilon) - 1.0;
    if (!loop && !wrap) {
      target = std::clamp(target, 0.0, static_cast<double>(n - 1));
    } else if (!loop) {
      if (target > n - 1) target = 0.0;
      if (target < 0.0) target = n - 1;
    }
    scrollTo(params, target, now);
    return;
  }
  const int32_t spreads = spreadCount();
  int32_t target = position_.currentSpread + direction;
  // In spread layouts wrap sends past the last spread to 0 and before the first to the last;
  // otherwise the ends clamp.
  if (target > spreads - 1) target = wrap ? 0 : std::max(spreads - 1, 0);
  if (target < 0) target = wrap ? spreads - 1 : 0;
  goToSpread(params, target, direction > 0, now);
}

// Prev and Next wrap around the ends only while Loop is on; First and Last never wrap.
void Playback::applyButton(const PlaybackParams& params, int32_t paramId, double now) {
  const bool loop = isOn(params.loop);
  switch (paramId) {
    case kButtonPrev: stepBy(params, -1, now, loop); break;
    case kButtonNext: stepBy(params, +1, now, loop); break;
    case kButtonFirst:
      if (isScroll()) {
        scrollTo(params, 0.0, now);
      } else {
        goToSpread(params, 0, false, now);
      }
      break;
    case kButtonLast:
      if (isScroll()) {
        scrollTo(params, document_.pageCount - 1, now);
      } else {
        goToSpread(params, spreadCount() - 1, true, now);
      }
      break;
    default: break;
  }
}

void Playback::applySeek(const PlaybackParams& params, float value, const FrameTime& frame) {
  const int32_t n = document_.pageCount;
  if (n <= 0) return;  // nothing to seek in: the seek is dropped
  if (isScroll()) {
    // A scroll seek jumps without a glide: value 0.5 of 9 pictures puts the position at 4.0.
    position_.glideActive = false;
    position_.scrollPosition = static_cast<double>(n - 1) * value;
    return;
  }
  const int32_t spreads = spreadCount();
  // Value 0.6 over 6 spreads gives lround(3.0) = 3.
  int32_t target = spreads > 1 ? static_cast<int32_t>(std::lround((spreads - 1) * double(value))) : 0;
  if (target == position_.currentSpread) return;
  goToSpread(params, target, position_.currentSpread < target, frame.now);
  // After a pause the old picture is stale: the jump is a cut (also when it waits).
  if (frame.resumed) {
    position_.transitionActive = false;
    position_.holdAnimates = false;
  }
}

void Playback::updateGlide(const PlaybackParams& params, double now) {
  // Moves along the eased curve from glideFrom to glideTo, and on reaching the duration snaps
  // exactly to glideTo.
  if (position_.glideActive) {
    double elapsed = now - position_.glideStart;
    double eased = easeInOutCubic(elapsed / position_.glideDuration);
    position_.scrollPosition =
        position_.glideFrom + (position_.glideTo - position_.glideFrom) * eased;
    if (elapsed >= position_.glideDuration) {
      position_.glideActive = false;
      position_.scrollPosition = position_.glideTo;
    }
  }
  if (isOn(params.loop)) {
    position_.scrollPosition = wrapScroll(position_.scrollPosition);
    // When idle, glideTo follows the wrapped position so the next step's base matches what is
    // shown.
    if (!position_.glideActive) position_.glideTo = position_.scrollPosition;
  }
  reportScrollPosition(params);
}

void Playback::reportScrollPosition(const PlaybackParams& params) {
  const int32_t shown = shownPicture(position_.scrollPosition);
  // Publishes only when the shown picture or the page count changes, so a strip scrolling through
  // one picture does not rewrite the host every frame.
  if (shown == position_.shownIndex && document_.pageCount == position_.shownCount) return;
  position_.shownIndex = shown;
  position_.shownCount = document_.pageCount;
  publishPosition(params);
}

void Playback::endTransition(double now) {
  // A transition ends once its recorded duration has passed since the hold released it.
  if (position_.transitionActive &&
      now - position_.transitionStart >= position_.transitionDuration) {
    position_.transitionActive = false;
  }
}

// Records the first picture on screen, which replaceDocument and applyLayoutSwitch use to keep the
// place across a rescan or a layout change.
void Playback::computeFirstShownPage() {
  if (!isScroll()) {
    SpreadPages pages = pagesOfSpread(position_.currentSpread);
    position_.firstShownPage = pages.count > 0 ? pages.page[0] : 0;
    return;
  }
  const int32_t last = std::max(document_.pageCount - 1, 0);
  position_.firstShownPage = std::clamp(shownPicture(position_.scrollPosition), 0, last);
}

void Playback::applyLayoutSwitch(const PlaybackParams& params) {
  const int32_t previous = position_.previousLayoutMode;
  position_.layoutMode = params.layoutMode;
  const int32_t current = static_cast<int32_t>(params.layoutMode);
  position_.previousLayoutMode = current;
  // Only a switch from a mode in 0..4 to a different one, with pictures loaded, moves the
  // position; the first shown page carries over, so a spread starting at page 4 becomes scroll
  // position 4.
  if (current == previous || previous < 0 || previous > 4 || document_.pageCount < 1) return;
  cancelHold();
  position_.glideActive = false;
  if (isScroll()) {
    position_.scrollPosition = position_.firstShownPage;
  } else {
    position_.currentSpread = spreadOfPage(position_.firstShownPage);
  }
  publishPosition(params);
}

}  // namespace vexo
