// Several instances sharing the loader, in synchronous passes with test documents and a
// settable clock: requests of equal priority served in turn, and a long render that steps
// aside for the first picture another instance waits for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeDoc.h"
#include "LoaderTestUtil.h"
#include "loader/Loader.h"

namespace vexo {
namespace {

using test::FakeClock;
using test::FakeLibrary;
using test::RenderRecord;
using test::published;
using test::setPrefetch;
using test::setUrgent;
using test::sharp;
using test::thumb;

constexpr int kLongSteps = 10;  // cancel checks of a long render

class LoaderTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeClock::set(1000.0);
    reset();
  }

  void reset() {
    library = std::make_shared<FakeLibrary>();
    Loader::Options options;
    options.opener = library->opener();
    options.startsThread = false;
    loader = std::make_unique<Loader>(std::move(options));
  }

  // A registered channel whose document at `path` (3 pages) is open.
  std::shared_ptr<Channel> openChannel(const std::string& path) {
    library->setPages(path, {"p0", "p1", "p2"});
    auto ch = makeChannel(kModeSlides, nullptr, nullptr);
    test::requestOpen(*ch, path);
    loader->registerChannel(ch);
    pass();
    EXPECT_EQ(published(*ch).status, static_cast<int32_t>(DocStatus::Ok)) << path;
    return ch;
  }

  void pass(int count = 1) {
    for (int i = 0; i < count; ++i) loader->runPass();
  }

  std::vector<std::string> renderedPaths() const {
    std::vector<std::string> paths;
    for (const test::RenderRecord& r : library->renders()) paths.push_back(r.path);
    return paths;
  }

  FakeClock clock;
  std::shared_ptr<FakeLibrary> library;
  std::unique_ptr<Loader> loader;
};

// 2 to 8 instances each keep asking for a thumbnail of the same priority (the player takes
// every answer, so the request is wanted again). Whatever the order of registration and of
// drawing, each round serves every instance once, in the same order every round, and nothing
// is asked to step aside.
TEST_F(LoaderTurn, RequestsOfEqualPriorityAreServedInTurn) {
  const auto check = [this](const std::vector<int>& registration, bool lastDrawsLast,
                            int32_t priority) {
    const size_t n = registration.size();
    std::string name = std::to_string(n) + " instances, priority " + std::to_string(priority) +
                       ", registered";
    for (int i : registration) name += " " + std::to_string(i);
    name += lastDrawsLast ? ", the last registered draws last" : ", it draws first";
    reset();
    std::vector<std::shared_ptr<Channel>> channels;
    for (int i : registration) channels.push_back(openChannel("/c" + std::to_string(i)));
    for (size_t k = 0; k < n; ++k) {
      Channel& ch = *channels[k];
      const double rank = static_cast<double>(lastDrawsLast ? k : n - k);
      ch.lastFrameTime.store(FakeClock::read() - 1.0 + 0.01 * rank);
      setUrgent(ch, {thumb(test::docGenOf(ch), 0, priority)});
    }
    std::map<std::string, int> served;
    int widestGap = 0;  // most renders of one instance less those of another, after any pass
    for (size_t p = 0; p < 4 * n; ++p) {
      pass();
      for (const auto& ch : channels) test::takeResults(*ch);
      const std::vector<RenderRecord> renders = library->renders();
      ASSERT_EQ(renders.size(), p + 1) << name;
      ++served[renders.back().path];
      const auto counts = [&served](const auto& ch) { return served[ch->path]; };
      int fewest = counts(channels[0]), most = fewest;
      for (const auto& ch : channels) {
        fewest = std::min(fewest, counts(ch));
        most = std::max(most, counts(ch));
      }
      widestGap = std::max(widestGap, most - fewest);
    }
    EXPECT_LE(widestGap, 1) << name;
    const std::vector<std::string> paths = renderedPaths();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.begin() + n).size(), n) << name;
    size_t firstOutOfTurn = 0;  // a render that is not the one a round before
    for (size_t k = n; k < paths.size() && !firstOutOfTurn; ++k) {
      if (paths[k] != paths[k - n]) firstOutOfTurn = k;
    }
    EXPECT_EQ(firstOutOfTurn, 0u) << name;
    EXPECT_EQ(library->cancelledRenders.load(), 0) << name;
    loader.reset();
  };
  for (int n = 2; n <= 8; ++n) {
    std::vector<std::vector<int>> orders;
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    if (n <= 4) {
      do orders.push_back(order);
      while (std::next_permutation(order.begin(), order.end()));
    } else {
      orders.push_back(order);
      orders.emplace_back(order.rbegin(), order.rend());
      std::vector<int> interleaved;  // 0, n-1, 1, n-2, ...
      for (int i = 0; i < (n + 1) / 2; ++i) {
        interleaved.push_back(i);
        if (n - 1 - i != i) interleaved.push_back(n - 1 - i);
      }
      orders.push_back(interleaved);
    }
    for (const std::vector<int>& registration : orders) {
      for (const bool lastDrawsLast : {true, false}) {
        for (const int32_t priority : {0, 1}) check(registration, lastDrawsLast, priority);
      }
    }
  }
}

// Between instances not served yet, the one that has waited longest goes first, not the one
// registered first or drawing last.
TEST_F(LoaderTurn, LongestWaitingFirstAmongInstancesNotServedYet) {
  auto late = openChannel("/late");     // registered first, asks last, draws last
  auto early = openChannel("/early");   // asks from the start
  auto busy = openChannel("/busy");     // two more urgent pages keep the loader busy first
  late->lastFrameTime.store(FakeClock::read());
  early->lastFrameTime.store(FakeClock::read() - 0.2);
  busy->lastFrameTime.store(FakeClock::read() - 0.1);
  setUrgent(*busy, {thumb(test::docGenOf(*busy), 0, 0), thumb(test::docGenOf(*busy), 1, 0)});
  setUrgent(*early, {thumb(test::docGenOf(*early), 0, 1)});
  pass();
  setUrgent(*late, {thumb(test::docGenOf(*late), 0, 1)});
  pass(3);
  EXPECT_EQ(renderedPaths(), (std::vector<std::string>{"/busy", "/busy", "/early", "/late"}));
}

// A's long render (kLongSteps cancel checks) is under way when, at its fourth step, B comes
// to wait for something. For B's first picture of a page it shows, A's render stops at that
// check, B's page is rendered next, and A's render, still wanted, runs again to its end.
TEST_F(LoaderTurn, ALongRenderStepsAsideForAnotherInstancesFirstPicture) {
  enum class Waits { Urgent, NewDocument, Idle, Own };
  struct Case {
    const char* name;
    RequestKind running;  // A's request of page 0, on screen (A draws)
    int32_t runningPriority;
    RequestKind waiting;  // B's request of page 1
    int32_t waitingPriority;
    Waits waits;
    bool answered;  // B's answer already waits in its results
    bool stepsAside;
  };
  const Case cases[] = {
      {"sharp picture, B's first thumbnail", RequestKind::Sharp, 1, RequestKind::Thumb, 0,
       Waits::Urgent, false, true},
      {"sharp picture, B's new document before its first frame", RequestKind::Sharp, 1,
       RequestKind::Thumb, 0, Waits::NewDocument, false, true},
      {"thumbnail on screen, B's first thumbnail", RequestKind::Thumb, 0, RequestKind::Thumb, 0,
       Waits::Urgent, false, true},
      {"B's next spread's thumbnail", RequestKind::Sharp, 1, RequestKind::Thumb, 1,
       Waits::Urgent, false, false},
      {"B's sharp picture", RequestKind::Sharp, 1, RequestKind::Sharp, 0, Waits::Urgent, false,
       false},
      {"B not drawn for 3.5 s", RequestKind::Sharp, 1, RequestKind::Thumb, 0, Waits::Idle, false,
       false},
      {"B's answer already waits", RequestKind::Sharp, 1, RequestKind::Thumb, 0, Waits::Urgent,
       true, false},
      {"A's own first thumbnail", RequestKind::Sharp, 1, RequestKind::Thumb, 0, Waits::Own, false,
       false},
  };
  for (const Case& c : cases) {
    reset();
    auto a = openChannel("/a");
    auto b = openChannel("/b");
    a->lastFrameTime.store(FakeClock::read());
    b->lastFrameTime.store(FakeClock::read() - (c.waits == Waits::Idle ? 3.5 : 0.1));
    const int32_t genA = test::docGenOf(*a);
    const PageRequest running = test::pageRequest(genA, 0, c.running, c.runningPriority);
    setUrgent(*a, {running});
    Channel& asker = c.waits == Waits::Own ? *a : *b;
    const PageRequest waiting =
        test::pageRequest(test::docGenOf(asker), 1, c.waiting, c.waitingPriority);
    library->stepsOf = [](const DocRequest& r) { return r.page == 0 ? kLongSteps : 1; };
    int firstRenderSteps = 0;  // steps of A's first render that asked their cancel check
    bool firstRender = true;
    library->onStep = [&](const DocRequest& r, int step) {
      if (r.page != 0 || !firstRender) return;
      firstRenderSteps = step + 1;
      if (step != 3) return;
      if (c.waits == Waits::Own) {
        setUrgent(*a, {waiting, running});
      } else if (c.waits == Waits::Urgent) {
        setUrgent(*b, {waiting});
      } else {
        setPrefetch(*b, {waiting});  // idle planning's list; the urgent list is still empty
      }
      if (c.answered) {
        std::lock_guard<std::mutex> lock(asker.mutex);
        asker.results.push_back(resultFor(waiting));
      }
    };
    pass();
    firstRender = false;
    EXPECT_EQ(firstRenderSteps, c.stepsAside ? 4 : kLongSteps) << c.name;
    EXPECT_EQ(library->cancelledRenders.load(), c.stepsAside ? 1 : 0) << c.name;
    EXPECT_EQ(published(*a).results, c.stepsAside ? 0u : 1u) << c.name;
    if (!c.stepsAside) {
      loader.reset();
      continue;
    }
    pass(2);
    EXPECT_EQ(renderedPaths(), (std::vector<std::string>{"/a", "/b", "/a"})) << c.name;
    const auto results = test::takeResults(*a);
    ASSERT_EQ(results.size(), 1u) << c.name << ": A's render, run again to its end";
    EXPECT_TRUE(sameRequest(results[0], running)) << c.name;
    EXPECT_FALSE(results[0].failed) << c.name;
    EXPECT_EQ(test::takeResults(*b).size(), 1u) << c.name;
    loader.reset();
  }
}

// Two instances whose long renders keep being asked out by the other's first pictures: each
// render steps aside once at most, and both finish. B's long request comes while A's runs.
TEST_F(LoaderTurn, InstancesAskingEachOtherOutBothFinish) {
  struct Case {
    const char* name;
    RequestKind kind;  // each instance's long request of page 0, on screen
    int32_t priority;
    bool freshThumbs;  // whenever a long render runs, the other instance asks for a new first
                       // thumbnail of a page it shows
    int stepAsides;
  };
  const Case cases[] = {
      {"sharp pictures, new first thumbnails all the time", RequestKind::Sharp, 1, true, 2},
      // B's first thumbnail waits while A's runs again: it does not ask A's out in turn.
      {"two first thumbnails", RequestKind::Thumb, 0, false, 1},
  };
  for (const Case& c : cases) {
    reset();
    auto a = openChannel("/a");
    auto b = openChannel("/b");
    const std::vector<std::shared_ptr<Channel>> both{a, b};
    std::map<const Channel*, PageRequest> longRequest;
    int32_t nextPage = 1;
    for (const auto& ch : both) {
      ch->lastFrameTime.store(FakeClock::read());
      longRequest[ch.get()] = test::pageRequest(test::docGenOf(*ch), 0, c.kind, c.priority);
    }
    setUrgent(*a, {longRequest[a.get()]});
    library->stepsOf = [](const DocRequest& r) { return r.page == 0 ? kLongSteps : 1; };
    library->onStep = [&](const DocRequest& r, int step) {
      if (r.page != 0 || step != 2) return;
      const std::string running = library->renders().back().path;
      for (const auto& ch : both) {
        if (ch->path == running) continue;
        std::lock_guard<std::mutex> lock(ch->mutex);
        std::vector<PageRequest>& urgent = ch->urgent;
        if (urgent.empty()) urgent.push_back(longRequest[ch.get()]);  // B's first ask
        if (c.freshThumbs) urgent.insert(urgent.begin(), thumb(ch->loaderGen, nextPage++, 0));
      }
    };
    std::map<const Channel*, bool> finished;
    for (int p = 0; p < 40 && !(finished[a.get()] && finished[b.get()]); ++p) {
      pass();
      // The player takes every answer and stops asking for what it got.
      for (const auto& ch : both) {
        for (const PageResult& result : test::takeResults(*ch)) {
          if (sameRequest(result, longRequest[ch.get()])) finished[ch.get()] = true;
          std::lock_guard<std::mutex> lock(ch->mutex);
          auto& urgent = ch->urgent;
          urgent.erase(std::remove_if(urgent.begin(), urgent.end(),
                                      [&](const PageRequest& q) { return sameRequest(q, result); }),
                       urgent.end());
        }
      }
    }
    EXPECT_TRUE(finished[a.get()]) << c.name;
    EXPECT_TRUE(finished[b.get()]) << c.name;
    EXPECT_EQ(library->cancelledRenders.load(), c.stepAsides) << c.name;
    loader.reset();
  }
}

}  // namespace
}  // namespace vexo
