/*
 * Builds WebP and HEIF test files in memory with libwebp and libheif, and declares sanitizer
 * suppressions for third-party codecs. Still WebP goes through encodeWebpBitstream, and extra
 * chunks, ICC profiles and animation frames are added through a WebPMux that assemble turns into
 * bytes and then deletes. HEIF encoding sets up a context, encoder, image and options, encodes the
 * main picture, optionally adds a thumbnail and an EXIF block, and then streams the file into a
 * Bytes vector through writeBytes. Checked failures throw std::runtime_error.
 */
#include "CodecFixtures.h"

#include <cstring>
#include <stdexcept>

#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

// Leaks of the libraries, not the product's: x265 keeps a few blocks until the process ends,
// and libheif 1.15's AV1 decoding drops the data it handed to dav1d when dav1d refuses it.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // Sanitizer runtimes look these hooks up by name, hence the C linkage and default visibility.
  // Each newline-separated line of the returned text is one kind:pattern rule.
  return "leak:libx265.so\nleak:dav1d_data_create\nleak:libdav1d.so\n";
}

// x265, which only the tests use to write HEIC fixtures, runs its own worker threads that the
// thread checker sees through uninstrumented code.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libx265.so\n";
}

namespace vexo::test {
namespace {

Bytes webpBytes(uint8_t* data, size_t size) {
  // The buffer was allocated by libwebp, so it is copied into a vector and released with WebPFree.
  Bytes bytes(data, data + size);
  WebPFree(data);
  return bytes;
}

Bytes encodeWebpBitstream(const Rgba& image, bool lossless, int quality) {
  uint8_t* out = nullptr;
  int stride = image.width * 4;
  size_t size = lossless
                    ? WebPEncodeLosslessRGBA(image.pixels.data(), image.width, image.height, stride, &out)
                    : WebPEncodeRGBA(image.pixels.data(), image.width, image.height, stride,
                                     static_cast<float>(quality), &out);
  // libwebp reports failure as a size of 0.
  if (size == 0) throw std::runtime_error("WebP encoding failed");
  return webpBytes(out, size);
}

Bytes assemble(WebPMux* mux) {
  WebPData out = {nullptr, 0};
  WebPMuxError error = WebPMuxAssemble(mux, &out);
  // The mux is deleted before the error check, so assemble takes ownership of the mux and frees it
  // on both paths.
  WebPMuxDelete(mux);
  if (error != WEBP_MUX_OK) throw std::runtime_error("WebP assembling failed");
  return webpBytes(const_cast<uint8_t*>(out.bytes), out.size);
}

heif_error writeBytes(heif_context*, const void* data, size_t size, void* user) {
  auto* bytes = static_cast<Bytes*>(user);
  const auto* p = static_cast<const uint8_t*>(data);
  // libheif may call this several times while writing, and each call appends its chunk to the
  // Bytes passed as user data.
  bytes->insert(bytes->end(), p, p + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

heif_compression_format formatOf(HeifCodec codec) {
  return codec == HeifCodec::Hevc ? heif_compression_HEVC : heif_compression_AV1;
}

// A minimal EXIF block (TIFF header, one IFD with the Orientation entry), little-endian.
Bytes exifBlock(int orientation) {
  return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
          static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

heif_image* heifImage(const Rgba& image, bool alpha) {
  heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
  int channels = alpha ? 4 : 3;
  heif_image* picture = nullptr;
  heif_image_create(image.width, image.height, heif_colorspace_RGB, chroma, &picture);
  heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      std::memcpy(plane + y * stride + x * channels, image.at(x, y), channels);
  return picture;
}

}  // namespace

Bytes encodeWebp(const Rgba& image, bool lossless, int quality, const Bytes& iccProfile) {
  Bytes bitstream = encodeWebpBitstream(image, lossless, quality);
  // Without a profile the plain bitstream is returned as it is, and a mux is only needed to add
  // the ICCP chunk.
  if (iccProfile.empty()) return bitstream;
  WebPData data = {bitstream.data(), bitstream.size()};
  // Copy flag 1 makes the mux keep its own copy of the bitstream and of each chunk, so the local
  // vectors may end before assemble runs.
  WebPMux* mux = WebPMuxCreate(&data, 1);
  WebPData icc = {iccProfile.data(), iccProfile.size()};
  if (!mux || WebPMuxSetChunk(mux, "ICCP", &icc, 1) != WEBP_MUX_OK)
    throw std::runtime_error("WebP ICC chunk failed");
  return assemble(mux);
}

Bytes withWebpChunk(const Bytes& webp, const char* fourcc, const Bytes& payload) {
  WebPData data = {webp.data(), webp.size()};
  WebPMux* mux = WebPMuxCreate(&data, 1);
  WebPData chunk = {payload.data(), payload.size()};
  if (!mux || WebPMuxSetChunk(mux, fourcc, &chunk, 1) != WEBP_MUX_OK)
    throw std::runtime_error("WebP metadata chunk failed");
  return assemble(mux);
}

Bytes encodeAnimatedWebp(int canvasWidth, int canvasHeight, const Rgba& first, int x, int y,
                         uint32_t secondFill) {
  WebPMux* mux = WebPMuxNew();
  Bytes one = encodeWebpBitstream(first, true, 100);
  Bytes two = encodeWebpBitstream(Rgba(canvasWidth, canvasHeight, secondFill), true, 100);
  WebPMuxFrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  frame.id = WEBP_CHUNK_ANMF;
  frame.duration = 100;
  frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
  frame.blend_method = WEBP_MUX_NO_BLEND;
  frame.bitstream = {one.data(), one.size()};
  frame.x_offset = x;
  frame.y_offset = y;
  if (WebPMuxPushFrame(mux, &frame, 1) != WEBP_MUX_OK) throw std::runtime_error("frame 1");
  // The same frame struct is reused, so the second frame keeps the duration, dispose and blend
  // settings and only changes its bitstream and offset.
  frame.bitstream = {two.data(), two.size()};
  frame.x_offset = frame.y_offset = 0;
  if (WebPMuxPushFrame(mux, &frame, 1) != WEBP_MUX_OK) throw std::runtime_error("frame 2");
  // Background colour 0 and loop count 0, which WebP treats as looping forever.
  WebPMuxAnimParams params = {0, 0};
  WebPMuxSetAnimationParams(mux, &params);
  WebPMuxSetCanvasSize(mux, canvasWidth, canvasHeight);
  return assemble(mux);
}

bool canEncodeHeif(HeifCodec codec) {
  return heif_have_encoder_for_format(formatOf(codec)) != 0;
}

Bytes encodeHeif(const Rgba& image, HeifCodec codec, const HeifOptions& options) {
  // A missing encoder gives empty bytes rather than an exception.
  if (!canEncodeHeif(codec)) return {};
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* picture = nullptr;
  heif_encoding_options* encoding = heif_encoding_options_alloc();
  Bytes out;
  // The catch block releases whatever exists so far and rethrows, testing encoder and picture for
  // null because a throw can come before either is created. The success path releases all four
  // objects.
  try {
    if (heif_context_get_encoder_for_format(context, formatOf(codec), &encoder).code != heif_error_Ok)
      throw std::runtime_error("no HEIF encoder");
    if (options.lossless)
      heif_encoder_set_lossless(encoder, 1);
    else
      heif_encoder_set_lossy_quality(encoder, options.quality);
    picture = heifImage(image, options.alpha);
    if (!options.iccProfile.empty())
      heif_image_set_raw_color_profile(picture, "prof", options.iccProfile.data(),
                                       options.iccProfile.size());
    heif_color_profile_nclx* nclx = nullptr;
    if (options.primaries != 0) {
      nclx = heif_nclx_color_profile_alloc();
      heif_nclx_color_profile_set_color_primaries(nclx, static_cast<uint16_t>(options.primaries));
      heif_nclx_color_profile_set_transfer_characteristics(nclx, static_cast<uint16_t>(options.transfer));
      heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
      nclx->full_range_flag = 1;
      encoding->output_nclx_profile = nclx;
      // Cleared so that the nclx profile is written into the file.
      encoding->macOS_compatibility_workaround_no_nclx_profile = 0;
      heif_image_set_nclx_color_profile(picture, nclx);
    }
    // The EXIF-style code is cast straight to libheif's orientation enum.
    encoding->image_orientation = static_cast<heif_orientation>(options.orientation);
    heif_image_handle* handle = nullptr;
    heif_error error = heif_context_encode_image(context, picture, encoder, encoding, &handle);
    if (nclx) heif_nclx_color_profile_free(nclx);
    if (error.code != heif_error_Ok) throw std::runtime_error(error.message);
    if (options.thumbnailSize) {
      heif_image* source = heifImage(options.thumbnailSource, options.alpha);
      heif_image_handle* thumbnail = nullptr;
      // The thumbnail is encoded from its own source picture with the same encoder and options and
      // is linked to the main image handle. Its handle is only used to confirm success.
      error = heif_context_encode_thumbnail(context, source, handle, encoder, encoding,
                                            options.thumbnailSize, &thumbnail);
      heif_image_release(source);
      if (error.code != heif_error_Ok || !thumbnail) throw std::runtime_error("HEIF thumbnail failed");
      heif_image_handle_release(thumbnail);
    }
    if (options.exifOrientation) {
      Bytes exif = exifBlock(options.exifOrientation);
      heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size()));
    }
    // The main handle is released only after the thumbnail and the EXIF block have been attached
    // to it.
    heif_image_handle_release(handle);
    // Writer API version 1, with writeBytes appending to out.
    heif_writer writer = {1, writeBytes};
    if (heif_context_write(context, &writer, &out).code != heif_error_Ok)
      throw std::runtime_error("HEIF writing failed");
  } catch (...) {
    if (encoder) heif_encoder_release(encoder);
    if (picture) heif_image_release(picture);
    heif_encoding_options_free(encoding);
    heif_context_free(context);
    throw;
  }
  heif_encoder_release(encoder);
  heif_image_release(picture);
  heif_encoding_options_free(encoding);
  heif_context_free(context);
  return out;
}

}  // namespace vexo::test
