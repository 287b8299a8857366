#pragma once
// Parameter identities and the records the Player keeps of the parameters it registered.
//
// Two numberings: ParamId is the engine's fixed identity of a parameter (the same in both
// modes; a mode simply leaves some out), the host index is the position in the host's list
// (registration order, without gaps). Engine code reads parameters by ParamId.
#include <cstdint>
#include <string>
#include <vector>

#include "playback/Spreads.h"
#include "plugin/ProductConfig.h"

namespace vexo {

enum class ParamId : int32_t {
  File = 0,
  Prev = 1,
  Next = 2,
  Slide = 3,
  First = 4,
  Last = 5,
  Password = 6,
  Order = 7,
  WatchFolder = 8,
  JumpToNew = 9,
  Transition = 10,
  Duration = 11,
  Direction = 12,
  AutoPlay = 13,
  Timing = 14,
  Seconds = 15,
  Beats = 16,
  Loop = 17,
  Layout = 18,
  Fit = 19,
  Zoom = 20,
  PanX = 21,
  PanY = 22,
  Rotate = 23,
  Margin = 24,
  Spacing = 25,
  AutoTrim = 26,
  ScrollSpeed = 27,
  Motion = 28,
  MotionAmount = 29,
  Paper = 30,
  Background = 31,
  BgHue = 32,
  BgSaturation = 33,
  BgBrightness = 34,
  BgAlpha = 35,
  Shadow = 36,
  Corners = 37,
  SlideNumber = 38,
  Quality = 39,
};

constexpr int kParamIdCount = 40;

constexpr int32_t toInt(ParamId id) { return static_cast<int32_t>(id); }

// One registered parameter, in host-index order.
struct ParamDescriptor {
  ParamId id = ParamId::File;
  std::string name;
  int32_t type = 0;  // FFGL parameter type code
  std::string group;
  float defaultValue = 0.0f;
  float minimum = 0.0f;
  float maximum = 1.0f;
  bool hasRange = false;                  // minimum..maximum was given to the kit
  std::vector<std::string> elementNames;  // option parameters only
  std::string defaultText;                // file and text parameters only
};

// The "Layout" element (as stored: the index as a float) turned into the internal layout.
// Slides: 0 -> Single, 1 -> Two Up, 2 -> Scroll Vertical, anything else -> Scroll Horizontal.
// Document: the element is the LayoutMode itself, clamped to 0..4.
LayoutMode layoutModeFor(PlayerMode mode, float layoutValue);

}  // namespace vexo
