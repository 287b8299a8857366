#pragma once
// Helpers shared by the host integration tests: small sessions and pixel checks.
#include <functional>
#include <string>

#include "Session.h"

namespace vexo::test {

// A short session at 24 x 16, as fast as possible, keeping frame 0 and the last frame's pixels.
tools::SessionOptions smallSession(const std::string& pluginPath, const std::string& profile,
                                   int frames = 3);

// Every pixel is (0, 0, 0, 0).
bool isTransparentBlack(const tools::FrameCapture& capture);
// Some pixel still holds the colour the host cleared to before the frame: the plugin did not
// cover the whole output.
bool showsHostClearColour(const tools::FrameCapture& capture);
// The four corner pixels are (0, 0, 0, 0).
bool cornersTransparentBlack(const tools::FrameCapture& capture);
// One line per problem of the result, for failure messages.
std::string describeProblems(const tools::SessionResult& result);

// Runs `body` in a forked child so that a crash or a hang in plugin code becomes a readable
// failure. Returns what `body` returned ("" means it passed), or why the child died. The
// body must not touch GL: only the thread that forks exists in the child.
std::string inChildProcess(const std::function<std::string()>& body);

}  // namespace vexo::test
