#pragma once
// Helpers shared by the host integration tests: small sessions, what every library of this
// engine tells a host, and pixel checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// The library loaded and scanned as a host does when it lists its plugins (identity and
// parameter table read), in a smallSession of the "conformant" profile.
::testing::AssertionResult scanLibrary(const std::string& pluginPath,
                                       tools::SessionResult& result);

// The library's identity as a host's scan reads it: its own identifier, name and
// description, and what every library built from these sources shares (an FFGL 2.3 source
// plugin, version 1.0, with extended info and a 160 x 120 thumbnail).
void expectIdentity(const std::string& pluginPath, const std::string& uniqueId,
                    const std::string& name, const std::string& description);

// One row of a parameter table as a host reads it; min and max count for rows without
// elements.
struct ParamRow {
  uint32_t index;
  const char* name;
  uint32_t type;
  const char* group;
  float defaultValue;
  float min;
  float max;
  size_t elements;
};
// The table has 37 parameters and these rows; option elements are valued 0, 1, 2, ...
void expectParamRows(const std::vector<tools::ParamInfo>& params,
                     const std::vector<ParamRow>& rows);

// Three frames of `profile` with no file chosen: the state check is clean, the host's clear
// colour is gone everywhere and the corners are transparent black (a status card may sit in
// the middle).
void expectFirstFramesCleared(const std::string& pluginPath, const std::string& profile);

// Runs `body` in a forked child so that a crash or a hang in plugin code becomes a readable
// failure. Returns what `body` returned ("" means it passed), or why the child died. The
// body must not touch GL: only the thread that forks exists in the child. POSIX only.
#ifndef _WIN32
std::string inChildProcess(const std::function<std::string()>& body);
#endif

}  // namespace vexo::test
