#pragma once
// Playback of one Player: the position of the show (navigation), automatic advance by
// seconds or beats (auto play), and the document state taken over from the loader.
//
// Files: Navigation.cpp (spreads, position text and report, jumps, steps, buttons, seek,
// glides, layout switch), AutoPlay.cpp (the controls step and beat timing),
// DocumentState.cpp (open requests and the take-over of published state).
//
// Threads and locks: the Player owns one Playback and calls everything with its paramLock
// held. The frame steps run on the host's drawing thread, once per frame, in this order:
// applyLayoutSwitch, checkSource, takeOverDocumentState, (the Player's takeResults),
// applyFrameControls. checkSource also runs from the host threads' setters of File,
// Password and Order. setBeatInfo runs in the frame with the phase the host's SetBeatInfo
// left in the Player's BeatInbox. checkSource and takeOverDocumentState take the Channel's mutex for the
// shortest span and call the host while holding it only to wake the loader
// (PlaybackHost::wakeLoader, from checkSource), as the lock order allows.
//
// Does NOT: read parameters (the Player passes PlaybackParams), read the clock except for
// the seed and time stamp of an open request, draw, or lay out pages (continuous scrolling
// is passed in as a ScrollStep).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "loader/Channel.h"
#include "playback/BeatClock.h"
#include "playback/FrameClock.h"
#include "playback/PlaybackHost.h"
#include "playback/PlaybackInput.h"
#include "playback/PlaybackState.h"
#include "playback/Spreads.h"

namespace vexo {

// Continuous scrolling of one frame: the scroll position moved by "Scroll Speed" over dt
// seconds from `position`, wrapped with Loop or held inside 0..n-1 without. The Player
// passes the view layout's scroll advance. Called only in scroll layouts with pictures and
// a speed beyond the dead zone.
using ScrollStep = std::function<double(double position, double dt)>;

// Whether a page can be drawn now (at least from its thumbnail) or has failed, so that a
// change of spread need not wait for it. The Player answers from its page textures.
using PageReady = std::function<bool(int32_t page)>;

// Longest wait of a change of spread for its pages: after this the change goes ahead.
constexpr double kHoldSeconds = 3.0;

class Playback {
 public:
  // slidesMode: pictures of a folder (else PDF pages: other texts, no texture keeping).
  Playback(std::shared_ptr<Channel> channel, PlaybackHost& host, bool slidesMode);

  // Paged changes of spread wait until `ready` says every incoming page can be drawn. Without
  // it (null) every page counts as ready and a change shows at once.
  void setPageReady(PageReady ready) { pageReady_ = std::move(ready); }

  // --- frame steps, host drawing thread, in frame order ---

  // Records this frame's layout; when it changed since the last frame, keeps the same
  // picture in view (through firstShownPage) and reports the position.
  void applyLayoutSwitch(const PlaybackParams& params);
  // Turns the source parameters into an open request when they differ from the last one.
  // Returns true when a request was sent: the Player then empties its copy of the request
  // list it last published. Also runs from the setters.
  bool checkSource(const SourceParams& source);
  // Takes over what the loader published since the last frame and positions the show.
  void takeOverDocumentState(const PlaybackParams& params, double now);
  // Right after an open request (in a frame, before takeOverDocumentState): the Player found
  // the chosen folder in the process's listing cache. The listing stands in as the document
  // (DocumentState::provisional, a negative docGen), positioned as a loaded one, until the
  // loader publishes its own, which replaces it as a rescan would (unchanged pictures keep
  // their textures, the picture on screen stays). Empty or mismatched lists are ignored.
  void adoptListing(const PlaybackParams& params, std::vector<PageSize> pageSizes,
                    std::vector<std::string> pageNames, std::vector<std::string> pageKeys,
                    double now);
  // Buttons, slider seek, auto play, continuous scrolling, glides, end of a transition;
  // then computes firstShownPage.
  void applyFrameControls(const PlaybackParams& params, const FrameControls& controls,
                          const FrameTime& frame, const ScrollStep& scrollStep);

  // --- the bar phase taken from the Player's BeatInbox, paramLock held ---
  void setBeatInfo(double tempo, double barPhase);

  // --- navigation, also used by the steps above ---
  int32_t spreadCount() const;
  int32_t spreadOfPage(int32_t page) const;
  SpreadPages pagesOfSpread(int32_t spread) const;
  // "3 / 12", "3-4 / 12" or "No images".
  std::string positionText() const;
  // Reports the position as the "Slide" value and display name.
  void publishPosition(const PlaybackParams& params);
  void goToSpread(const PlaybackParams& params, int32_t target, bool forward, double now);
  void scrollTo(const PlaybackParams& params, double target, double now);
  void stepBy(const PlaybackParams& params, int32_t direction, double now, bool wrap);

  // --- read by the drawing Parts ---
  const PlaybackPosition& position() const { return position_; }
  const DocumentState& document() const { return document_; }
  const AutoPlayState& autoPlay() const { return autoPlay_; }
  const BeatState& beats() const { return beats_; }
  bool isScroll() const { return isScrollLayout(position_.layoutMode); }

 private:
  // Navigation.cpp
  void applyButton(const PlaybackParams& params, int32_t paramId, double now);
  void applySeek(const PlaybackParams& params, float value, const FrameTime& frame);
  void updateGlide(const PlaybackParams& params, double now);
  void reportScrollPosition(const PlaybackParams& params);
  void endTransition(double now);
  bool spreadReady(int32_t spread) const;
  // Ends a hold whose pages are ready (or failed), or that waited kHoldSeconds: the recorded
  // transition (or cut) starts now, and auto play counts from now.
  void releaseHold(double now);
  void cancelHold();
  void computeFirstShownPage();
  double wrapScroll(double target) const;
  // AutoPlay.cpp
  void continuousScroll(const PlaybackParams& params, double dt, const ScrollStep& scrollStep);
  void runAutoPlay(const PlaybackParams& params, int64_t block, const FrameTime& frame);
  bool atEnd() const;
  bool shownSpreadFailed() const;  // every picture of the current spread cannot be shown
  // DocumentState.cpp
  struct PublishedState;
  // Makes `published` the document shown (its lists are moved out): the page-list notice,
  // the position, the hold of a switch. provisional: it comes from the listing cache.
  void replaceDocument(PublishedState& published, const PlaybackParams& params, double now,
                       bool provisional);
  void positionAfterLoad(const PlaybackParams& params);
  void positionAfterRescan(const PlaybackParams& params, const std::vector<std::string>& oldNames,
                           const std::string& shownName, double now, bool jumpToNew);

  std::shared_ptr<Channel> channel_;
  PlaybackHost& host_;
  bool slidesMode_;
  PageReady pageReady_;

  // --- the following fields are protected by the Player's paramLock ---
  PlaybackPosition position_;
  AutoPlayState autoPlay_;
  BeatState beats_;
  DocumentState document_;
};

}  // namespace vexo
