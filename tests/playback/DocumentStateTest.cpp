/*
 * Tests how the playback object turns the host's source settings into open requests on a shared
 * channel, and how it takes over the document states a loader publishes there. Some tests set
 * source fields, call checkSource and read the channel back under its mutex. Others drive a whole
 * document through the fixture's open, publish, publishLoading and frame helpers, then check the
 * position, the host's notices and its display name. A published state is taken over only when its
 * publishedSerial matches the current openSerial; a state for an earlier request is held back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "PlaybackFixture.h"

namespace vexo::test {
namespace {

// Fixture adding locked readers of the shared channel and a helper that plays a folder rescan.
class DocumentStateTest : public PlaybackTest {
 protected:
  int32_t openSerial() {
    // The channel is shared with the loader, so every read or write of its fields here holds
    // channel->mutex.
    std::lock_guard<std::mutex> lock(channel->mutex);
    return channel->openSerial;
  }
  uint32_t seed() {
    std::lock_guard<std::mutex> lock(channel->mutex);
    return channel->seed;
  }
  // A folder rescan by the loader.
  void rescan(const std::vector<std::string>& names) {
    // The true third argument marks the state as a rescan rather than an answer to a new open;
    // frame() lets playback take it over.
    publish(names, DocStatus::Ok, true);
    frame();
  }
  // The name must be in the list, because only the first match is erased.
  static std::vector<std::string> without(std::vector<std::string> names, const std::string& name) {
    names.erase(std::find(names.begin(), names.end(), name));
    return names;
  }
};

// The queues are filled first so the test can show that a new open request empties them.
TEST_F(DocumentStateTest, OpenRequestWritesTheChannel) {
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    channel->urgent.resize(3);
    channel->prefetch.resize(2);
  }
  // The seed comes from this clock: 1234.5678 s is 1234567 ms, which is already odd.
  gTestNow = 1234.5678;
  // Surrounding spaces and the tab are trimmed before the path is written.
  source.file = "  /pics/b.jpg \t";
  source.order = 2.0f;
  source.watchFolder = 1.0f;
  EXPECT_TRUE(playback.checkSource(source));
  std::lock_guard<std::mutex> lock(channel->mutex);
  EXPECT_EQ(channel->path, "/pics/b.jpg");
  EXPECT_EQ(channel->order, 2);
  EXPECT_TRUE(channel->watch);
  EXPECT_EQ(channel->seed, 1234567u);  // milliseconds, made odd
  EXPECT_EQ(channel->openSerial, 1);
  EXPECT_TRUE(channel->loading);
  EXPECT_TRUE(playback.document().loading);
  EXPECT_EQ(playback.document().loadingSince, 1234.5678);
  EXPECT_TRUE(channel->urgent.empty());
  EXPECT_TRUE(channel->prefetch.empty());
}

TEST_F(DocumentStateTest, WhichSourceChangesSendARequest) {
  struct Case {
    const char* file;
    float order;
    bool sends;
  };
  // Each send raises openSerial and host.wakes by one. Trimmed or unchanged input does not send,
  // and order 0.4 still counts as element 0.
  const Case cases[] = {
      {"", 0.0f, true},                // the first check always asks (the empty path too)
      {"", 0.0f, false},
      {"/pics/a.jpg", 0.0f, true},
      {"/pics/a.jpg", 0.0f, false},    // the same path again
      {"  /pics/a.jpg  ", 0.0f, false},  // with spaces around it
      {"/pics/a.jpg", 0.4f, false},    // still element 0
      {"/pics/a.jpg", 3.0f, true},     // "Shuffle"
      {"/pics/A.jpg", 3.0f, true},     // names are compared byte-wise
  };
  // Expected number of requests sent so far.
  int32_t serial = 0;
  for (const Case& c : cases) {
    source.file = c.file;
    source.order = c.order;
    EXPECT_EQ(playback.checkSource(source), c.sends) << c.file << " " << c.order;
    if (c.sends) ++serial;
    EXPECT_EQ(openSerial(), serial) << c.file << " " << c.order;
    EXPECT_EQ(host.wakes, serial) << c.file << " " << c.order;
  }
}

// A path of only whitespace trims to empty and leaves loading false on both sides.
TEST_F(DocumentStateTest, EmptyPathIsNotLoading) {
  source.file = " ";
  playback.checkSource(source);
  EXPECT_FALSE(playback.document().loading);
  std::lock_guard<std::mutex> lock(channel->mutex);
  EXPECT_FALSE(channel->loading);
}

// The watch flag reaches the channel even when checkSource sends no request.
TEST_F(DocumentStateTest, WatchIsWrittenEveryTime) {
  source.file = "/pics/a.jpg";
  source.watchFolder = 1.0f;
  playback.checkSource(source);
  source.watchFolder = 0.0f;
  EXPECT_FALSE(playback.checkSource(source));
  std::lock_guard<std::mutex> lock(channel->mutex);
  EXPECT_FALSE(channel->watch);
}

// Shuffle, then element 0, then shuffle again sends three requests. The last seed is taken 5 s
// later, so it differs from the first and stays odd.
TEST_F(DocumentStateTest, ShuffleAgainSendsANewSeed) {
  source.file = "/pics/a.jpg";
  source.order = 3.0f;
  playback.checkSource(source);
  const uint32_t first = seed();
  gTestNow += 2.0;
  source.order = 0.0f;
  playback.checkSource(source);
  gTestNow += 3.0;
  source.order = 3.0f;
  EXPECT_TRUE(playback.checkSource(source));
  EXPECT_NE(seed(), first);
  EXPECT_EQ(seed() & 1u, 1u);
  EXPECT_EQ(openSerial(), 3);
}

// A loading state keeps the page count and position (p03 is picture 4) and moves loadingSince
// forward.
TEST_F(DocumentStateTest, LoadingKeepsThePicturesOnScreen) {
  open("/pics/p03.jpg", pictureNames(10));
  const double before = playback.document().loadingSince;
  publishLoading();
  frame();
  EXPECT_TRUE(playback.document().loading);
  EXPECT_GT(playback.document().loadingSince, before);
  EXPECT_EQ(playback.document().pageCount, 10);
  EXPECT_EQ(shown(), 4);
}

// goToSpread(7) shows picture 8. A state with only loading cleared and stateVersion bumped adds no
// notice and keeps that position.
TEST_F(DocumentStateTest, SameGenerationAndStatusOnlyClearLoading) {
  open("/pics/p03.jpg", pictureNames(10));
  const size_t notices = host.notices.size();
  playback.goToSpread(params, 7, true, now);
  publishLoading();
  frame();
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    channel->loading = false;
    channel->stateVersion += 1;
  }
  frame();
  EXPECT_FALSE(playback.document().loading);
  EXPECT_EQ(host.notices.size(), notices);
  EXPECT_EQ(shown(), 8);
}

// The user moved from a.jpg to b.jpg; the loader still publishes for the old request (a
// rescan of a's folder, or the open of a path already left). Nothing of it is taken over, and
// the player neither takes results nor asks for pages until the answer to b.jpg arrives.
TEST_F(DocumentStateTest, StatesPublishedForAnEarlierRequestWait) {
  open("/a/p01.jpg", pictureNames(4));
  EXPECT_FALSE(playback.document().awaitingOpen());
  // Recorded so the loop can show that no stale state replaces the shown document.
  const int32_t shownGen = playback.document().docGen;
  source.file = "/b/p02.jpg";
  frame();
  EXPECT_TRUE(playback.document().awaitingOpen());
  // Both a rescan and a plain open answer are published with publishedSerial one behind
  // openSerial, so both belong to the old request.
  for (bool byWatch : {true, false}) {
    publish(pictureNames(5), DocStatus::Ok, byWatch);
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      channel->publishedSerial = channel->openSerial - 1;
    }
    frame();
    EXPECT_EQ(playback.document().docGen, shownGen) << byWatch;
    EXPECT_EQ(playback.document().pageCount, 4) << byWatch;
    EXPECT_TRUE(playback.document().loading) << byWatch;
    EXPECT_TRUE(playback.document().awaitingOpen()) << byWatch;
  }
  // The matching answer for b is taken over, and p02 is the third picture.
  publish(pictureNames(6));
  frame();
  EXPECT_FALSE(playback.document().awaitingOpen());
  EXPECT_FALSE(playback.document().loading);
  EXPECT_EQ(playback.document().pageCount, 6);
  EXPECT_EQ(shown(), 3);
}

// A NotFound answer empties the show and sends a notice with keep false that carries the old
// names.
TEST_F(DocumentStateTest, FailedOpenEmptiesTheShow) {
  open("/pics/p03.jpg", pictureNames(10));
  source.file = "/gone/x.jpg";
  playback.checkSource(source);
  publish({}, DocStatus::NotFound);
  frame();
  EXPECT_EQ(playback.document().pageCount, 0);
  EXPECT_EQ(playback.document().status, DocStatus::NotFound);
  ASSERT_FALSE(host.notices.empty());
  EXPECT_FALSE(host.notices.back().keep);
  EXPECT_EQ(host.notices.back().oldNames, pictureNames(10));
  EXPECT_EQ(host.displayName, "Slide (no images)");
}

// On the first load, slide 0.5 over 11 pictures shows picture 6, not the picked p02. The next open
// uses the picked p08, which is picture 9.
TEST_F(DocumentStateTest, FirstLoadUsesTheSliderThenThePickedPicture) {
  params.slide = 0.5f;  // restored by the host before the first frame
  open("/pics/p02.jpg", pictureNames(11));
  EXPECT_EQ(shown(), 6);
  EXPECT_TRUE(host.notices.back().newNames == pictureNames(11));
  open("/pics/p08.jpg", pictureNames(11));
  EXPECT_EQ(shown(), 9);
}

// An empty first document does not use up the slider, so the first real load still follows it.
TEST_F(DocumentStateTest, EmptyFirstDocumentLeavesTheSliderForTheFirstPictures) {
  params.slide = 0.5f;
  open("", {});
  open("/pics/p02.jpg", pictureNames(11));
  EXPECT_EQ(shown(), 6);
}

TEST_F(DocumentStateTest, LoadStartsAtThePickedPictureInEveryLayout) {
  const LayoutMode layouts[] = {LayoutMode::Single, LayoutMode::TwoUp,
                                LayoutMode::ScrollVertical};
  // The folders alternate so that each open is another document.
  const int expected[] = {6, 5, 6};  // Two Up shows pictures 5-6
  for (size_t i = 0; i < std::size(layouts); ++i) {
    params.layoutMode = layouts[i];
    open(i % 2 ? "/pics/p05.jpg" : "/other/p05.jpg", pictureNames(8));
    EXPECT_EQ(shown(), expected[i]) << int(layouts[i]);
  }
}

TEST_F(DocumentStateTest, RescanKeepsOrJumpsToTheNewPicture) {
  struct Case {
    LayoutMode layout;
    bool jumpToNew;
    const char* added;
    const char* firstInView;
  };
  // With jumpToNew the added picture is shown. Otherwise the view stays on p04 by name, even when
  // an earlier-sorting name shifts its index.
  const Case cases[] = {
      {LayoutMode::Single, true, "p05b.jpg", "p05b.jpg"},
      {LayoutMode::Single, false, "a.jpg", "p04.jpg"},  // sorts before the shown picture
      {LayoutMode::Single, false, "p09b.jpg", "p04.jpg"},
      {LayoutMode::ScrollVertical, true, "p05b.jpg", "p05b.jpg"},
      {LayoutMode::ScrollVertical, false, "a.jpg", "p04.jpg"},
      {LayoutMode::TwoUp, true, "p07b.jpg", "p07b.jpg"},  // spread 4: p07b, p08
      {LayoutMode::TwoUp, true, "p04b.jpg", "p04.jpg"},   // already in view: spread 2
  };
  for (const Case& c : cases) {
    params.layoutMode = c.layout;
    params.jumpToNew = c.jumpToNew ? 1.0f : 0.0f;
    std::vector<std::string> names = pictureNames(10);
    open("/pics/p04.jpg", names);
    // 4/9 of the range of a 10-picture strip places the scroll on p04.
    if (c.layout == LayoutMode::ScrollVertical) seek(4.0f / 9.0f);
    names.push_back(c.added);
    std::sort(names.begin(), names.end());
    rescan(names);
    EXPECT_TRUE(host.notices.back().keep);
    EXPECT_EQ(host.notices.back().oldNames, pictureNames(10));
    EXPECT_EQ(playback.document().pageCount, 11);
    EXPECT_EQ(names[playback.position().firstShownPage], c.firstInView)
        << int(c.layout) << " " << c.added;
  }
}

TEST_F(DocumentStateTest, RescanThatDeletesTheShownPictureKeepsTheSpreadNumber) {
  struct Case {
    int shownIndex;
    int keptPictures;
    int expectedSpread;
  };
  // The spread number is kept but clamped: with 9 pictures left the last spread is 8, with 1 left
  // it is 0.
  const Case cases[] = {{4, 9, 4}, {9, 9, 8}, {0, 1, 0}};
  for (const Case& c : cases) {
    std::vector<std::string> names = pictureNames(10);
    open("/pics/p00.jpg", names);
    playback.goToSpread(params, c.shownIndex, true, now);
    frame();
    names = without(names, names[c.shownIndex]);
    names.resize(c.keptPictures);
    rescan(names);
    EXPECT_EQ(spread(), c.expectedSpread) << c.shownIndex << " " << c.keptPictures;
  }
}

// The scroll on p09 (position 9) is clamped to 3, the last of 4 pictures.
TEST_F(DocumentStateTest, RescanInAScrollLayoutClampsThePosition) {
  params.layoutMode = LayoutMode::ScrollVertical;
  open("/pics/p09.jpg", pictureNames(10));
  rescan(pictureNames(4));
  EXPECT_EQ(scroll(), 3.0);
}

// The press at 4 s restarts the count, so the next 4 s do not advance. The rescan then cuts the
// transition and restarts the count, so the next advance comes a full 5 s after the rescan.
TEST_F(DocumentStateTest, DocumentChangeStopsMotionAndRestartsTheCount) {
  params.transition = 1.0f;
  params.duration = 0.8f;
  params.autoPlay = 1.0f;
  open("/pics/p00.jpg", pictureNames(10));
  run(4.0);
  press(kButtonNext);
  ASSERT_TRUE(playback.position().transitionActive);
  run(4.0);
  std::vector<std::string> names = pictureNames(10);
  names.push_back("p99.jpg");
  rescan(names);
  EXPECT_FALSE(playback.position().transitionActive);
  EXPECT_EQ(playback.position().lastChangeTime, now);
  run(4.9);
  EXPECT_EQ(shown(), 2);
  run(0.2);
  EXPECT_EQ(shown(), 3);
}

}  // namespace
}  // namespace vexo::test
