#include "doc/EmbeddedColor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "doc/StbImage.h"

namespace vexo {
namespace {

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A PNG chunk's data is read only when it is this small: a deflated profile is at most a
// little larger than the profile (5 bytes in 64 KiB where nothing compresses).
constexpr uint32_t kMaxChunkBytes = kMaxIccProfileBytes + kMaxIccProfileBytes / 1024;

}  // namespace

uint8_t* JpegIccProfile::segment(const uint8_t* head, std::size_t size) {
  static const char kTag[] = "ICC_PROFILE";  // with its terminating 0: 12 bytes
  if (broken_ || size <= kHeadBytes || std::memcmp(head, kTag, 12) != 0) return nullptr;
  const int sequence = head[12], count = head[13];
  broken_ = count == 0 || sequence == 0 || sequence > count ||
            (!parts_.empty() && parts_.size() != static_cast<std::size_t>(count));
  if (broken_) return nullptr;
  if (parts_.empty()) parts_.resize(static_cast<std::size_t>(count));
  auto& part = parts_[static_cast<std::size_t>(sequence - 1)];
  total_ += size - kHeadBytes;
  broken_ = !part.empty() || total_ > kMaxIccProfileBytes;
  if (broken_) return nullptr;
  part.resize(size - kHeadBytes);  // overwritten by the caller's read
  return part.data();
}

void JpegIccProfile::take(PictureColor& color) {
  color = PictureColor{};
  if (broken_ || parts_.empty()) return;
  std::vector<uint8_t> icc;
  icc.reserve(total_);
  for (const auto& part : parts_) {
    if (part.empty()) return;  // a missing piece: no profile
    icc.insert(icc.end(), part.begin(), part.end());
  }
  color.icc = std::move(icc);
}

void pngColor(std::FILE* file, PictureColor& color) {
  color = PictureColor{};
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t head[8];
  std::rewind(file);
  if (std::fread(head, 1, 8, file) != 8 || !std::equal(head, head + 8, kSignature)) {
    std::rewind(file);
    return;
  }
  std::vector<uint8_t> profile;  // compressed iCCP data
  bool haveCodePoints = false;
  while (std::fread(head, 1, 8, file) == 8) {
    uint32_t length = be32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) break;
    bool iccp = std::memcmp(head + 4, "iCCP", 4) == 0;
    bool cicp = std::memcmp(head + 4, "cICP", 4) == 0;
    if ((iccp || cicp) && length <= kMaxChunkBytes) {
      std::vector<uint8_t> body(length);
      if (length && std::fread(body.data(), 1, length, file) != length) break;
      if (cicp && length == 4 && body[2] == 0) {  // RGB (matrix 0)
        color.primaries = body[0];
        color.transfer = body[1];
        haveCodePoints = true;
      } else if (iccp && profile.empty()) {
        // A profile name of 1 to 79 bytes and its 0, the compression method (0), the data.
        auto end = std::find(body.begin(), body.begin() + std::min<std::size_t>(body.size(), 80), 0);
        std::size_t at = static_cast<std::size_t>(end - body.begin());
        if (at >= 1 && at < body.size() && at + 2 < body.size() && body[at + 1] == 0)
          profile.assign(body.begin() + static_cast<long>(at + 2), body.end());
      }
      if (std::fseek(file, 4, SEEK_CUR) != 0) break;  // the CRC
    } else if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) {
      break;
    }
  }
  std::rewind(file);
  // Code points describe the picture better than a profile, when a file has both.
  if (!haveCodePoints && !profile.empty())
    stbInflate(profile.data(), profile.size(), kMaxIccProfileBytes, color.icc);
}

}  // namespace vexo
