// Every host profile of the project's FFGL host plays a scripted show with the real plugin
// library: a folder of pictures in every format, Next / Prev presses, every layout, every
// transition, the look settings and a switch to another folder, at 60 frames per second.
// The host reads the tracked GL state before and after every call that touches GL and
// collects every change and every GL error left behind: the show must end clean. The mixer
// profile also leaves a pixel unpack buffer and mipmap-filtering samplers bound and draws the
// layer into a viewport inside a larger framebuffer, whose surroundings the host checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "ParamAssignment.h"
#include "PictureFixtures.h"
#include "Session.h"
#include "TempDir.h"

namespace vexo::tools {
namespace {

const std::string kSlidesPlugin = VEXO_SLIDES_PLUGIN_PATH;

void writeFolder(const test::TempDir& dir, const std::string& sub) {
  using namespace test;
  dir.makeFolder(sub);
  dir.write(sub + "/01.png", encodePng(gradientPicture(120, 80)));
  dir.write(sub + "/02.jpg",
            spliceAfterSoi(encodeJpeg(gradientPicture(640, 400), 85), {exifSegment(8, false)}));
  dir.write(sub + "/03.bmp", encodeBmp(gradientPicture(60, 90)));
  dir.write(sub + "/04.gif", encodeGif(Rgba(50, 40, 0xFF2060A0u)));
  dir.write(sub + "/05.tga", encodeTga(gradientPicture(70, 40), true));
  dir.write(sub + "/06.psd", encodePsd(gradientPicture(40, 70)));
}

// The script: {frame, "Name=value"}. Buttons are pressed with 1; the profile decides whether
// the host sends 0 afterwards.
std::vector<ScheduledChange> script(const test::TempDir& dir) {
  const std::vector<std::pair<int, std::string>> steps = {
      {0, "File=" + dir.file("a/03.bmp")}, {0, "Seconds=0.5"}, {0, "Transition=Slide"},
      {0, "Duration=0.3"}, {20, "Next Slide=1"}, {40, "Prev Slide=1"}, {60, "Layout=Two Up"},
      {70, "Transition=Push"}, {80, "Next Slide=1"}, {100, "Layout=Scroll Vertical"},
      {100, "Scroll Speed=0.6"}, {130, "Layout=Scroll Horizontal"}, {160, "Layout=Single"},
      {160, "Transition=Page Curl"}, {165, "Next Slide=1"}, {185, "Transition=Blur"},
      {190, "Prev Slide=1"}, {200, "Background=Color"}, {200, "Shadow=0.6"},
      {200, "Corners=0.5"}, {200, "Slide Number=on"}, {210, "Transition=Flip"},
      {215, "Next Slide=1"}, {225, "Motion=Ken Burns"}, {230, "Transition=Zoom"},
      {235, "Last Slide=1"}, {245, "Transition=Wipe"}, {250, "First Slide=1"},
      {255, "Fit=Fill"}, {255, "Rotate=90"}, {260, "Background=Transparent"},
      {265, "Transition=Fade"}, {270, "File=" + dir.file("b/05.tga")}, {285, "Next Slide=1"},
      {300, "Transition=Cut"}, {305, "Prev Slide=1"}};
  std::vector<ScheduledChange> changes;
  for (const auto& [frame, text] : steps) {
    auto assignment = parseAssignment(text);
    EXPECT_TRUE(assignment) << text;
    if (assignment) changes.push_back({frame, *assignment});
  }
  return changes;
}

class HostProfilesShow : public ::testing::TestWithParam<std::string> {};

TEST_P(HostProfilesShow, ScriptedShowLeavesTheHostsGlStateAlone) {
  test::TempDir dir;
  writeFolder(dir, "a");
  writeFolder(dir, "b");
  SessionOptions o;
  o.pluginPath = kSlidesPlugin;
  o.profile = GetParam();
  o.width = 320;
  o.height = 180;
  o.frames = 330;
  o.fps = 60;
  o.bpm = 128;
  o.outDir.clear();
  o.pngFrames = {90, 200};  // the first folder has long been shown by then
  o.keepCaptures = true;
  o.changes = script(dir);
  Session session(o);
  ASSERT_TRUE(session.run()) << session.result().error;
  const SessionResult& r = session.result();
  EXPECT_EQ(r.framesRendered, o.frames);
  EXPECT_GT(r.checkedCalls, o.frames);
  for (const CallProblem& p : r.stateProblems)
    ADD_FAILURE() << p.call << " (frame " << p.frame << "): " << p.problem;
  for (const std::string& refusal : r.refusals) ADD_FAILURE() << "refused: " << refusal;
  EXPECT_EQ(r.processFailures, 0);
  EXPECT_TRUE(r.clean());
  // Inside the viewport the layer is the plugin's alone: cleared, then pictures drawn. A few
  // picture pixels may match the host's colour by chance; a forgotten area would be many.
  ASSERT_EQ(r.captures.size(), o.pngFrames.size());
  for (const FrameCapture& c : r.captures) {
    ASSERT_EQ(c.width, o.width);
    ASSERT_EQ(c.height, o.height);
    size_t hostColoured = 0, drawn = 0;
    for (size_t i = 0; i + 3 < c.rgba.size(); i += 4) {
      bool host = true;
      for (int k = 0; k < 4; ++k)
        host = host && std::abs(c.rgba[i + k] - int(std::lround(kHostClearColour[k] * 255))) <= 1;
      hostColoured += host ? 1 : 0;
      drawn += c.rgba[i + 3] > 0 ? 1 : 0;
    }
    const size_t pixels = c.rgba.size() / 4;
    EXPECT_LT(hostColoured, pixels / 100) << "frame " << c.frame << ": the host's colour shows";
    EXPECT_GT(drawn, pixels / 10) << "frame " << c.frame << ": almost nothing drawn";
  }
  const double worst =
      r.processWallMs.empty() ? 0 : *std::max_element(r.processWallMs.begin(), r.processWallMs.end());
  const long worstFrame = r.processWallMs.empty()
      ? -1
      : std::max_element(r.processWallMs.begin(), r.processWallMs.end()) - r.processWallMs.begin();
  for (size_t i = 0; i < r.processWallMs.size(); ++i)
    if (r.processWallMs[i] > 100)
      std::printf("  frame %zu: %.1f ms wall, %.1f ms CPU\n", i, r.processWallMs[i],
                  i < r.processCpuMs.size() ? r.processCpuMs[i] : -1.0);
  std::vector<double> sorted = r.processWallMs;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  std::printf("profile %s: %d frames, %d GL calls checked, ProcessOpenGL median %.1f ms, "
              "worst %.1f ms (frame %ld)\n",
              GetParam().c_str(), r.framesRendered, r.checkedCalls, median, worst, worstFrame);
}

INSTANTIATE_TEST_SUITE_P(AllProfiles, HostProfilesShow, ::testing::Values("conformant", "mixer"),
                         [](const auto& info) { return info.param; });

// Every profile the host knows is covered above.
TEST(HostProfilesShowCoverage, EveryProfileIsScripted) {
  for (const HostProfile& p : hostProfiles())
    EXPECT_TRUE(p.name == "conformant" || p.name == "mixer") << "add " << p.name << " above";
}

}  // namespace
}  // namespace vexo::tools
