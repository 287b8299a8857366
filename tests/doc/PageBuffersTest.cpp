#include <gtest/gtest.h>

#include <vector>

#include "doc/PageBuffers.h"

namespace vexo {
namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// A buffer handed back is taken again when it fits: not smaller than asked and at most twice
// the size (a huge buffer is not tied up by a small render). Contents are not cleared.
TEST(PageBuffers, ATakeReusesAFittingBuffer) {
  dropPageBuffers();
  (void)takePageBuffer(16);  // buffers are kept only once someone takes them
  struct Case {
    const char* what;
    std::size_t kept, asked;
    bool reused;
  };
  const Case cases[] = {
      {"same size", 4 * kMiB, 4 * kMiB, true},
      {"smaller request", 4 * kMiB, 3 * kMiB, true},
      {"exactly half", 4 * kMiB, 2 * kMiB, true},
      {"less than half", 4 * kMiB, 2 * kMiB - 4, false},
      {"larger request", 4 * kMiB, 4 * kMiB + 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dropPageBuffers();
    std::vector<uint8_t> buffer(c.kept, 7);
    const uint8_t* data = buffer.data();
    recyclePageBuffer(std::move(buffer));
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(keptPageBufferCount(), 1u);
    std::vector<uint8_t> taken = takePageBuffer(c.asked);
    EXPECT_EQ(taken.size(), c.asked);
    EXPECT_EQ(taken.data() == data, c.reused);
    if (c.reused) {
      EXPECT_EQ(taken[0], 7);
    }
    EXPECT_EQ(keptPageBufferCount(), c.reused ? 0u : 1u);
  }
  dropPageBuffers();
}

TEST(PageBuffers, KeptBuffersStayBounded) {
  dropPageBuffers();
  (void)takePageBuffer(16);
  recyclePageBuffer(std::vector<uint8_t>(kMinKeptPageBuffer - 1));  // cheap: not kept
  EXPECT_EQ(keptPageBufferCount(), 0u);
  for (std::size_t i = 0; i < kKeptPageBuffers + 2; ++i)
    recyclePageBuffer(std::vector<uint8_t>(kMinKeptPageBuffer));
  EXPECT_EQ(keptPageBufferCount(), kKeptPageBuffers);
  dropPageBuffers();
  // By bytes: two buffers of 40 MiB exceed the 64 MiB bound, the second is freed.
  recyclePageBuffer(std::vector<uint8_t>(40 * kMiB));
  recyclePageBuffer(std::vector<uint8_t>(40 * kMiB));
  EXPECT_EQ(keptPageBufferCount(), 1u);
  dropPageBuffers();
  EXPECT_EQ(keptPageBufferCount(), 0u);
}

}  // namespace
}  // namespace vexo
