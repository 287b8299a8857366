#include "doc/JpegCodec.h"

// libjpeg reports errors through a longjmp out of its calls (see ErrorTrap).
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "doc/EmbeddedColor.h"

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

// Where libjpeg reads the file from: the open stream through a small buffer of libjpeg's
// own (no buffer of the file's size exists), or bytes already in memory. A stream is read
// for at most the size taken when it was opened: a file that grows meanwhile is read as it
// was, one cut shorter runs dry. Reached from libjpeg's callbacks through its first member.
struct Input {
  jpeg_source_mgr manager{};
  std::FILE* file = nullptr;
  uint64_t left = 0;             // stream bytes not yet read
  JOCTET* buffer = nullptr;      // kInputBufferBytes, in libjpeg's permanent pool
  JOCTET endOfImage[2] = {0xFF, JPEG_EOI};
  // libjpeg asked for bytes beyond the file's last: the file ended before its end-of-image
  // marker. libjpeg then reads a made-up end marker and decodes the rest as grey.
  bool ranDry = false;
  // The ICC profile's pieces, gathered while the header is read (null: not asked for).
  JpegIccProfile* icc = nullptr;
  bool headerRead = false;
  // An allocation for the profile failed: the decode stops, and std::bad_alloc is thrown
  // once libjpeg's frames are left.
  bool outOfMemory = false;
};

constexpr std::size_t kInputBufferBytes = 64 * 1024;

Input& inputOf(j_decompress_ptr info) { return *reinterpret_cast<Input*>(info->src); }

void startInput(j_decompress_ptr) {}
void endInput(j_decompress_ptr) {}

// Never suspends: gives at least one byte, the made-up end marker when the file has no more.
boolean fillInput(j_decompress_ptr info) {
  Input& in = inputOf(info);
  std::size_t got = 0;
  if (in.file && in.left > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(in.left, kInputBufferBytes));
    got = std::fread(in.buffer, 1, want, in.file);
    in.left -= got;
  }
  if (got == 0) {
    in.ranDry = true;
    WARNMS(info, JWRN_JPEG_EOF);
    in.manager.next_input_byte = in.endOfImage;
    in.manager.bytes_in_buffer = 2;
    return TRUE;
  }
  in.manager.next_input_byte = in.buffer;
  in.manager.bytes_in_buffer = got;
  return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
  Input& in = inputOf(info);
  if (count <= 0) return;
  while (static_cast<std::size_t>(count) > in.manager.bytes_in_buffer) {
    count -= static_cast<long>(in.manager.bytes_in_buffer);
    in.manager.bytes_in_buffer = 0;
    if (in.ranDry) return;  // nothing more to skip; the next read finds the end marker again
    fillInput(info);
    if (in.ranDry) return;  // keep the made-up end marker for the next read
  }
  in.manager.next_input_byte += count;
  in.manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Copies n bytes of the input to `out` (zeros once the file has run dry).
void readInput(j_decompress_ptr info, uint8_t* out, std::size_t n) {
  Input& in = inputOf(info);
  while (n > 0) {
    if (in.manager.bytes_in_buffer == 0) fillInput(info);
    if (in.ranDry) {  // the made-up end marker stays for libjpeg's next read
      std::memset(out, 0, n);
      return;
    }
    std::size_t take = std::min(n, in.manager.bytes_in_buffer);
    std::memcpy(out, in.manager.next_input_byte, take);
    in.manager.next_input_byte += take;
    in.manager.bytes_in_buffer -= take;
    out += take;
    n -= take;
  }
}

// libjpeg's reader of APP2 segments, in place of skipping them: keeps the pieces of an ICC
// profile found before the first scan.
boolean readApp2(j_decompress_ptr info) {
  Input& in = inputOf(info);
  uint8_t length[2];
  readInput(info, length, 2);
  const std::size_t size = std::max(2, (length[0] << 8) | length[1]) - 2;
  uint8_t* rest = nullptr;
  std::size_t restBytes = size;
  if (in.icc && !in.headerRead && !in.ranDry) {
    uint8_t head[JpegIccProfile::kHeadBytes];
    const std::size_t headBytes = std::min(size, sizeof head);
    readInput(info, head, headBytes);
    restBytes -= headBytes;
    try {
      rest = in.icc->segment(head, size);
    } catch (const std::bad_alloc&) {
      in.outOfMemory = true;
    }
    // Jumps out of libjpeg only here, with no exception in flight.
    if (in.outOfMemory) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
  }
  if (rest && !in.ranDry)
    readInput(info, rest, restBytes);
  else
    skipInput(info, static_cast<long>(restBytes));
  return TRUE;
}

// The file to decode: `size` bytes of the open stream from its position, or else `size`
// bytes at `data`.
struct JpegFile {
  std::FILE* file = nullptr;
  uint64_t size = 0;
  const uint8_t* data = nullptr;
};

// Huffman-coded scans spend at least one bit on every 8 x 8 block of the first component,
// so fewer bytes than blocks / 8 cannot hold the frame the header claims: such a file is
// a lying or badly cut header, refused before its pixel memory is allocated.
// (Arithmetic coding can go below one bit per block; it is not checked.)
bool tooSmallForFrame(const jpeg_decompress_struct& info, uint64_t fileBytes) {
  if (info.arith_code) return false;
  uint64_t blocks = ((uint64_t{info.image_width} + 7) / 8) * ((uint64_t{info.image_height} + 7) / 8);
  return fileBytes < blocks / 8;
}

// The decode itself. Every object with a destructor is created before setjmp, so the jump
// back from an error skips none; no C++ exception crosses libjpeg's frames (an allocation
// failure is thrown as std::bad_alloc only after the decoder is destroyed). Returns false
// on an error, cancellation or a file that ends before its end-of-image marker. A warning
// (damage libjpeg decodes past: stray bytes before a marker, a broken Huffman code) in a
// file that reaches its end marker gives a whole picture and is accepted.
bool decodeScaled(const JpegFile& source, int64_t maxPixels, int denominator,
                  std::vector<uint8_t>& rgba, int& width, int& height,
                  const std::function<bool()>& cancel, PictureColor* color) {
  jpeg_decompress_struct info;
  ErrorTrap trap;
  ProgressTrap progress;
  Input in;
  JpegIccProfile icc;
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = trapError;
  trap.manager.output_message = quietMessage;
  progress.manager.progress_monitor = watchProgress;
  progress.cancel = &cancel;
  in.manager.init_source = startInput;
  in.manager.fill_input_buffer = fillInput;
  in.manager.skip_input_data = skipInput;
  in.manager.resync_to_restart = jpeg_resync_to_restart;
  in.manager.term_source = endInput;
  in.icc = color ? &icc : nullptr;
  jpeg_create_decompress(&info);
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&info);
    if (in.outOfMemory) throw std::bad_alloc();
    return false;
  }
  info.progress = &progress.manager;
  info.src = &in.manager;
  if (source.file) {
    in.file = source.file;
    in.left = source.size;
    in.buffer = static_cast<JOCTET*>((*info.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, kInputBufferBytes));
  } else {
    in.manager.next_input_byte = source.data;
    in.manager.bytes_in_buffer = static_cast<std::size_t>(source.size);
  }
  if (color) jpeg_set_marker_processor(&info, JPEG_APP0 + 2, readApp2);
  jpeg_read_header(&info, TRUE);
  in.headerRead = true;
  const int components = info.num_components;
  if (static_cast<int64_t>(info.image_width) * info.image_height > maxPixels ||
      (components != 1 && components != 3 && components != 4) ||
      tooSmallForFrame(info, source.size) || in.ranDry) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(denominator);
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  try {
    rgba.resize(stride * info.output_height);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    throw;
  }
  const JDIMENSION band = static_cast<JDIMENSION>(bandRows(static_cast<int>(info.output_width)));
  while (info.output_scanline < info.output_height) {
    JDIMENSION bandEnd = std::min(info.output_height, info.output_scanline + band);
    while (info.output_scanline < bandEnd) {
      JSAMPROW row = rgba.data() + stride * info.output_scanline;
      jpeg_read_scanlines(&info, &row, 1);
    }
    // A file cut short stops here too, before the decode of its grey remainder.
    if (bandEnd < info.output_height && (in.ranDry || (cancel && cancel()))) {
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  jpeg_finish_decompress(&info);
  const bool whole = !in.ranDry;
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  jpeg_destroy_decompress(&info);
  if (!whole) return false;
  if (cmyk) cmykToRgba(rgba.data(), static_cast<std::size_t>(width) * height);
  if (color) icc.take(*color);  // may throw std::bad_alloc, outside libjpeg
  return true;
}

bool decode(const JpegFile& file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
            int& height, int denominator, const std::function<bool()>& cancel,
            PictureColor* color) {
  if (denominator != 2 && denominator != 4 && denominator != 8) denominator = 1;
  if (color) *color = PictureColor{};
  int w = 0, h = 0;
  if (!decodeScaled(file, maxPixels, denominator, rgba, w, h, cancel, color)) {
    rgba.clear();
    return false;
  }
  width = w;
  height = h;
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
                int& width, int& height, int denominator, const std::function<bool()>& cancel,
                PictureColor* color) {
  if (!looksLikeJpeg(data, n)) return false;
  JpegFile file;
  file.data = data;
  file.size = n;
  return decode(file, maxPixels, rgba, width, height, denominator, cancel, color);
}

bool jpegDecode(std::FILE* stream, uint64_t size, int64_t maxPixels, std::vector<uint8_t>& rgba,
                int& width, int& height, int denominator, const std::function<bool()>& cancel,
                PictureColor* color) {
  if (!stream || size < 3) return false;
  JpegFile file;
  file.file = stream;
  file.size = size;
  return decode(file, maxPixels, rgba, width, height, denominator, cancel, color);
}

}  // namespace vexo
