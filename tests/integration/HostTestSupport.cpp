/*
 * Helpers shared by the host integration tests. smallSession builds options for a short 24 by 16
 * run that keeps captures. The pixel checks judge captured frames, and describeProblems turns a
 * result into failure text. The expect helpers check a plugin's identity, its parameter table and
 * its first cleared frames. inChildProcess runs a body in a forked child and turns a crash, a hang
 * or a non-zero exit into a message.
 */
#include "HostTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ffgl/FfglAbi.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vexo::test {

// Captures are kept, and PNGs are written for the first and last frame; with 3 frames that is {0,
// 2}. outDir is cleared, and fps is set to 0.
tools::SessionOptions smallSession(const std::string& pluginPath, const std::string& profile,
                                   int frames) {
  tools::SessionOptions o;
  o.pluginPath = pluginPath;
  o.profile = profile;
  o.width = 24;
  o.height = 16;
  o.frames = frames;
  o.fps = 0;
  o.outDir.clear();
  o.keepCaptures = true;
  o.pngFrames = {0, frames - 1};
  return o;
}

namespace {
// pixel is a pixel index, not a byte offset. Each channel must be within tol of its target.
bool pixelIs(const tools::FrameCapture& c, size_t pixel, int r, int g, int b, int a, int tol) {
  const uint8_t* p = c.rgba.data() + pixel * 4;
  return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol &&
         std::abs(p[3] - a) <= tol;
}

size_t pixelCount(const tools::FrameCapture& c) {
  // Returns 0 when the buffer size is not width × height × 4. isTransparentBlack then fails, and
  // showsHostClearColour finds nothing.
  return c.rgba.size() == size_t(c.width) * c.height * 4 ? c.rgba.size() / 4 : 0;
}
}  // namespace

bool isTransparentBlack(const tools::FrameCapture& c) {
  if (pixelCount(c) == 0) return false;
  for (size_t i = 0; i < pixelCount(c); ++i) {
    if (!pixelIs(c, i, 0, 0, 0, 0, 0)) return false;
  }
  return true;
}

bool showsHostClearColour(const tools::FrameCapture& c) {
  int host[4];
  for (int k = 0; k < 4; ++k)
    host[k] = static_cast<int>(std::lround(tools::kHostClearColour[k] * 255));
  for (size_t i = 0; i < pixelCount(c); ++i) {
    if (pixelIs(c, i, host[0], host[1], host[2], host[3], 1)) return true;
  }
  return false;
}

bool cornersTransparentBlack(const tools::FrameCapture& c) {
  if (pixelCount(c) == 0) return false;
  const size_t w = c.width, h = c.height;
  // These are the corner indices; for 24 by 16 they are 0, 23, 360 and 383.
  for (size_t i : {size_t{0}, w - 1, (h - 1) * w, h * w - 1}) {
    if (!pixelIs(c, i, 0, 0, 0, 0, 0)) return false;
  }
  return true;
}

std::string describeProblems(const tools::SessionResult& r) {
  std::string out = r.error.empty() ? "" : "stopped: " + r.error + "\n";
  for (const tools::CallProblem& p : r.stateProblems) {
    out += p.call + " (frame " + std::to_string(p.frame) + "): " + p.problem + "\n";
  }
  for (const std::string& refusal : r.refusals) out += "refused: " + refusal + "\n";
  return out;
}

::testing::AssertionResult scanLibrary(const std::string& pluginPath,
                                       tools::SessionResult& result) {
  // Scanning always uses the conformant profile.
  tools::Session session(smallSession(pluginPath, "conformant"));
  const bool scanned = session.load() && session.scan();
  // The result is copied out even when the scan fails, so callers can see the error.
  result = session.result();
  if (!scanned) return ::testing::AssertionFailure() << pluginPath << ": " << result.error;
  return ::testing::AssertionSuccess();
}

void expectIdentity(const std::string& pluginPath, const std::string& uniqueId,
                    const std::string& name, const std::string& description) {
  tools::SessionResult scanned;
  ASSERT_TRUE(scanLibrary(pluginPath, scanned));
  const tools::PluginIdentity& id = scanned.identity;
  EXPECT_EQ(id.uniqueId, uniqueId);
  EXPECT_EQ(id.name, name);
  EXPECT_EQ(id.description, description);
  EXPECT_EQ(id.type, ffgl::kPluginTypeSource);
  EXPECT_EQ(id.apiMajor, 2u);
  EXPECT_EQ(id.apiMinor, 3u);
  EXPECT_TRUE(id.hasExtendedInfo);
  EXPECT_EQ(id.versionMajor, 1u);
  EXPECT_EQ(id.versionMinor, 0u);
  EXPECT_EQ(id.thumbnailWidth, 160u);
  EXPECT_EQ(id.thumbnailHeight, 120u);
}

void expectParamRows(const std::vector<tools::ParamInfo>& params,
                     const std::vector<ParamRow>& rows) {
  // The table must have 37 entries, but only the rows listed are checked. Min and max are compared
  // only for parameters without elements, and each element's value must equal its index.
  ASSERT_EQ(params.size(), 37u);
  for (const ParamRow& row : rows) {
    SCOPED_TRACE(row.name);
    const tools::ParamInfo& p = params[row.index];
    EXPECT_EQ(p.name, row.name);
    EXPECT_EQ(p.type, row.type);
    EXPECT_EQ(p.group, row.group);
    EXPECT_FLOAT_EQ(p.defaultValue, row.defaultValue);
    EXPECT_EQ(p.elements.size(), row.elements);
    if (row.elements == 0) {
      EXPECT_FLOAT_EQ(p.min, row.min);
      EXPECT_FLOAT_EQ(p.max, row.max);
    }
    for (size_t e = 0; e < p.elements.size(); ++e) EXPECT_EQ(p.elements[e].value, float(e));
  }
}

void expectFirstFramesCleared(const std::string& pluginPath, const std::string& profile) {
  tools::Session session(smallSession(pluginPath, profile));
  EXPECT_TRUE(session.run()) << describeProblems(session.result());
  const tools::SessionResult& r = session.result();
  EXPECT_EQ(r.framesRendered, 3);
  ASSERT_EQ(r.captures.size(), 2u);
  for (const tools::FrameCapture& c : r.captures) {
    // No pixel may match the host's clear colour, and all four corners must be transparent black.
    EXPECT_FALSE(showsHostClearColour(c)) << "frame " << c.frame;
    EXPECT_TRUE(cornersTransparentBlack(c)) << "frame " << c.frame;
  }
}

#ifndef _WIN32
namespace {
constexpr int kChildSeconds = 20;

std::string readAll(int fd) {
  std::string out;
  char buffer[256];
  // Reads until end of file or error, which comes once the child has exited and the parent holds
  // no write end.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  return out;
}

// Waits for the child, killing it when it runs too long; "" when it exited with 0.
std::string reapChild(pid_t pid) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
  // Polls every 2 ms without blocking. Past the deadline the child is killed and then waited on,
  // so no zombie is left.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "hung (killed after " + std::to_string(kChildSeconds) + " s)";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A signal is reported by name, a non-zero exit by its code, and a normal exit with 0 gives "".
  if (WIFSIGNALED(status)) return std::string("crashed: ") + strsignal(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return "exited with " + std::to_string(WEXITSTATUS(status));
  return "";
}
}  // namespace

// The child writes body's string to the pipe and ends with _exit, skipping the parent's exit
// handlers. It exits with 3 if the write was short. The parent closes its write end first so
// readAll can see end of file. A death message takes priority over whatever the child wrote.
std::string inChildProcess(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(pipeFds[0]);
    const std::string result = body();
    const ssize_t written = write(pipeFds[1], result.data(), result.size());
    _exit(written == ssize_t(result.size()) ? 0 : 3);
  }
  close(pipeFds[1]);
  const std::string death = reapChild(pid);  // results are short: the pipe never fills
  std::string result = readAll(pipeFds[0]);
  close(pipeFds[0]);
  return death.empty() ? result : death;
}
#endif

}  // namespace vexo::test
