#include "doc/JpegCodec.h"

// libjpeg reports errors through a longjmp out of its calls (see ErrorTrap).
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <climits>

namespace vexo {
namespace {

struct JpegHeader {
  int width = 0;
  int height = 0;
  bool cmyk = false;
};

// Adobe CMYK as stored in JPEG files (inverted: 255 = no ink) to RGBA.
void cmykToRgba(uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, pixels += 4) {
    unsigned k = pixels[3];
    for (int c = 0; c < 3; ++c) pixels[c] = static_cast<uint8_t>((pixels[c] * k + 127) / 255);
    pixels[3] = 255;
  }
}

// Offset of the first frame header (SOFn) marker among the first n bytes of the source, 0
// when none is found before the scan. Markers are found as libjpeg finds them: bytes other
// than 0xFF ahead of a marker are skipped (libjpeg warns of "extraneous bytes before
// marker" and reads on), so are fill bytes 0xFF and stuffed FF 00 pairs.
uint64_t frameOffsetIn(const ByteSource& source, uint64_t n) {
  uint64_t p = 2;
  auto byteAt = [&](uint64_t at, uint8_t& value) {
    const uint8_t* b = at < n ? source(at, 1) : nullptr;
    if (b) value = *b;
    return b != nullptr;
  };
  for (;;) {
    uint8_t b = 0, marker = 0;
    while (byteAt(p, b) && b != 0xFF) ++p;
    if (b != 0xFF) return 0;
    for (;; ++p) {  // p ends at the last of the fill bytes
      if (!byteAt(p + 1, marker)) return 0;
      if (marker != 0xFF) break;
    }
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                 marker != 0xCC;
    if (frame) return p;
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return 0;
    bool bare = marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
    if (bare) {  // no length field
      p += 2;
      continue;
    }
    const uint8_t* l = p + 4 <= n ? source(p + 2, 2) : nullptr;
    if (!l) return 0;
    uint64_t length = (uint64_t{l[0]} << 8) | l[1];
    if (length < 2) return 0;
    p += 2 + length;
  }
}

std::size_t frameOffset(const uint8_t* data, std::size_t n) {
  return static_cast<std::size_t>(frameOffsetIn(bufferSource(data, n), n));
}

// Huffman-coded scans spend at least one bit on every 8 x 8 block of the first component,
// so fewer bytes than blocks / 8 cannot hold the frame the header claims: such a file is
// a lying or badly cut header, refused before its pixel memory is allocated.
// (Arithmetic coding can go below one bit per block; it is not checked.)
bool tooSmallForFrame(const uint8_t* data, std::size_t n, const JpegHeader& header) {
  std::size_t at = frameOffset(data, n);
  int marker = at ? data[at + 1] : 0;
  bool huffman = marker >= 0xC0 && marker <= 0xC3;
  if (!huffman) return false;
  uint64_t blocks = ((static_cast<uint64_t>(header.width) + 7) / 8) *
                    ((static_cast<uint64_t>(header.height) + 7) / 8);
  return n < blocks / 8;
}

// The frame header itself, read without a decoder: the probe of a folder of thousands of
// files reads this and nothing more.
bool parseFrameHeader(const ByteSource& source, uint64_t n, JpegHeader& header) {
  uint64_t p = frameOffsetIn(source, n);
  const uint8_t* f = p == 0 || p + 10 > n ? nullptr : source(p, 10);
  if (!f) return false;
  header.height = (f[5] << 8) | f[6];
  header.width = (f[7] << 8) | f[8];
  int components = f[9];
  if (components != 1 && components != 3 && components != 4) return false;
  header.cmyk = components == 4;
  return header.width > 0 && header.height > 0;
}

// True when an end-of-image marker follows the frame header, that is the file was not cut
// short. Entropy-coded data never holds the bytes FF D9, and an embedded thumbnail's end
// marker sits inside an APP segment before the frame, which frameOffset steps over.
bool reachesEndOfImage(const uint8_t* data, std::size_t n) {
  std::size_t at = frameOffset(data, n);
  if (at == 0) return false;
  for (std::size_t p = at; p + 1 < n; ++p) {
    if (data[p] == 0xFF && data[p + 1] == 0xD9) return true;
  }
  return false;
}

// libjpeg's error manager first, so that its callbacks find the jump buffer. An error
// longjmps back into decodeScaled; warnings are only counted (libjpeg's default), never
// printed into the host's console.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void trapError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}
void quietMessage(j_common_ptr) {}

// Called by libjpeg once per row of blocks while it reads the scans of a progressive file
// (before the first output row): refuses absurd scan counts, as TurboJPEG's scan limit did,
// and asks the cancel check every few calls.
struct ProgressTrap {
  jpeg_progress_mgr manager;
  const std::function<bool()>* cancel = nullptr;
  bool cancelled = false;
  unsigned calls = 0;
};

constexpr int kMaxScans = 500;
constexpr unsigned kCallsPerCancelCheck = 16;

void watchProgress(j_common_ptr info) {
  auto* progress = reinterpret_cast<ProgressTrap*>(info->progress);
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(info);
  if (dinfo->input_scan_number > kMaxScans) trapError(info);
  if (++progress->calls % kCallsPerCancelCheck != 0) return;
  if (*progress->cancel && (*progress->cancel)()) {
    progress->cancelled = true;
    trapError(info);
  }
}

// Output rows between two questions to the cancel check: about a million pixels.
int bandRows(int width) { return std::max(16, (1 << 20) / std::max(1, width)); }

// The decode itself. Every object with a destructor is created before setjmp, so the jump
// back from an error skips none. Returns false on an error or cancellation; `warnings` says
// whether libjpeg decoded past damage.
bool decodeScaled(const uint8_t* data, std::size_t n, int64_t maxPixels, int denominator,
                  std::vector<uint8_t>& rgba, int& width, int& height, bool& warnings,
                  const std::function<bool()>& cancel) {
  jpeg_decompress_struct info;
  ErrorTrap trap;
  ProgressTrap progress;
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = trapError;
  trap.manager.output_message = quietMessage;
  progress.manager.progress_monitor = watchProgress;
  progress.cancel = &cancel;
  jpeg_create_decompress(&info);
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.progress = &progress.manager;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(n));
  jpeg_read_header(&info, TRUE);
  if (static_cast<int64_t>(info.image_width) * info.image_height > maxPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(denominator);
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  rgba.resize(stride * info.output_height);
  const JDIMENSION band = static_cast<JDIMENSION>(bandRows(static_cast<int>(info.output_width)));
  while (info.output_scanline < info.output_height) {
    JDIMENSION bandEnd = std::min(info.output_height, info.output_scanline + band);
    while (info.output_scanline < bandEnd) {
      JSAMPROW row = rgba.data() + stride * info.output_scanline;
      jpeg_read_scanlines(&info, &row, 1);
    }
    if (bandEnd < info.output_height && cancel && cancel()) {
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  jpeg_finish_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  warnings = trap.manager.num_warnings > 0;
  if (cmyk) cmykToRgba(rgba.data(), static_cast<std::size_t>(width) * height);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool looksLikeJpeg(const uint8_t* data, std::size_t n) {
  return data && n >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool jpegReadSize(const uint8_t* data, std::size_t n, int& width, int& height) {
  if (!looksLikeJpeg(data, n)) return false;
  return jpegReadSize(bufferSource(data, n), n, width, height);
}

bool jpegReadSize(const ByteSource& source, uint64_t n, int& width, int& height) {
  JpegHeader header;
  if (!parseFrameHeader(source, n, header)) return false;
  width = header.width;
  height = header.height;
  return true;
}

int jpegScaleDenominator(int width, int height, double wantWidth, double wantHeight) {
  for (int d : {8, 4, 2}) {
    if (width / static_cast<double>(d) >= wantWidth && height / static_cast<double>(d) >= wantHeight)
      return d;
  }
  return 1;
}

bool jpegDecode(const uint8_t* data, std::size_t n, int64_t maxPixels, std::vector<uint8_t>& rgba,
                int& width, int& height, int denominator, const std::function<bool()>& cancel) {
  JpegHeader header;
  if (!looksLikeJpeg(data, n) || n > ULONG_MAX || !parseFrameHeader(bufferSource(data, n), n, header))
    return false;
  if (static_cast<int64_t>(header.width) * header.height > maxPixels) return false;
  if (tooSmallForFrame(data, n, header)) return false;
  if (denominator != 2 && denominator != 4 && denominator != 8) denominator = 1;
  bool warnings = false;
  int w = 0, h = 0;
  bool decoded = decodeScaled(data, n, maxPixels, denominator, rgba, w, h, warnings, cancel);
  // libjpeg only warns about damage it can decode past: stray bytes before a marker (common
  // in files from cameras and editors), a broken Huffman code, and the end of the data. The
  // first kinds give a whole picture; a file cut short does not and is refused.
  if (!decoded || (warnings && !reachesEndOfImage(data, n))) {
    rgba.clear();
    return false;
  }
  width = w;
  height = h;
  return true;
}

}  // namespace vexo
