#pragma once
// The drawing half of one player's frame: lays out the visible pages, plans and publishes the
// page requests, streams finished pictures into textures within the frame's budget, and draws
// pages, transitions, drop shadows, the background, the status card and the slide number.
// Also the player's GL objects for drawing (programs, page textures) and its idle request
// planning.
//
// Owned by the Player, one per instance; owns GpuPrograms, TextureCache and RequestPlanner.
// GL-free header: the Player needs no GL include.
//
// Threads and locks: every call runs with the Player's paramLock held. initGL, deInitGL,
// takeResults, drawFrame and pageListChanged run on the host's drawing thread inside the
// frame's (or InitGL's / DeInitGL's) GlStateGuard. planIdleRequests may run on a host thread
// or on the loader thread (readyCallback); it reads the texture cache but makes no GL call.
// The Channel's mutex is taken only briefly inside (results swap, publication), never across
// GL work.
//
// How the Player uses it:
//   constructor:  FrameRenderer renderer(channel, [this] { wakeLoader(); });
//   InitGL:       ready = renderer.initGL();        // then the Player's planIdleRequests
//   DeInitGL:     renderer.deInitGL();
//   pageListChanged notice (Playback): renderer.pageListChanged(keep, gen, oldKeys, newKeys);
//   checkSource sent an open request:  renderer.forgetPublishedRequests();
//   frame, after takeOverDocumentState:  renderer.takeResults(document.docGen, now);
//   frame, after applyFrameControls:     renderer.drawFrame(inputs);  // see FrameInputs
//   idle planning (planIdleRequests): lock paramLock; stop when the last frame is < 0.3 s
//       old; copyPublishedDocument(channel, held docGen); fill IdlePlanInput;
//       renderer.planIdleRequests(input, now);
// The Player empties the Channel's prefetch list itself on a resumed frame (before drawFrame).
//
// Does NOT: read parameters or the clock, move the position, clear the output or save the
// host's GL state (the Player's frame does those).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loader/Channel.h"
#include "playback/PlaybackState.h"
#include "render/Layout.h"
#include "render/RequestPlanner.h"
#include "render/ShaderSources.h"

namespace vexo {

struct GpuPrograms;
class TextureCache;
class BackdropCache;

// What one frame draws, filled by the Player each frame under paramLock. Plain values; the
// pointers are borrowed for the call.
struct FrameInputs {
  // Output size (the frame's viewport, with the InitGL size standing in) and time.
  int32_t outputW = 0;
  int32_t outputH = 0;
  // The viewport's lower-left corner in the host's framebuffer: the wipe and the page curl
  // work in window pixels and subtract it.
  int32_t originX = 0;
  int32_t originY = 0;
  double now = 0.0;     // monotonic seconds of this frame
  bool resumed = false; // first frame, or more than 0.3 s since the previous one

  // "Layout", "Fit", "Zoom", "Pan X/Y", "Rotate", "Margin", "Spacing", "Loop" and the output
  // size, as Player::layoutInput makes them. pageSizes must be the document's (below).
  // visibleRegion is set here when autoTrim is on.
  LayoutInput layout;
  bool fast = false;        // "Quality" is "Fast"
  bool autoTrim = false;    // "Auto Trim" (Document mode; false in Slides mode)
  int32_t paper = 0;        // "Paper" element (Document mode; 0 in Slides mode)

  // Transitions and motion.
  int32_t direction = 0;    // "Direction" element
  float duration = 0.8f;    // "Duration" seconds
  int32_t motion = 0;       // "Motion" element
  float motionAmount = 0.5f;
  bool autoPlay = false;
  float seconds = 5.0f;     // "Seconds"

  // Look.
  int32_t background = 0;   // "Background": 0 Transparent, 1 Color, 2 Blur Fill
  float bgHue = 0.0f, bgSaturation = 0.0f, bgBrightness = 0.0f, bgAlpha = 1.0f;
  float shadow = 0.0f;      // "Shadow" 0..1
  float corners = 0.0f;     // "Corners" 0..1
  bool slideNumber = false; // "Slide Number" on
  std::string slideLabel;   // Playback::positionText(), for example "3 / 12"

  // Playback state (position with its transition record; the document taken over).
  const PlaybackPosition* position = nullptr;  // required
  const DocumentState* document = nullptr;     // required

  // Status card.
  bool slidesMode = true;
  const char* displayName = "";  // ProductConfig display name
};

// How the pages of one frame were drawn: from a sharp set, or from the thumbnail alone; and
// by which page program (indexed by PageVariant).
struct PageDrawCounts {
  int32_t sharp = 0;
  int32_t thumbnail = 0;
  int32_t byProgram[kPageVariants] = {0, 0, 0};
};

class FrameRenderer {
 public:
  // channel: the player's Channel (shared with the loader). wakeLoader: called after every
  // publication of a request list.
  FrameRenderer(std::shared_ptr<Channel> channel, std::function<void()> wakeLoader);
  ~FrameRenderer();  // deletes no GL object: call deInitGL first
  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;

  // Builds the programs and warms the pipeline; the largest sharp size becomes 32768; with an
  // output size, makes the spare textures a show at that size needs first. False: nothing was
  // built and frames should only clear.
  bool initGL(int32_t outputW = 0, int32_t outputH = 0);
  // Releases every page texture (pendingUploadBytes 0), the tile pool and the programs.
  void deInitGL();
  bool ready() const;

  // Moves the loader's finished pictures of generation docGen into the texture cache;
  // returns the pages whose render failed (TextureCache::takeResults).
  std::vector<int32_t> takeResults(int32_t docGen, double now);
  // The page's last render failed and it has no pixels: its slide shows the failure card.
  // Any thread under paramLock (no GL).
  bool pageFailed(int32_t page) const;
  // Why: failureReason() of the page's last failure ("" when it has not failed).
  std::string failureText(int32_t page) const;
  // The drawing half of the frame (blending is left enabled with equation add; the caller's
  // GlStateGuard restores the host's state).
  void drawFrame(const FrameInputs& in);

  // A new page list of generation docGen was taken over (Playback's notice): keep = re-key
  // by page keys (the lists hold them), the kept textures moving into docGen.
  void pageListChanged(bool keep, int32_t docGen, const std::vector<std::string>& oldNames,
                       const std::vector<std::string>& newNames);
  // The page can be drawn from its thumbnail or a sharp picture of docGen, or its last
  // render failed: a change of spread need not wait for it. Reads the cache only (no GL).
  bool pageDrawable(int32_t page, int32_t docGen) const;
  // An open request emptied the Channel's request lists.
  void forgetPublishedRequests();
  // Idle planning steps 3-4: publishes the prefetch list of what the next frame would show.
  // The caller checked that no frame was drawn for 0.3 s, then copied the published document
  // (copyPublishedDocument) under paramLock. settings.maxSharpSize is set here.
  void planIdleRequests(IdlePlanInput input, double now);

  int32_t maxSharpSize() const;

  // For tests and diagnostics.
  TextureCache& cache();
  const BackdropCache& backdrops() const;
  GpuPrograms& programs();
  const RequestPlanner& planner() const;
  const RequestPlan& lastPlan() const;  // the request plan of the last frame with pages
  const PageDrawCounts& lastPageDraws() const;  // the page draws of the last frame

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexo
