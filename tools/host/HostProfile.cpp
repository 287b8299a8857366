/*
 * Builds the fixed list of named host profiles once and looks profiles up by name. conformant
 * keeps every default from HostProfile, and mixer overrides most of the flags.
 */
#include "HostProfile.h"

namespace vexo::tools {

namespace {
// Only the name and summary are set; every behaviour flag keeps its default.
HostProfile conformant() {
  HostProfile p;
  p.name = "conformant";
  p.summary =
      "0 then 34 then a full scan, the output size, time in seconds, events 1 then 0, no dlclose";
  return p;
}

HostProfile mixer() {
  HostProfile p;
  p.name = "mixer";
  p.summary =
      "0 before 34, 1920x1080 then resize, beat thread, texts every frame, dlclose, unpack "
      "buffer and mipmap samplers bound, viewport at (24, 16)";
  p.initialiseBeforeScan = false;
  p.deinitialisePerInstance = true;
  p.instantiateWidth = 1920;
  p.instantiateHeight = 1080;
  p.resizeAfterInstantiate = true;
  p.sendTime = false;
  p.beatFromThread = true;
  p.beatOddTempos = true;
  p.releaseEvents = false;
  p.resendTextEveryFrame = true;
  p.options = OptionTransport::ElementIndex;
  p.inputTexture = true;
  p.dirtyGlState = true;
  p.groups = GroupQuery::BareIndex;
  p.garbageUpperBits = true;
  p.dlcloseOnUnload = true;
  p.retryWithFboZero = true;
  p.unpackBuffer = true;
  p.mipmapSamplers = true;
  p.viewportX = 24;
  p.viewportY = 16;
  return p;
}
}  // namespace

const std::vector<HostProfile>& hostProfiles() {
  // This function-local static is built on first use, so the pointers that findHostProfile hands
  // out stay valid for the rest of the program.
  static const std::vector<HostProfile> profiles = {conformant(), mixer()};
  return profiles;
}

// Matches the name exactly and case-sensitively; the first match wins.
const HostProfile* findHostProfile(const std::string& name) {
  for (const HostProfile& p : hostProfiles()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

}  // namespace vexo::tools
