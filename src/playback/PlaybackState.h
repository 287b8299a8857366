#pragma once
// The state Playback keeps for one Player: the position of the show, auto-play timing and
// the document state taken over from the loader. Plain values, owned by Playback, guarded
// by the Player's paramLock; the drawing Parts read them through Playback's accessors.
#include <cstdint>
#include <string>
#include <vector>

#include "doc/Doc.h"
#include "loader/Channel.h"
#include "playback/Spreads.h"

namespace vexo {

// Position of the show, transitions and scroll glides.
struct PlaybackPosition {
  LayoutMode layoutMode = LayoutMode::Single;  // this frame's layout
  int32_t previousLayoutMode = -1;  // the previous frame's; -1 before the first frame

  int32_t currentSpread = 0;    // paged layouts: the spread shown
  double scrollPosition = 0.0;  // scroll layouts: position along the strip, in pictures
  // First picture in view, computed at the end of every controls step; carries the
  // picture across layout switches and rescans.
  int32_t firstShownPage = 0;

  // Written only by goToSpread; read by the transitions.
  bool transitionActive = false;
  int32_t transitionFrom = 0;
  int32_t transitionTo = 0;
  int32_t transitionKind = 0;  // TransitionKind 0 "Cut" .. 8 "Blur"
  bool transitionForward = true;
  double transitionStart = 0.0;
  double transitionDuration = 0.5;
  // When the spread being left was shown (its lastChangeTime at the start): the outgoing
  // spread's motion runs on from the time it has actually been on screen.
  double transitionFromShownAt = 0.0;

  // Hold until ready: a change of spread whose pages have no pixels yet keeps drawing the
  // spread on screen, unchanged, until every incoming page can be drawn (or failed, or
  // kHoldSeconds passed). currentSpread is already the target (the "Slide" display follows
  // it at once); the transition fields above describe the change that starts, from its
  // beginning, when the hold ends. Written only by goToSpread and the hold's release.
  bool holdActive = false;
  int32_t holdFrom = 0;       // the spread drawn while waiting
  double holdSince = 0.0;     // when the current target was chosen
  bool holdAnimates = false;  // the release starts a transition (else a cut)
  // The spread drawn while waiting belongs to the document shown before the one just taken
  // over (a folder switch): the renderer keeps its textures until the hold ends, and the
  // release is a cut, as there is no spread of the new document to transition from.
  bool holdFromOldDocument = false;

  // Animated change of scrollPosition; written by scrollTo.
  bool glideActive = false;
  double glideFrom = 0.0;
  double glideTo = 0.0;
  double glideStart = 0.0;
  double glideDuration = 0.0;

  // Last change of the shown spread or of the document; motion and transitions count
  // from it.
  double lastChangeTime = 0.0;

  // What was last reported to the host.
  int32_t shownIndex = -1;  // scroll layouts: picture last reported
  int32_t shownCount = -1;  // scroll layouts: count last reported
  std::string lastSlideName;
};

struct AutoPlayState {
  double autoElapsed = 0.0;      // seconds counted towards the next Seconds advance
  int64_t lastBeatBlock = 0;     // block of beats of the last advance or alignment
  int32_t lastBeatsPerStep = 0;  // beats per step when lastBeatBlock was aligned
  bool autoRunning = false;      // auto play ran in the previous frame
};

// The player's side of the document: what it asked for and what it took over.
struct DocumentState {
  std::string sentPath;      // trimmed File text of the last open request
  std::string sentPassword;  // Password text of the last open request
  int32_t sentOrder = -1;    // Order element of the last request; -1 before the first
  int32_t openRequestCount = 0;
  int32_t seenStateVersion = 0;  // Channel stateVersion last taken over
  // openSerial of the request the taken-over state answers. While it lags behind
  // openRequestCount the pictures on screen stay, but no result is taken in and no page is
  // asked for: they would belong to the document the user has moved away from.
  int32_t docSerial = 0;

  int32_t docGen = 0;  // generation of the document shown; requests and results carry it
  DocStatus status = DocStatus::NotFound;  // Ok means pictures are available
  bool loading = false;       // an open is in progress ("Loading..." card)
  double loadingSince = 0.0;  // when loading was set
  int32_t pageCount = 0;      // 0 unless status is Ok
  std::vector<PageSize> pageSizes;
  std::vector<std::string> pageNames;
  std::string detail;
  // Picture names that the keys (page indices) of the page texture cache refer to.
  std::vector<std::string> textureKeyNames;
  // The loader's page keys (name, file size, modification time) of the same pictures: what
  // the textures are matched by at a rescan, so an overwritten file loses its textures.
  std::vector<std::string> textureKeys;
  bool positionedOnce = false;  // a document with pictures has been positioned once
  // The page list came from the process's listing cache (Playback::adoptListing), not yet
  // from the loader: docGen is negative and the loader's publication replaces it.
  bool provisional = false;

  // An open request was sent that no taken-over state answers yet.
  bool awaitingOpen() const { return docSerial != openRequestCount; }
};

}  // namespace vexo
