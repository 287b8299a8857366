#pragma once
// What the Player hands to Playback each call: this frame's parameter values, the frame's
// time, the queued button presses and slider seek, and the source parameters. Plain values,
// read by the Player from its parameter tables under paramLock.
//
// A parameter that the configured mode does not register is passed as the value noted
// beside its field; that value yields the fallback the reading step states (an unregistered
// switch reads as off, an unregistered Beats as one beat per step, ...).
#include <cstdint>
#include <string>
#include <vector>

#include "playback/Spreads.h"

namespace vexo {

// ParamId numbers of the four event parameters, as the parameter table fixes them. The
// Player's pendingEvents list holds ParamIds; any other id in it is ignored here.
enum ButtonParamId : int32_t {
  kButtonPrev = 1,
  kButtonNext = 2,
  kButtonFirst = 4,
  kButtonLast = 5,
};

// Parameter values read by navigation, auto play and the document take-over. Values are as
// stored in the Player's paramValues (option parameters hold the element index as a float).
struct PlaybackParams {
  LayoutMode layoutMode = LayoutMode::Single;  // this frame's LayoutMode
  bool slideRegistered = true;  // false: publishPosition reports nothing
  float slide = 0.0f;           // "Slide" 0..1; unregistered: 0
  // "Transition" element; pass 0 (Cut) when Transition or Duration is unregistered, because
  // transitions and glides need both.
  float transition = 0.0f;
  float duration = 0.0f;     // "Duration" seconds; unregistered: 0
  float loop = 0.0f;         // "Loop" switch; unregistered: 0
  float autoPlay = 0.0f;     // "Auto Play" switch; unregistered: 0
  float timing = 0.0f;       // "Timing" element (1 = Beats); unregistered: 0
  float seconds = 0.0f;      // "Seconds" interval; unregistered: 0 (reads as 0.5 s)
  float beats = 0.0f;        // "Beats" element; unregistered: 0 (one beat)
  float scrollSpeed = 0.0f;  // "Scroll Speed" -1..1; unregistered: 0
  float jumpToNew = 0.0f;    // "Jump To New" switch; unregistered: 0
};

// The parameters that make an open request.
struct SourceParams {
  std::string file;          // "File" text as stored (trimmed here)
  std::string password;      // "Password" text; unregistered: empty
  float order = 0.0f;        // "Order" element; unregistered: 0
  float watchFolder = 0.0f;  // "Watch Folder" switch; unregistered: 0
};

// What the host's controls did since the last frame, taken out of the Player under
// paramLock at the start of the controls step (the Player empties its own copies).
struct FrameControls {
  std::vector<int32_t> pendingEvents;  // ParamIds of pressed event parameters, in order
  bool slideSeekPending = false;
  float slideSeekValue = 0.0f;  // 0..1
};

}  // namespace vexo
