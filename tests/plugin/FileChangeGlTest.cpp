// Changing "File" while the loader still works for the previous document, with the process-wide
// loader opening test documents whose renders (and opens) the test holds and releases: nothing
// rendered for the document the user left reaches the screen, and a long render of it does
// not hold back the new one.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "ShowGlFixture.h"
#include "loader/Loader.h"
#include "util/Paths.h"

namespace vexo::test {
namespace {

// A switch the loader thread waits on (polling, with a deadline so a broken test fails
// instead of hanging) and the test thread opens.
struct Hold {
  std::atomic<bool> reached{false};   // the loader thread got to the held point
  std::atomic<bool> released{false};  // the test let it go on
  bool honoursCancel = true;          // a render asks its cancel check while it waits

  // Loader thread. False when the cancel check answered true.
  bool wait(const CancelCheck& cancel) {
    reached = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!released && std::chrono::steady_clock::now() < deadline) {
      if (honoursCancel && cancel && cancel()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

// One picture of one flat colour; its renders wait in `hold` when there is one.
class ColourDoc : public Doc {
 public:
  ColourDoc(std::string name, Rgb colour, std::shared_ptr<Hold> hold)
      : name_(std::move(name)), colour_(colour), hold_(std::move(hold)) {}
  int pageCount() override { return 1; }
  void pageSize(int, float& width, float& height) override {
    width = 64.0f;
    height = 48.0f;
  }
  bool render(const DocRequest& request, PageImage& out, const CancelCheck& cancel) override {
    if (hold_ && !hold_->wait(cancel)) return false;
    if (request.width <= 0 || request.height <= 0) return false;
    out.width = request.width;
    out.height = request.height;
    out.bgra = false;
    out.pixels.resize(static_cast<size_t>(request.width) * request.height * 4);
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      out.pixels[i] = static_cast<uint8_t>(colour_.r);
      out.pixels[i + 1] = static_cast<uint8_t>(colour_.g);
      out.pixels[i + 2] = static_cast<uint8_t>(colour_.b);
      out.pixels[i + 3] = 255;
    }
    return true;
  }
  bool refresh() override { return false; }
  std::string pageName(int index) override { return index == 0 ? name_ : std::string(); }
  int findPage(const std::string& name) override { return name == name_ ? 0 : -1; }

 private:
  std::string name_;
  Rgb colour_;
  std::shared_ptr<Hold> hold_;
};

// The documents of the test by path: colour, a hold for its renders, a hold for its open.
struct FakeSource {
  Rgb colour;
  std::shared_ptr<Hold> renderHold;
  std::shared_ptr<Hold> openHold;
};

constexpr Rgb kLeft{220, 40, 40};   // the document the user moves away from
constexpr Rgb kNext{40, 60, 220};   // the one chosen next

class FileChange : public ShowGl<96, 64> {
 protected:
  void SetUp() override {
    ShowGl::SetUp();
    // The loader thread may still be inside an open when the fixture goes: it keeps a share.
    std::shared_ptr<const Sources> sources = sources_;
    setProcessOpenerForTesting([sources](const OpenRequest& request, DocStatus& status,
                                         std::string&) -> DocPtr {
      auto found = sources->find(request.path);
      if (found == sources->end()) {
        status = DocStatus::NotFound;
        return nullptr;
      }
      const FakeSource& source = found->second;
      if (source.openHold) source.openHold->wait(nullptr);
      status = DocStatus::Ok;
      return std::make_unique<ColourDoc>(fileNamePart(request.path), source.colour,
                                         source.renderHold);
    });
  }
  void TearDown() override {
    for (auto& [path, source] : *sources_) release(source.renderHold), release(source.openHold);
    ShowGl::TearDown();
    setProcessOpenerForTesting(nullptr);
  }
  static void release(const std::shared_ptr<Hold>& hold) {
    if (hold) hold->released = true;
  }

  void choose(const std::string& path) {
    ASSERT_EQ(player_->SetTextParameter(index(ParamId::File), path.c_str()), ffgl::kSuccess);
  }
  // One frame; records whether it showed the left document's colour anywhere on a probe.
  void frameChecked() {
    drawOne();
    const Image image = grab();
    for (int x : {20, 48, 76}) {
      if (closeTo(image.at(x, 32), opaque(kLeft), 12)) leftSeen_ = true;
    }
  }
  bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    for (;;) {
      frameChecked();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool nextShown() {
    return closeTo(grab().at(48, 32), opaque(kNext), 3);
  }

  using Sources = std::map<std::string, FakeSource>;
  // Written by the test before its first choice of File only; read by the loader thread.
  std::shared_ptr<Sources> sources_ = std::make_shared<Sources>();
  bool leftSeen_ = false;
};

// The render of the left picture ends only after File moved on (a decode without cancel
// points), and the next document's open is slow: the finished result must not be drawn in
// the meantime, nor afterwards.
TEST_F(FileChange, ARenderFinishedAfterFileMovedOnIsNeverDrawn) {
  auto renderHold = std::make_shared<Hold>();
  renderHold->honoursCancel = false;
  auto openHold = std::make_shared<Hold>();
  (*sources_)["/left/a.png"] = {kLeft, renderHold, nullptr};
  (*sources_)["/next/b.png"] = {kNext, nullptr, openHold};

  choose("/left/a.png");
  ASSERT_TRUE(waitFor([&] { return renderHold->reached.load(); }));
  choose("/next/b.png");
  frameChecked();
  renderHold->released = true;
  ASSERT_TRUE(waitFor([&] { return openHold->reached.load(); }))
      << "the loader never started to open the next document";
  for (int i = 0; i < 30; ++i) frameChecked();
  EXPECT_FALSE(leftSeen_) << "drawn while the next document opened";
  openHold->released = true;
  ASSERT_TRUE(waitFor([&] { return nextShown(); })) << "the next picture never came";
  for (int i = 0; i < 10; ++i) frameChecked();
  EXPECT_FALSE(leftSeen_) << "the left picture reached the screen";
}

// A big picture still decoding (asking its cancel check band by band) when a small one is
// chosen: the decode is abandoned and the small picture comes without waiting for it.
TEST_F(FileChange, ALongRenderOfTheLeftDocumentDoesNotHoldBackTheNext) {
  auto renderHold = std::make_shared<Hold>();  // never released by the test
  (*sources_)["/left/a.png"] = {kLeft, renderHold, nullptr};
  (*sources_)["/next/b.png"] = {kNext, nullptr, nullptr};

  choose("/left/a.png");
  ASSERT_TRUE(waitFor([&] { return renderHold->reached.load(); }));
  choose("/next/b.png");
  EXPECT_TRUE(waitFor([&] { return nextShown(); }))
      << "the next picture waited for the left one's render";
  EXPECT_FALSE(leftSeen_);
}

// A switch to a document whose picture is not rendered yet: the picture on screen stays,
// unchanged, until the next one can be drawn, which then replaces it at once. A next picture
// that never comes is waited for 3 s at most.
TEST_F(FileChange, ThePictureOnScreenStaysUntilTheNextDocumentCanBeDrawn) {
  auto nextHold = std::make_shared<Hold>();
  auto lastHold = std::make_shared<Hold>();  // never released by the test
  (*sources_)["/left/a.png"] = {kLeft, nullptr, nullptr};
  (*sources_)["/next/b.png"] = {kNext, nextHold, nullptr};
  (*sources_)["/last/c.png"] = {kNext, lastHold, nullptr};
  auto leftShown = [&] { return closeTo(grab().at(48, 32), opaque(kLeft), 3); };

  choose("/left/a.png");
  ASSERT_TRUE(waitFor(leftShown));
  choose("/next/b.png");
  ASSERT_TRUE(waitFor([&] { return nextHold->reached.load(); }));
  for (int i = 0; i < 20; ++i) {
    frameChecked();
    ASSERT_TRUE(leftShown()) << "frame " << i << " of the wait: " << describe(grab().at(48, 32));
  }
  EXPECT_TRUE(position().holdActive);
  nextHold->released = true;
  int blank = 0;
  ASSERT_TRUE(waitFor([&] {
    if (nextShown()) return true;
    if (!leftShown()) ++blank;
    return false;
  }));
  EXPECT_EQ(blank, 0) << "frames between the two pictures showed neither";

  choose("/last/c.png");
  ASSERT_TRUE(waitFor([&] { return lastHold->reached.load(); }));
  runTo(now() + 2.9);
  EXPECT_TRUE(nextShown()) << "the wait ended before 3 s";
  runTo(now() + 0.2);
  EXPECT_FALSE(position().holdActive) << "the wait outlasted 3 s";
  EXPECT_FALSE(nextShown());
}

}  // namespace
}  // namespace vexo::test
