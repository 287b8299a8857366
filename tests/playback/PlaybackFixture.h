#pragma once
// A Playback wired to a recording host and a real Channel, with the library clock under the
// test's control. The test plays the loader by writing published states into the Channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "loader/Channel.h"
#include "playback/Playback.h"
#include "util/Clock.h"

namespace vexo::test {

// Records what Playback reports back, as the Player's kit events would carry it.
class RecordingHost : public PlaybackHost {
 public:
  struct Notice {
    bool keep = false;
    std::vector<std::string> oldNames;
    std::vector<std::string> newNames;
  };

  float slideValue() const override { return slide; }
  void storeSlideValue(float value) override {
    slide = value;
    ++valueEvents;
  }
  void setSlideDisplayName(const std::string& name) override {
    displayName = name;
    ++nameEvents;
  }
  void pageListChanged(bool keep, const std::vector<std::string>& oldNames,
                       const std::vector<std::string>& newNames, int32_t) override {
    notices.push_back({keep, oldNames, newNames});
  }
  void wakeLoader() override { ++wakes; }
  bool pageFailed(int32_t page) const override { return failedPages.count(page) != 0; }

  float slide = 0.0f;
  int valueEvents = 0;
  std::string displayName;
  int nameEvents = 0;
  std::vector<Notice> notices;
  int wakes = 0;
  std::set<int32_t> failedPages;  // pictures that cannot be shown
};

inline double gTestNow = 1000.0;
inline double testClock() { return gTestNow; }

// "p00.jpg", "p01.jpg", ...: names that sort in index order.
inline std::vector<std::string> pictureNames(int count, const char* prefix = "p") {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d.jpg", prefix, i);
    names.push_back(name);
  }
  return names;
}

class PlaybackTest : public ::testing::Test {
 protected:
  PlaybackTest() : channel(std::make_shared<Channel>()), playback(channel, host, true) {
    gTestNow = 1000.0;
    setClockSourceForTesting(&testClock);
    params.seconds = 5.0f;
    params.beats = 3.0f;  // "8"
  }
  ~PlaybackTest() override { setClockSourceForTesting(nullptr); }

  // What the loader does when it finishes an open (or a rescan, byWatch).
  void publish(const std::vector<std::string>& names, DocStatus status = DocStatus::Ok,
               bool byWatch = false) {
    std::lock_guard<std::mutex> lock(channel->mutex);
    channel->docGen = ++generation;
    channel->status = static_cast<int32_t>(status);
    channel->pageSizes.assign(names.size(), PageSize{640.0f, 480.0f});
    channel->pageNames = names;
    channel->loading = false;
    channel->changedByWatch = byWatch;
    channel->publishedSerial = channel->openSerial;  // it answers the latest request
    channel->stateVersion += 1;
  }
  // What the loader does when an open starts.
  void publishLoading() {
    std::lock_guard<std::mutex> lock(channel->mutex);
    channel->loading = true;
    channel->stateVersion += 1;
  }
  // Asks for `file` and lets the loader answer with `names` (one frame).
  void open(const std::string& file, const std::vector<std::string>& names) {
    source.file = file;
    playback.checkSource(source);
    publish(names);
    frame();
  }

  // One frame `step` seconds after the previous one, in the Player's order.
  void frame(double step = 1.0 / 60.0, FrameControls controls = {}) {
    now += step;
    gTestNow = now;
    FrameTime time = clock.tick(now);
    playback.applyLayoutSwitch(params);
    playback.checkSource(source);
    playback.takeOverDocumentState(params, now);
    playback.applyFrameControls(params, controls, time, scrollStep);
  }
  void press(int32_t button) {
    FrameControls controls;
    controls.pendingEvents.push_back(button);
    frame(1.0 / 60.0, controls);
  }
  void seek(float value, double step = 1.0 / 60.0) {
    FrameControls controls;
    controls.slideSeekPending = true;
    controls.slideSeekValue = value;
    frame(step, controls);
  }
  // Frames at `fps` for `seconds`.
  void run(double seconds, double fps = 60.0) {
    int frames = static_cast<int>(seconds * fps + 0.5);
    for (int i = 0; i < frames; ++i) frame(1.0 / fps);
  }

  // 1-based number of the first picture in view, as a person counts.
  int shown() const { return playback.position().firstShownPage + 1; }
  int spread() const { return playback.position().currentSpread; }
  double scroll() const { return playback.position().scrollPosition; }

  RecordingHost host;
  std::shared_ptr<Channel> channel;
  Playback playback;
  PlaybackParams params;  // Single layout, Cut, Loop and Auto Play off
  SourceParams source;
  FrameClock clock;
  ScrollStep scrollStep;
  double now = 1000.0;
  int32_t generation = 0;
};

}  // namespace vexo::test
