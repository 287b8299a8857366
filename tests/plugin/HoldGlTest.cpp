// A change to a picture that has no pixels yet, through a real Player and the process-wide
// loader: the picture on screen stays, unchanged, until the next one can be drawn, and the
// transition then runs from its start. The clock stands still while the loader works, so
// every frame of the wait is checked.
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "ShowGlFixture.h"

namespace vexo {
namespace {

using test::Rgb;

class HoldShow : public test::ShowGl<64, 48> {
 protected:
  void SetUp() override {
    ShowGl::SetUp();
    if (HasFatalFailure()) return;
    set(ParamId::Loop, 0);  // slide 5 is no neighbour of slide 1: nothing asks for it early
    set(ParamId::Transition, 1);  // "Fade"
    set(ParamId::Duration, 0.5f);
  }

  static Rgb colour(size_t slide) { return test::showColours()[slide]; }
  test::Pixel centre() const { return grab().at(kWidth / 2, kHeight / 2); }

  // Presses Last on slide 1 and draws frames on the frozen clock until the change stops
  // waiting; every one of them must still show slide 1.
  void pressLastAndWait() {
    ASSERT_TRUE(waitForColour(kWidth / 2, kHeight / 2, colour(0)));
    press(ParamId::Last);
    int frames = 0, other = 0;
    const bool released = waitUntil([&] {
      ++frames;
      if (!test::closeTo(centre(), test::opaque(colour(0)), 3)) ++other;
      return !position().holdActive;
    });
    ASSERT_TRUE(released) << "the change waited for more than " << kWaitSeconds << " s";
    EXPECT_EQ(other, 0) << other << " of " << frames << " frames did not show slide 1";
    EXPECT_EQ(display(), "5 / 5");
    EXPECT_TRUE(position().transitionActive);
    EXPECT_DOUBLE_EQ(position().transitionStart, now());
  }

  test::TempDir dir_;
};

TEST_F(HoldShow, ThePictureOnScreenStaysUntilTheNextCanBeDrawn) {
  writeShow(dir_, 5, kWidth, kHeight);
  showFolder(dir_, "a.png");
  pressLastAndWait();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(test::closeTo(centre(), test::opaque(colour(0)), 3)) << "not from its start";
  runTo(now() + 0.6);
  EXPECT_TRUE(test::closeTo(centre(), test::opaque(colour(4)), 3))
      << test::describe(centre());
}

// The loader's answer to a new "File" plans the chosen picture at once: with the host drawing
// (the frames would plan it themselves) and the clock standing still, no frame is needed.
TEST_F(HoldShow, ANewFolderIsAskedForBeforeTheNextFrame) {
  writeShow(dir_, 3, kWidth, kHeight);
  frames(3);
  const std::string path = dir_.file(test::pictureName(1));
  ASSERT_EQ(player_->SetTextParameter(index(ParamId::File), path.c_str()), ffgl::kSuccess);
  const std::shared_ptr<Channel> channel = player_->channel();
  auto asked = [&] {
    std::lock_guard<std::mutex> lock(channel->mutex);
    for (const PageRequest& r : channel->prefetch) {
      if (r.kind == RequestKind::Thumb && r.page == 1 && r.priority == 0) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  while (!asked() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(asked()) << "the thumbnail of b.png was not asked for before a frame";
  EXPECT_TRUE(waitForColour(kWidth / 2, kHeight / 2, colour(1)));
  // The frames plan for themselves from then on: that early list must not outlive them.
  std::lock_guard<std::mutex> lock(channel->mutex);
  EXPECT_TRUE(channel->prefetch.empty()) << channel->prefetch.size() << " requests left";
}

TEST_F(HoldShow, APictureThatFailsDoesNotHoldTheShow) {
  writeShow(dir_, 4, kWidth, kHeight);
  std::ofstream(dir_.file("e.png"), std::ios::binary) << "not a picture at all";
  showFolder(dir_, "a.png");
  pressLastAndWait();  // released by the failure, the clock never moved
}

// The host re-creates the instance (some do on an output resize): the new one draws the
// picture from its first frame on, from the folder listing and the thumbnail the process
// kept, and keeps it when the loader's own listing arrives.
TEST_F(HoldShow, ARecreatedInstanceDrawsThePictureFromItsFirstFrame) {
  writeShow(dir_, 3, kWidth, kHeight);
  showFolder(dir_, "b.png");
  ASSERT_TRUE(waitForColour(kWidth / 2, kHeight / 2, colour(1)));

  createPlayer();
  if (HasFatalFailure()) return;
  const std::string path = dir_.file("b.png");
  ASSERT_EQ(player_->SetTextParameter(index(ParamId::File), path.c_str()), ffgl::kSuccess);
  for (int i = 0; i < 3; ++i) {
    frames(1);
    ASSERT_TRUE(test::closeTo(centre(), test::opaque(colour(1)), 3))
        << "frame " << i << ": " << test::describe(centre());
  }
  const bool listed = waitUntil([&] { return !document().provisional && document().docGen > 0; });
  ASSERT_TRUE(listed) << "the loader's listing never replaced the kept one";
  EXPECT_TRUE(test::closeTo(centre(), test::opaque(colour(1)), 3)) << test::describe(centre());
  EXPECT_EQ(display(), "2 / 3");
}

}  // namespace
}  // namespace vexo
