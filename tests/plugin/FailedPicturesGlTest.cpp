// Files of a folder that cannot be shown: their slides carry a card with the name and the
// reason, auto play passes them quickly, and the host's log gets one line per file.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ShowGlFixture.h"
#include "util/Log.h"

namespace vexo::test {
namespace {

std::mutex gLogMutex;
std::vector<std::string> gLogLines;  // guarded by gLogMutex

void captureLog(const char* line) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLogLines.push_back(line);
}

std::vector<std::string> logLines() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLogLines;
}

constexpr Rgb kGood{220, 40, 40};
// The card's panel over a transparent output: premultiplied (0.0495, 0.045, 0.0765, 0.9).
constexpr Pixel kPanel{13, 11, 20, 230};

class FailedPictures : public ShowGl<96, 64> {
 protected:
  void SetUp() override {
    ShowGl::SetUp();
    setHostLogCallback(&captureLog);
  }
  void TearDown() override {
    setHostLogCallback(nullptr);
    ShowGl::TearDown();
  }
  // The panel shows left of the centred text, inside the page's box.
  bool cardShown() { return closeTo(grab().at(6, 32), kPanel, 3); }
};

TEST_F(FailedPictures, CardReasonQuickAutoPlayAndOneLogLinePerFile) {
  TempDir dir;
  ASSERT_TRUE(writeSolidPicture(dir.file("a.png"), 64, 48, kGood));
  dir.write("b.jpg", std::string("shopping list\n"));  // text named as a picture
  ASSERT_TRUE(writeSolidPicture(dir.file("c.png"), 64, 48, {40, 60, 220}));
  std::filesystem::resize_file(dir.file("c.png"), std::filesystem::file_size(dir.file("c.png")) / 2);
  set(ParamId::Seconds, 5.0f);
  set(ParamId::Loop, 1.0f);
  showFolder(dir, "a.png");
  ASSERT_TRUE(waitForColour(48, 32, kGood));
  EXPECT_FALSE(cardShown());

  // Each bad slide shows the card; the player knows why.
  const struct {
    int page;
    const char* line;
  } bad[] = {{1, "Vexo Slides: cannot show b.jpg: not a picture"},
             {2, "Vexo Slides: cannot show c.png: damaged or cut short"}};
  for (const auto& b : bad) {
    press(ParamId::Next);
    // The slide being left may itself show a card while the next one is held back until it
    // can be drawn: wait for this page's own failure.
    ASSERT_TRUE(waitUntil([&] { return player_->pageFailed(b.page) && cardShown(); })) << b.line;
    EXPECT_EQ(position().firstShownPage, b.page);
    EXPECT_TRUE(player_->pageFailed(b.page));
  }
  press(ParamId::Next);  // loops to the good picture
  ASSERT_TRUE(waitForColour(48, 32, kGood));
  EXPECT_FALSE(player_->pageFailed(0));

  // Auto play: the good picture stands its 5 s, each bad slide 1.5 s.
  set(ParamId::AutoPlay, 1.0f);
  const double start = now();
  runTo(start + 4.9);
  EXPECT_EQ(position().firstShownPage, 0);
  runTo(start + 5.1);
  EXPECT_EQ(position().firstShownPage, 1);
  runTo(start + 6.7);
  EXPECT_EQ(position().firstShownPage, 2);
  runTo(start + 8.3);
  EXPECT_EQ(position().firstShownPage, 0);

  // Retried renders fail again, but each file is reported once.
  std::vector<std::string> lines = logLines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{bad[0].line, bad[1].line}));
}

}  // namespace
}  // namespace vexo::test
