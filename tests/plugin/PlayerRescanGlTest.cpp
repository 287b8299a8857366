// Folder rescans (Watch Folder) while a picture is on screen, through a Player linked into the
// test on the test's clock: what the frames draw from the moment the change is made until the
// loader's new page list has been taken over and answered.
#include <chrono>
#include <filesystem>
#include <string>

#include "ShowGlFixture.h"

namespace vexo {
namespace {

using test::gShowNow;
using test::Image;
using test::Pixel;
using test::Rgb;

class Rescans : public test::ShowGl<200, 100> {
 protected:
  void SetUp() override {
    ShowGl::SetUp();
    if (HasFatalFailure()) return;
    set(ParamId::WatchFolder, 1);
    set(ParamId::JumpToNew, 0);
  }

  static Rgb colour(size_t i) { return test::showColours()[i]; }
  const PageDrawCounts& draws() const { return player_->renderer().lastPageDraws(); }

  // Lets the loader's next rescan come (it runs every 2 s on the plugin's clock) and draws
  // frames until its page list is taken over, then `after` more; `check` sees every frame
  // from the one that took the new list over (before it, the plugin cannot know).
  void rescan(const std::function<void()>& check, int after = 20) {
    const int32_t shownGen = document().docGen;
    gShowNow.store(now() + 2.5);
    const bool taken = waitUntil([&] {
      if (document().docGen == shownGen) return false;
      check();
      return true;
    });
    ASSERT_TRUE(taken) << "no rescan was published within " << kWaitSeconds << " s";
    for (int i = 0; i < after; ++i) {
      frames(1);
      check();
    }
  }

  test::TempDir dir_;
};

// Zoom 2 shows the middle of a picture four times the output's size, which the thumbnail
// cannot serve: the page is drawn from its sharp picture once that is there. A new file that
// sorts first moves the shown picture to index 1; the picture itself did not change, so no
// frame goes back to the thumbnail.
TEST_F(Rescans, AnUnrelatedNewFileKeepsTheShownPictureSharp) {
  writeShow(dir_, 2, 4 * kWidth, 4 * kHeight);  // more pixels than the thumbnail has
  set(ParamId::Zoom, 2);
  showFolder(dir_, "a.png");
  ASSERT_TRUE(waitUntil([&] { return draws().sharp == 1; })) << "never drawn sharp";
  ASSERT_TRUE(test::writeSolidPicture(dir_.file("0.png"), kWidth, kHeight, colour(2)));
  int fallbacks = 0;
  rescan([&] { fallbacks += draws().sharp == 1 && draws().thumbnail == 0 ? 0 : 1; });
  EXPECT_EQ(fallbacks, 0) << "frames not drawn from the sharp picture";
  EXPECT_EQ(display(), "2 / 3");
  EXPECT_TRUE(test::closeTo(grab().at(100, 50), test::opaque(colour(0)), 3));
}

// a.png, wide and red, is overwritten with a tall green picture. The old textures would show
// the old picture in the new shape: no frame may draw them. Once the new picture has arrived it
// fills its own box (50 x 100 in the middle) and nothing beside it.
TEST_F(Rescans, AnOverwrittenPictureIsNeverDrawnFromItsOldTextures) {
  writeShow(dir_, 2, kWidth, kHeight);
  showFolder(dir_, "a.png");
  ASSERT_TRUE(waitForColour(100, 50, colour(0)));
  const std::string path = dir_.file("a.png");
  const auto written = std::filesystem::last_write_time(path);
  // Large enough that its new thumbnail takes a while: until it comes, the page has nothing
  // of its own generation to draw.
  ASSERT_TRUE(test::writeSolidPicture(path, 1500, 3000, colour(2)));
  // A later modification time whatever the file system's clock resolution.
  std::filesystem::last_write_time(path, written + std::chrono::seconds(5));
  int oldPixels = 0;
  rescan([&] {
    const Image image = grab();
    for (int x : {20, 90, 100, 110, 180})
      oldPixels += test::closeTo(image.at(x, 50), test::opaque(colour(0)), 40) ? 1 : 0;
  });
  EXPECT_EQ(oldPixels, 0) << "pixels of the overwritten picture were drawn";
  ASSERT_TRUE(waitForColour(100, 50, colour(2))) << "the new picture never came";
  const Image image = grab();
  EXPECT_EQ(image.at(20, 50).a, 0) << test::describe(image.at(20, 50));
  EXPECT_EQ(image.at(180, 50).a, 0) << test::describe(image.at(180, 50));
}

}  // namespace
}  // namespace vexo
