#pragma once
// How a host calls a plugin, as data. Each profile reproduces the call pattern of one kind of
// real FFGL 2 host; the session reads these flags and has no per-host code paths.
#include <string>
#include <vector>

namespace vexo::tools {

enum class OptionTransport { ElementValue, ElementIndex };
enum class GroupQuery { Struct, BareIndex };

struct HostProfile {
  std::string name;
  std::string summary;
  bool initialiseBeforeScan = true;        // code 34 right after code 0; else after instantiate,
                                           // with the instance id
  bool deinitialisePerInstance = false;    // code 2 before each 19; else once at unload
  int instantiateWidth = 0;                // 0: instantiate at the composition size
  int instantiateHeight = 0;
  bool resizeAfterInstantiate = false;     // code 23 to the composition size
  bool sendTime = true;                    // code 20, seconds, every frame
  bool beatFromThread = false;             // code 38 from a second thread, always on
  bool beatOddTempos = false;              // that thread also sends bpm infinite and 0
  bool releaseEvents = true;               // an event set to 1 gets 0 on the next frame
  bool resendTextEveryFrame = false;       // the same pointer, every frame
  OptionTransport options = OptionTransport::ElementValue;
  bool inputTexture = false;               // inputs count 1 with a real texture
  bool dirtyGlState = false;               // unit 0 bound, host clear colour, GL error pending
  GroupQuery groups = GroupQuery::Struct;  // bare index only when the API minor is 2 or more
  bool garbageUpperBits = false;           // integer inputs: upper 32 bits not zeroed
  bool dlcloseOnUnload = false;
  bool retryWithFboZero = false;           // a failed process call is retried with host FBO 0
  bool unpackBuffer = false;               // a pixel unpack buffer stays bound over every call
  bool mipmapSamplers = false;             // a mipmap-filtering sampler on units 0 and 1
  int viewportX = 0;                       // the layer's viewport starts at (x, y) inside a
  int viewportY = 0;                       // framebuffer that much larger on every side
};

const std::vector<HostProfile>& hostProfiles();
// Null when no profile has that name.
const HostProfile* findHostProfile(const std::string& name);

}  // namespace vexo::tools
