// The controls step of every frame and auto play by seconds or beats.
#include "playback/Playback.h"

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

constexpr float kScrollDeadZone = 0.002f;  // |Scroll Speed| at or below this does not scroll
constexpr float kMinInterval = 0.5f;        // shortest Seconds interval
constexpr double kEndEpsilon = 0.001;
// A slide that only shows the card of pictures that cannot be shown stays this long at most
// (Seconds timing): long enough to read the card, without a full interval of nothing.
constexpr double kFailedSlideSeconds = 1.5;

bool isOn(float value) { return value > 0.5f; }

bool beatsTiming(const PlaybackParams& params, const BeatState& beats) {
  // Until the host has sent a bar phase, "Beats (BPM)" runs as Seconds timing.
  return static_cast<int32_t>(params.timing + 0.5f) == 1 && beats.hasBarPhase;
}

}  // namespace

void Playback::setBeatInfo(double /*tempo: beat timing follows the bar phase alone*/,
                           double barPhase) {
  applyBarPhase(beats_, barPhase);
}

void Playback::applyFrameControls(const PlaybackParams& params, const FrameControls& controls,
                                  const FrameTime& frame, const ScrollStep& scrollStep) {
  if (frame.restartAutoTimer) autoPlay_.autoElapsed = 0.0;
  for (int32_t paramId : controls.pendingEvents) applyButton(params, paramId, frame.now);
  if (controls.slideSeekPending) applySeek(params, controls.slideSeekValue, frame);

  // While another document is on its way, the one being left does not move on: its other
  // pictures would appear after the user chose something else.
  const bool autoOn =
      isOn(params.autoPlay) && document_.pageCount > 0 && !document_.awaitingOpen();
  const int32_t beatsStep = beatsPerStep(params.beats);
  const int64_t block = beatBlock(beats_.beatClock, beatsStep);
  if (beatsStep != autoPlay_.lastBeatsPerStep) {
    // A change of Beats re-aligns to the running block and does not advance.
    autoPlay_.lastBeatsPerStep = beatsStep;
    autoPlay_.lastBeatBlock = block;
  }

  if (isScroll() && std::fabs(params.scrollSpeed) > kScrollDeadZone) {
    // Auto play does not step a strip that scrolls by itself.
    continuousScroll(params, frame.dt, scrollStep);
    autoPlay_.lastBeatBlock = block;
    autoPlay_.autoRunning = autoOn;
  } else {
    if (autoOn) {
      runAutoPlay(params, block, frame);
    } else {
      autoPlay_.lastBeatBlock = block;
      autoPlay_.autoRunning = false;
    }
    if (isScroll() && document_.pageCount >= 1) updateGlide(params, frame.now);
  }
  releaseHold(frame.now);
  endTransition(frame.now);
  computeFirstShownPage();
}

void Playback::continuousScroll(const PlaybackParams& params, double dt,
                                const ScrollStep& scrollStep) {
  const int32_t n = document_.pageCount;
  if (n <= 0 || !scrollStep) return;
  double x = scrollStep(position_.scrollPosition, dt);
  if (isOn(params.loop)) {
    x = wrapScroll(x);
  } else if (x <= 0.0) {
    x = 0.0;
  } else if (x > n - 1) {
    x = n - 1;
  }
  position_.scrollPosition = x;
  position_.glideActive = false;
  reportScrollPosition(params);
}

bool Playback::shownSpreadFailed() const {
  if (isScroll() || document_.pageCount <= 0) return false;
  const SpreadPages pages = pagesOfSpread(position_.currentSpread);
  if (pages.count == 0) return false;
  for (int32_t page : pages) {
    if (!host_.pageFailed(page)) return false;
  }
  return true;
}

bool Playback::atEnd() const {
  if (isScroll()) return position_.scrollPosition >= document_.pageCount - 1 - kEndEpsilon;
  return position_.currentSpread >= spreadCount() - 1;
}

void Playback::runAutoPlay(const PlaybackParams& params, int64_t block, const FrameTime& frame) {
  const bool loop = isOn(params.loop);
  if (!autoPlay_.autoRunning) {
    // Just switched on (or the first pictures arrived): a fresh count.
    autoPlay_.autoElapsed = 0.0;
    autoPlay_.lastBeatBlock = block;
  }
  autoPlay_.autoRunning = true;
  if (position_.holdActive) {
    // The slide chosen last is not shown yet: its time starts when it is. Beats only move
    // forward, so a phase jittering back meanwhile does not earn a second step.
    autoPlay_.autoElapsed = 0.0;
    autoPlay_.lastBeatBlock = std::max(autoPlay_.lastBeatBlock, block);
    return;
  }
  if (beatsTiming(params, beats_)) {
    // Only forward progress into a later block advances (once, however many blocks it
    // passed). A phase that jitters back over a block boundary must not step again when it
    // comes forward, so a step back leaves lastBeatBlock where it is. The beat clock counts
    // a wrap of the bar as forward.
    if (block <= autoPlay_.lastBeatBlock) return;
    autoPlay_.lastBeatBlock = block;
    stepBy(params, +1, frame.now, loop);
    return;
  }
  autoPlay_.autoElapsed += frame.dt;
  double interval = params.seconds > kMinInterval ? params.seconds : kMinInterval;
  if (shownSpreadFailed()) interval = std::min(interval, kFailedSlideSeconds);
  if (autoPlay_.autoElapsed < interval) return;
  autoPlay_.autoElapsed = 0.0;
  // Without Loop the show stays on its last picture until it is moved back.
  if (atEnd() && !loop) return;
  stepBy(params, +1, frame.now, loop);
}

}  // namespace vexo
