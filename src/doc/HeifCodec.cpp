#include "doc/HeifCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <libheif/heif.h>

#include "doc/PictureDecoder.h"
#include "util/Files.h"

namespace vexo {
namespace {

// The file as libheif's reader sees it: reads and seeks on the open stream, and a size
// that never grows (a box that claims bytes beyond the end fails the read).
struct FileSource {
  std::FILE* file = nullptr;
  int64_t size = 0;
};

int64_t sourcePosition(void* user) { return fileOffset(static_cast<FileSource*>(user)->file); }

int sourceRead(void* data, size_t size, void* user) {
  auto* source = static_cast<FileSource*>(user);
  return std::fread(data, 1, size, source->file) == size ? 0 : 1;
}

int sourceSeek(int64_t position, void* user) {
  auto* source = static_cast<FileSource*>(user);
  if (position < 0 || position > source->size) return 1;
  return seekFile(source->file, position) ? 0 : 1;
}

heif_reader_grow_status sourceWait(int64_t target, void* user) {
  return target <= static_cast<FileSource*>(user)->size ? heif_reader_grow_status_size_reached
                                                         : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kReader = {1, sourcePosition, sourceRead, sourceSeek, sourceWait};

// One opened file: libheif's context over the stream and the primary image's handle.
class HeifFile {
 public:
  explicit HeifFile(std::FILE* file) {
    source_.file = file;
    if (!file || !seekFile(file, 0)) return;
    if (std::fseek(file, 0, SEEK_END) != 0) return;
    source_.size = fileOffset(file);
    if (source_.size <= 0 || !seekFile(file, 0)) return;
    context_ = heif_context_alloc();
    if (!context_) throw std::bad_alloc();
    // Tiles are decoded one after another on the calling thread, which already runs below
    // normal priority; libheif's own tile threads would compete with the host at full priority.
    heif_context_set_max_decoding_threads(context_, 0);
    if (heif_context_read_from_reader(context_, &kReader, &source_, nullptr).code !=
        heif_error_Ok)
      return;
    if (heif_context_get_primary_image_handle(context_, &handle_).code != heif_error_Ok)
      handle_ = nullptr;
  }
  ~HeifFile() {
    if (handle_) heif_image_handle_release(handle_);
    if (context_) heif_context_free(context_);
  }
  HeifFile(const HeifFile&) = delete;
  HeifFile& operator=(const HeifFile&) = delete;

  heif_context* context() const { return context_; }
  heif_image_handle* handle() const { return handle_; }

 private:
  FileSource source_;
  heif_context* context_ = nullptr;
  heif_image_handle* handle_ = nullptr;
};

class DecodingOptions {
 public:
  DecodingOptions() : options_(heif_decoding_options_alloc()) {
    if (!options_) throw std::bad_alloc();
    options_->convert_hdr_to_8bit = 1;
    // Not strict: in libheif 1.15 that only turns unknown colour code points in the coded data
    // into errors, and its AV1 decoding then leaks the image it had made. Damaged or cut data
    // fails either way.
    options_->strict_decoding = 0;
  }
  ~DecodingOptions() { heif_decoding_options_free(options_); }
  DecodingOptions(const DecodingOptions&) = delete;
  DecodingOptions& operator=(const DecodingOptions&) = delete;
  const heif_decoding_options* get() const { return options_; }

 private:
  heif_decoding_options* options_;
};

class Image {
 public:
  ~Image() {
    if (image) heif_image_release(image);
  }
  heif_image* image = nullptr;
};

// Takes over the code points of an nclx description libheif handed out when `valid`, and
// frees it.
void takeNclx(heif_color_profile_nclx* nclx, bool valid, PictureColor& color) {
  if (!nclx) return;
  if (valid) {
    color.primaries = nclx->color_primaries;
    color.transfer = nclx->transfer_characteristics;
  }
  heif_nclx_color_profile_free(nclx);
}

// The file's ICC profile (colr "prof" or "rICC") and its code points (colr "nclx", or those
// the AV1 decoder found in the coded data).
void readColor(const heif_image_handle* handle, const heif_image* image, PictureColor& color) {
  color = PictureColor{};
  std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
  if (size > 0 && size <= kMaxIccProfileBytes) {
    color.icc.resize(size);
    if (heif_image_handle_get_raw_color_profile(handle, color.icc.data()).code != heif_error_Ok)
      color.icc.clear();
  }
  // libheif may hand out a description together with an error (unknown code points): it is
  // freed either way and used only without one.
  heif_color_profile_nclx* nclx = nullptr;
  bool ok = heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok;
  takeNclx(nclx, ok, color);
  if (color.primaries == 0 && color.transfer == 0) {
    nclx = nullptr;
    ok = heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok;
    takeNclx(nclx, ok, color);
  }
}

void unpremultiply(uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, pixels += 4) {
    int a = pixels[3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) pixels[c] = static_cast<uint8_t>(std::min(255, (pixels[c] * 255 + a / 2) / a));
  }
}

bool isHeifBrand(const uint8_t* b) {
  static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                        "mif1", "msf1", "avif", "avis"};
  for (const char* brand : kBrands)
    if (std::memcmp(b, brand, 4) == 0) return true;
  return false;
}

// Decodes the image of `handle` to interleaved RGBA within the limits; false for a failed
// decode, a picture of more than maxPixels pixels, or one of another size than its size
// property and transformations say (the size the listing announced: a lying file).
bool decodeImage(heif_context* context, heif_image_handle* handle, int64_t maxPixels,
                 Image& image, const uint8_t*& plane, int& stride) {
  const int64_t storedWidth = heif_image_handle_get_ispe_width(handle);
  const int64_t storedHeight = heif_image_handle_get_ispe_height(handle);
  const int64_t shownWidth = heif_image_handle_get_width(handle);
  const int64_t shownHeight = heif_image_handle_get_height(handle);
  // Some encoders leave out the size property: libheif then knows no size until the decode,
  // and only sides that keep any picture within maxPixels are let through.
  const bool sized = storedWidth > 0 && storedHeight > 0 && shownWidth > 0 && shownHeight > 0;
  if (sized && (storedWidth * storedHeight > maxPixels || shownWidth * shownHeight > maxPixels))
    return false;
  // A grid's canvas size is read from the grid's own data during the decode, not from the
  // size checked above: no side of it (nor of a coded picture, which the codec pads to whole
  // blocks of up to 128 pixels) may be much longer than the picture's longest side.
  const int64_t longestSide =
      sized ? std::max({storedWidth, storedHeight, shownWidth, shownHeight}) + 129
            : static_cast<int64_t>(std::sqrt(static_cast<double>(maxPixels)));
  heif_context_set_maximum_image_size_limit(context, static_cast<int>(longestSide));

  DecodingOptions options;
  if (heif_decode_image(handle, &image.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                        options.get())
          .code != heif_error_Ok)
    return false;
  const int w = heif_image_get_width(image.image, heif_channel_interleaved);
  const int h = heif_image_get_height(image.image, heif_channel_interleaved);
  plane = heif_image_get_plane_readonly(image.image, heif_channel_interleaved, &stride);
  if (!plane || w <= 0 || h <= 0 || stride < w * 4 || int64_t{w} * h > maxPixels) return false;
  return sized ? w == shownWidth && h == shownHeight : true;
}

// The smallest embedded thumbnail of the primary image that has at least 1/denominator of its
// size each way and its shape (a thumbnail of another shape would not be the same picture),
// or none. Thumbnails are upright like their image: libheif applies their transformations.
class Thumbnail {
 public:
  Thumbnail(heif_image_handle* primary, int denominator) {
    const int64_t width = heif_image_handle_get_width(primary);
    const int64_t height = heif_image_handle_get_height(primary);
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (denominator < 2 || width <= 0 || height <= 0 || count <= 0 || count > 64) return;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    for (int i = 0; i < listed; ++i) {
      heif_image_handle* candidate = nullptr;
      if (heif_image_handle_get_thumbnail(primary, ids[static_cast<std::size_t>(i)], &candidate)
              .code != heif_error_Ok)
        continue;
      const int64_t w = heif_image_handle_get_width(candidate);
      const int64_t h = heif_image_handle_get_height(candidate);
      const bool fits = w > 0 && h > 0 && w <= width && h <= height &&
                        w * denominator >= width && h * denominator >= height &&
                        std::llabs(w * height - h * width) <= std::max(width, height);
      if (fits && (!handle_ || w < heif_image_handle_get_width(handle_))) {
        std::swap(handle_, candidate);
        // The scale it is at: at least 1/denominator_ of the picture each way.
        denominator_ = static_cast<int>(std::max((width + w - 1) / w, (height + h - 1) / h));
      }
      if (candidate) heif_image_handle_release(candidate);
    }
  }
  ~Thumbnail() {
    if (handle_) heif_image_handle_release(handle_);
  }
  Thumbnail(const Thumbnail&) = delete;
  Thumbnail& operator=(const Thumbnail&) = delete;

  heif_image_handle* handle() const { return handle_; }
  int denominator() const { return handle_ ? denominator_ : 1; }

 private:
  heif_image_handle* handle_ = nullptr;
  int denominator_ = 1;
};

}  // namespace

bool looksLikeHeif(const uint8_t* data, std::size_t n) {
  if (n < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
  std::size_t boxSize = (std::size_t{data[0]} << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
  if (boxSize < 16) return false;
  if (isHeifBrand(data + 8)) return true;
  for (std::size_t at = 16; at + 4 <= std::min(boxSize, n); at += 4)
    if (isHeifBrand(data + at)) return true;
  return false;
}

bool heifReadSize(std::FILE* file, int& width, int& height) {
  HeifFile heif(file);
  if (!heif.handle()) return false;
  int w = heif_image_handle_get_width(heif.handle());
  int h = heif_image_handle_get_height(heif.handle());
  if (w <= 0 || h <= 0) {
    // No size property: the picture's own size, from a decode (files without one are few).
    Image image;
    const uint8_t* plane = nullptr;
    int stride = 0;
    if (!decodeImage(heif.context(), heif.handle(), kMaxPicturePixels, image, plane, stride))
      return false;
    w = heif_image_get_width(image.image, heif_channel_interleaved);
    h = heif_image_get_height(image.image, heif_channel_interleaved);
  }
  width = w;
  height = h;
  return true;
}

bool heifDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
                int& height, PictureColor* color, int denominator, int* decodedDenominator) {
  if (decodedDenominator) *decodedDenominator = 1;
  HeifFile heif(file);
  heif_image_handle* primary = heif.handle();
  if (!primary) return false;
  Thumbnail thumbnail(primary, denominator);
  heif_image_handle* handle = thumbnail.handle() ? thumbnail.handle() : primary;
  Image image;
  const uint8_t* plane = nullptr;
  int stride = 0;
  if (!decodeImage(heif.context(), handle, maxPixels, image, plane, stride)) return false;
  const int w = heif_image_get_width(image.image, heif_channel_interleaved);
  const int h = heif_image_get_height(image.image, heif_channel_interleaved);

  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::vector<uint8_t> pixels(row * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels.data() + row * static_cast<std::size_t>(y),
                plane + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), row);
  if (heif_image_handle_has_alpha_channel(handle) && heif_image_handle_is_premultiplied_alpha(handle))
    unpremultiply(pixels.data(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  if (color) {
    readColor(handle, image.image, *color);
    if (color->empty() && handle != primary) readColor(primary, image.image, *color);
  }
  if (decodedDenominator) *decodedDenominator = thumbnail.denominator();
  rgba = std::move(pixels);
  width = w;
  height = h;
  return true;
}

}  // namespace vexo
