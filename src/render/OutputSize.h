#pragma once
// The last known output size, shared by every instance of the library: frames record the size
// they draw at, and request planning falls back on it when an instance has not drawn yet.
// Any thread; lock-free (one atomic word).

namespace vexo {

struct OutputSize {
  int width = 0;
  int height = 0;
};

constexpr int kMaxOutputSide = 32768;

// Records the size when both sides are within 1 .. kMaxOutputSide; otherwise nothing.
void recordOutputSize(int width, int height);
// 1920 x 1080 until a size was recorded.
OutputSize lastOutputSize();

}  // namespace vexo
