#pragma once
// A fixture for shows through a real plugin library in the project's host: a running session
// that draws frame after frame until a shown parameter reads what the test waits for, with
// the host's parameter calls in between. The loaded library keeps its own clock, so time is
// real here: waits have generous deadlines.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "ParamAssignment.h"
#include "ParamDisplay.h"
#include "Session.h"
#include "TempDir.h"

namespace vexo::test {

class ShowHostTest : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;
  static constexpr int kWaitSeconds = 20;

  // A session of `plugin` with `shownParam` shown from frame 0, `sets` applied before it.
  static tools::SessionOptions showSession(const std::string& plugin, const std::string& profile,
                                           const std::string& shownParam,
                                           const std::vector<std::string>& sets) {
    tools::SessionOptions o = smallSession(plugin, profile, 1);
    o.fps = 60;
    o.pngFrames.clear();
    o.showParams = {shownParam};
    o.showFrames = {0};
    for (const std::string& set : sets) o.changes.push_back({0, *tools::parseAssignment(set)});
    return o;
  }

  void start(const tools::SessionOptions& options) {
    shownParam_ = options.showParams.at(0);
    session_ = std::make_unique<tools::Session>(options);
    ASSERT_TRUE(session_->load() && session_->scan() && session_->start())
        << describeProblems(session_->result());
  }

  // Draws frames until the shown parameter satisfies `done`, or kWaitSeconds passed.
  bool drawUntil(const std::function<bool(const tools::ParamShow&)>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
    do {
      session_->renderFrame(frame_++);
      if (!session_->readShown(shownParam_, shown_)) return false;
      if (done(shown_)) return true;
    } while (Clock::now() < deadline);
    return false;
  }

  void press(const std::string& button) {
    set(button, 1.f);
    set(button, 0.f);
  }
  void set(const std::string& name, float value) {
    const int index = tools::findParam(session_->result().params, name);
    ASSERT_GE(index, 0) << name;
    ASSERT_TRUE(session_->calls().setFloat(session_->instance(), index, value));
  }
  void setText(const std::string& name, const std::string& text) {
    const int index = tools::findParam(session_->result().params, name);
    ASSERT_GE(index, 0) << name;
    texts_.push_back(std::make_unique<std::string>(text));  // the host keeps its texts alive
    ASSERT_TRUE(session_->calls().setText(session_->instance(), index, texts_.back()->c_str()));
  }

  void finish() {
    session_->finish();
    EXPECT_TRUE(session_->result().clean()) << describeProblems(session_->result());
  }

  TempDir dir_;
  std::unique_ptr<tools::Session> session_;
  int frame_ = 0;
  tools::ParamShow shown_;

 private:
  std::string shownParam_;
  std::vector<std::unique_ptr<std::string>> texts_;
};

}  // namespace vexo::test
