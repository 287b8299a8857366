/*
 * Decodes a WebP file by reading it whole into memory, splitting it with libwebp's demuxer, and
 * decoding only the first frame into a zeroed RGBA buffer the size of the canvas, placed at the
 * frame's offset. The small wrapper classes release the demuxer and its iterators on every return
 * path. The demuxer points into the caller's bytes, so those bytes must outlive it. Reading the
 * size tries the first 4096 bytes and reads further only when libwebp reports that it needs more
 * data.
 */
#include "doc/WebpCodec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <webp/decode.h>
#include <webp/demux.h>

#include "doc/PictureDecoder.h"

namespace vexo {

bool looksLikeWebp(const uint8_t* data, std::size_t n) {
  return n >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

namespace {

// Owns a demuxer over bytes the caller keeps alive.
class Demuxer {
 public:
  Demuxer(const uint8_t* data, std::size_t n) {
    WebPData bytes{data, n};
    demux_ = WebPDemux(&bytes);
  }
  ~Demuxer() { WebPDemuxDelete(demux_); }
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;
  WebPDemuxer* get() const { return demux_; }

 private:
  WebPDemuxer* demux_ = nullptr;
};

class FrameIterator {
 public:
  // Zeroed so the destructor's release gets a defined iterator even when WebPDemuxGetFrame fails
  // or is never called.
  FrameIterator() { std::memset(&iter_, 0, sizeof iter_); }
  ~FrameIterator() { WebPDemuxReleaseIterator(&iter_); }
  FrameIterator(const FrameIterator&) = delete;
  FrameIterator& operator=(const FrameIterator&) = delete;
  WebPIterator* get() { return &iter_; }

 private:
  WebPIterator iter_;
};

class ChunkIterator {
 public:
  // Zeroed for the same reason as FrameIterator: the release in the destructor runs even if no
  // chunk was found.
  ChunkIterator() { std::memset(&iter_, 0, sizeof iter_); }
  ~ChunkIterator() { WebPDemuxReleaseChunkIterator(&iter_); }
  ChunkIterator(const ChunkIterator&) = delete;
  ChunkIterator& operator=(const ChunkIterator&) = delete;
  WebPChunkIterator* get() { return &iter_; }

 private:
  WebPChunkIterator iter_;
};

// Decodes one frame's data into `out` (rows of `stride` bytes), RGBA straight alpha.
bool decodeFrame(const WebPData& frame, int width, int height, uint8_t* out, std::size_t stride) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  if (WebPGetFeatures(frame.bytes, frame.size, &config.input) != VP8_STATUS_OK) return false;
  // Refuses a frame whose bitstream dimensions differ from the rectangle the demuxer gave it, so
  // decoding writes only inside that rectangle of the canvas rows.
  if (config.input.width != width || config.input.height != height) return false;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out;
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = stride * static_cast<std::size_t>(height);
  bool ok = WebPDecode(frame.bytes, frame.size, &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  return ok;
}

bool sizeFromHeader(const std::vector<uint8_t>& bytes, int& width, int& height, bool& needMore) {
  needMore = false;
  if (!looksLikeWebp(bytes.data(), bytes.size())) return false;
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  // Only a cut-short header sets needMore; any other failure means more bytes cannot help.
  needMore = status == VP8_STATUS_NOT_ENOUGH_DATA;
  if (status != VP8_STATUS_OK || features.width <= 0 || features.height <= 0) return false;
  width = features.width;
  height = features.height;
  return true;
}

bool decodeBytes(const uint8_t* data, std::size_t n, int64_t maxPixels, std::vector<uint8_t>& rgba,
                 int& width, int& height, PictureColor* color) {
  if (!looksLikeWebp(data, n)) return false;
  Demuxer demux(data, n);  // null for damaged or incomplete files
  if (!demux.get()) return false;
  const int64_t canvasWidth = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const int64_t canvasHeight = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  // The product is taken in 64 bits, so a 16384 by 16384 canvas (268435456 pixels) is compared
  // with maxPixels without overflowing, before anything is allocated.
  if (canvasWidth <= 0 || canvasHeight <= 0 || canvasWidth * canvasHeight > maxPixels) return false;
  FrameIterator frame;
  // Frames are numbered from 1, so this is the first frame; a frame whose data is only partly
  // present is refused.
  if (!WebPDemuxGetFrame(demux.get(), 1, frame.get()) || !frame.get()->complete) return false;
  const WebPIterator& first = *frame.get();
  // Keeps the frame inside the canvas. For example, on a canvas 100 wide, a frame at x 60 with
  // width 50 ends at 110 and is rejected.
  if (first.x_offset < 0 || first.y_offset < 0 || first.width <= 0 || first.height <= 0 ||
      first.x_offset + first.width > canvasWidth || first.y_offset + first.height > canvasHeight)
    return false;

  const std::size_t stride = static_cast<std::size_t>(canvasWidth) * 4;
  std::vector<uint8_t> pixels(stride * static_cast<std::size_t>(canvasHeight), 0);
  // The first frame is drawn on a transparent canvas: where it covers the canvas, blending
  // with it changes nothing, so the frame is decoded straight into its place.
  uint8_t* at = pixels.data() + static_cast<std::size_t>(first.y_offset) * stride +
                static_cast<std::size_t>(first.x_offset) * 4;
  if (!decodeFrame(first.fragment, first.width, first.height, at, stride)) return false;

  // A missing or oversized ICC chunk does not fail the decode; the picture is then returned
  // without a profile.
  if (color && (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) {
    ChunkIterator chunk;
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, chunk.get()) &&
        chunk.get()->chunk.size <= kMaxIccProfileBytes)
      color->icc.assign(chunk.get()->chunk.bytes, chunk.get()->chunk.bytes + chunk.get()->chunk.size);
  }
  // The outputs are written only on success, so a failed decode leaves the caller's rgba, width
  // and height as they were.
  rgba = std::move(pixels);
  width = static_cast<int>(canvasWidth);
  height = static_cast<int>(canvasHeight);
  return true;
}

}  // namespace

bool webpReadSize(std::FILE* file, int& width, int& height) {
  // The size is in the first few dozen bytes, unless chunks the decoder must pass come first.
  constexpr std::size_t kHeaderBytes = 4096;
  std::vector<uint8_t> bytes;
  bool whole = readUpTo(file, kHeaderBytes, bytes);
  bool needMore = false;
  if (sizeFromHeader(bytes, width, height, needMore)) return true;
  // The size is given up when the first read already reached the file's end (taking readUpTo's
  // result that way), or when the failure was not a lack of bytes.
  if (whole || !needMore) return false;
  if (!readUpTo(file, static_cast<std::size_t>(kMaxWebpFileBytes), bytes)) return false;
  return sizeFromHeader(bytes, width, height, needMore);
}

bool webpDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
                int& height, PictureColor* color) {
  // Cleared first, so a failed decode or a file without a profile leaves no earlier profile
  // behind.
  if (color) *color = PictureColor{};
  std::vector<uint8_t> bytes;
  if (!readUpTo(file, static_cast<std::size_t>(kMaxWebpFileBytes), bytes)) return false;
  return decodeBytes(bytes.data(), bytes.size(), maxPixels, rgba, width, height, color);
}

}  // namespace vexo
