#pragma once
// The project's host as the benchmarks drive it, frame by frame (header only; the benchmark's
// CMakeLists links the host library, turbojpeg and the stb writer): picture files to show, the
// session set-up, a 60 fps pacing that drops late frames, and what the centre of the output
// shows after a frame.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <turbojpeg.h>

#include "Session.h"
#include "stb_image_write.h"
#include "util/Clock.h"

namespace vexo::bench {

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Red with vertical stripes 8 pixels wide alternating green-ish and blue-ish, and grain: a
// thumbnail averages the stripes away, a sharp picture shows them (spread of green).
inline std::vector<uint8_t> stripedPixels(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::mt19937 rng(5);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(rng() % 17) - 8;
      const bool on = (x / 8) % 2 == 0;
      row[4 * x] = clampByte(235 + grain);
      row[4 * x + 1] = clampByte((on ? 220 : 30) + grain);
      row[4 * x + 2] = clampByte((on ? 30 : 220) - grain);
      row[4 * x + 3] = 255;
    }
  }
  return rgba;
}

// Smooth gradients with a little grain (so the files are not trivially small), per seed.
inline std::vector<uint8_t> ordinaryPixels(int width, int height, int seed) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(rng() % 9) - 4;
      row[4 * x] = clampByte(20 + seed * 25 + grain);
      row[4 * x + 1] = clampByte(60 + x * 150 / width + grain);
      row[4 * x + 2] = clampByte(90 + y * 150 / height - seed * 10);
      row[4 * x + 3] = 255;
    }
  }
  return rgba;
}

// Quality 90, 4:2:0, as a camera writes them.
inline bool writeJpeg(const std::filesystem::path& path, const std::vector<uint8_t>& rgba,
                      int width, int height) {
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool ok = tjCompress2(tj, rgba.data(), width, width * 4, height, TJPF_RGBA, &jpeg, &size,
                              TJSAMP_420, 90, 0) == 0;
  if (ok) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
  }
  tjFree(jpeg);
  tjDestroy(tj);
  return ok;
}

inline bool writePng(const std::filesystem::path& path, const std::vector<uint8_t>& rgba,
                     int width, int height) {
  return stbi_write_png(path.string().c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

// A host whose frames the benchmark drives itself (no frame count, no pacing, no captures).
inline tools::SessionOptions hostOptions(const std::string& plugin, int width, int height) {
  tools::SessionOptions o;
  o.pluginPath = plugin;
  o.width = width;
  o.height = height;
  o.frames = 0;
  o.fps = 0;
  o.outDir.clear();
  return o;
}

inline bool startSession(tools::Session& s) {
  if (s.load() && s.scan() && s.start()) return true;
  std::printf("cannot run %s: %s\n", s.options().pluginPath.c_str(), s.result().error.c_str());
  return false;
}

// A 60 fps host that drops frames when late instead of catching up: wait() sleeps until the
// next frame is due; ended() after the frame makes the next one due a period later, or a
// period after the end of a frame that ran late.
class FramePacing {
 public:
  static constexpr double kFps = 60.0;
  void wait() const {
    const double now = monotonicSeconds();
    if (due_ > now) std::this_thread::sleep_for(std::chrono::duration<double>(due_ - now));
  }
  void ended(double end) { due_ = std::max(due_ + 1.0 / kFps, end); }

 private:
  double due_ = 0;
};

// What a side x side square at the centre of an outW x outH output shows, read back after a
// frame (outside any timed region).
struct CentrePatch {
  double meanA = 0;  // mean alpha: 0 where no picture is drawn on a transparent background
  double meanR = 0;
  double stdG = 0;   // spread of green: the stripes of a sharp stripedPixels picture
};

inline CentrePatch readCentrePatch(int outW, int outH, int side) {
  std::vector<uint8_t> px(static_cast<std::size_t>(side) * side * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(outW / 2 - side / 2, outH / 2 - side / 2, side, side, GL_RGBA, GL_UNSIGNED_BYTE,
               px.data());
  double a = 0, r = 0, g = 0, g2 = 0;
  const int n = side * side;
  for (int i = 0; i < n; ++i) {
    r += px[4 * i];
    g += px[4 * i + 1];
    g2 += double(px[4 * i + 1]) * px[4 * i + 1];
    a += px[4 * i + 3];
  }
  CentrePatch p;
  p.meanA = a / n;
  p.meanR = r / n;
  p.stdG = std::sqrt(std::max(0.0, g2 / n - (g / n) * (g / n)));
  return p;
}

}  // namespace vexo::bench
