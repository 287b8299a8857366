#include "doc/JpegCodec.h"

#include <turbojpeg.h>

#include <climits>

namespace vexo {
namespace {

class TjDecompressor {
 public:
  TjDecompressor() : handle_(tjInitDecompress()) {}
  ~TjDecompressor() {
    if (handle_) tjDestroy(handle_);
  }
  TjDecompressor(const TjDecompressor&) = delete;
  TjDecompressor& operator=(const TjDecompressor&) = delete;
  tjhandle get() const { return handle_; }

 private:
  tjhandle handle_;
};

struct JpegHeader {
  int width = 0;
  int height = 0;
  int colorspace = TJCS_YCbCr;
};

// Adobe CMYK as stored in JPEG files (inverted: 255 = no ink) to RGBA.
void cmykToRgba(std::vector<uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    unsigned k = pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      pixels[i + c] = static_cast<uint8_t>((pixels[i + c] * k + 127) / 255);
    pixels[i + 3] = 255;
  }
}

// Position of the first frame header (SOFn) marker, 0 when none is found before the scan.
// Markers are found as libjpeg finds them: bytes other than 0xFF ahead of a marker are
// skipped (libjpeg warns of "extraneous bytes before marker" and reads on), so are fill
// bytes 0xFF and stuffed FF 00 pairs.
std::size_t frameOffset(const uint8_t* data, std::size_t n) {
  std::size_t p = 2;
  for (;;) {
    while (p < n && data[p] != 0xFF) ++p;
    while (p + 1 < n && data[p + 1] == 0xFF) ++p;  // p at the last of the fill bytes
    if (p + 1 >= n) return 0;
    int marker = data[p + 1];
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                 marker != 0xCC;
    if (frame) return p;
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return 0;
    bool bare = marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
    if (bare) {  // no length field
      p += 2;
      continue;
    }
    if (p + 4 > n) return 0;
    std::size_t length = (static_cast<std::size_t>(data[p + 2]) << 8) | data[p + 3];
    if (length < 2) return 0;
    p += 2 + length;
  }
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

// The frame header itself: TurboJPEG 2.1 refuses to describe frames whose chroma
// subsampling it cannot name (4:1:0, for instance) although it decodes them.
bool parseFrameHeader(const uint8_t* data, std::size_t n, JpegHeader& header) {
  std::size_t p = frameOffset(data, n);
  if (p == 0 || p + 10 > n) return false;
  header.height = (data[p + 5] << 8) | data[p + 6];
  header.width = (data[p + 7] << 8) | data[p + 8];
  int components = data[p + 9];
  if (components != 1 && components != 3 && components != 4) return false;
  header.colorspace = components == 4 ? TJCS_CMYK : TJCS_YCbCr;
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

bool readHeader(tjhandle handle, const uint8_t* data, std::size_t n, JpegHeader& header) {
  if (!handle || !looksLikeJpeg(data, n) || n > ULONG_MAX) return false;
  int subsampling = 0;
  int rc = tjDecompressHeader3(handle, data, static_cast<unsigned long>(n), &header.width,
                               &header.height, &subsampling, &header.colorspace);
  if (rc == 0) return header.width > 0 && header.height > 0;
  return parseFrameHeader(data, n, header);
}

}  // namespace

bool looksLikeJpeg(const uint8_t* data, std::size_t n) {
  return data && n >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool jpegReadSize(const uint8_t* data, std::size_t n, int& width, int& height) {
  JpegHeader header;
  if (!looksLikeJpeg(data, n) || !parseFrameHeader(data, n, header)) return false;
  width = header.width;
  height = header.height;
  return true;
}

bool jpegDecode(const uint8_t* data, std::size_t n, int64_t maxPixels, std::vector<uint8_t>& rgba,
                int& width, int& height) {
  TjDecompressor tj;
  JpegHeader header;
  if (!readHeader(tj.get(), data, n, header)) return false;
  if (static_cast<int64_t>(header.width) * header.height > maxPixels) return false;
  if (tooSmallForFrame(data, n, header)) return false;
  bool cmyk = header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK;
  rgba.assign(static_cast<std::size_t>(header.width) * header.height * 4, 0);
  int rc = tjDecompress2(tj.get(), data, static_cast<unsigned long>(n), rgba.data(), header.width,
                         header.width * 4, header.height, cmyk ? TJPF_CMYK : TJPF_RGBA,
                         TJFLAG_LIMITSCANS);
  // libjpeg only warns about damage it can decode past: stray bytes before a marker (common
  // in files from cameras and editors), a broken Huffman code, and the end of the data. The
  // first kinds give a whole picture; a file cut short does not and is refused.
  const bool usable = rc == 0 || (tjGetErrorCode(tj.get()) == TJERR_WARNING &&
                                  reachesEndOfImage(data, n));
  if (!usable) {
    rgba.clear();
    return false;
  }
  if (cmyk) cmykToRgba(rgba);
  width = header.width;
  height = header.height;
  return true;
}

}  // namespace vexo
