/*
 * Encodes an RGBA Image into WebP or HEIF files through libwebp and libheif. Both paths encode
 * fully in memory first and write the bytes with writeBytes only when encoding succeeded. The HEIF
 * path collects the container into a vector through the appendBytes writer callback. It releases
 * the libheif objects it allocated at the end, whichever step failed.
 */
#include "CodecEncoders.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <libheif/heif.h>
#include <webp/encode.h>

namespace vexo::tools {
namespace {

bool writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// This is the libheif writer callback: user is the vector handed to heif_context_write, each chunk
// is appended to it, and success is always reported.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* user) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

bool writeWebpFile(const std::string& path, const Image& image, int quality) {
  uint8_t* out = nullptr;
  // The stride is width * 4 because Image rows are packed RGBA. libwebp allocates out, which is
  // freed whether or not writing succeeds; a size of 0 means encoding failed.
  size_t size = WebPEncodeRGBA(image.rgba.data(), image.width, image.height, image.width * 4,
                               static_cast<float>(quality), &out);
  bool ok = size > 0 && writeBytes(path, out, size);
  WebPFree(out);
  return ok;
}

bool writeHeifFile(const std::string& path, const Image& image, const HeifSample& sample) {
  heif_compression_format format = sample.av1 ? heif_compression_AV1 : heif_compression_HEVC;
  // Returns false before allocating anything when libheif has no encoder for the chosen format.
  if (!heif_have_encoder_for_format(format)) return false;
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* picture = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  heif_color_profile_nclx* nclx = nullptr;
  std::vector<uint8_t> bytes;
  bool ok = heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok;
  if (ok) {
    heif_encoder_set_lossy_quality(encoder, sample.quality);
    if (sample.fastest && sample.av1) heif_encoder_set_parameter_integer(encoder, "speed", 9);
    if (sample.fastest && !sample.av1) heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
    // With 3 channels, the copy below takes the first 3 bytes of each 4-byte source pixel, so
    // alpha is dropped.
    const int channels = sample.alpha ? 4 : 3;
    heif_image_create(image.width, image.height, heif_colorspace_RGB,
                      sample.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                      &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    // Copies pixel by pixel because the plane's stride may exceed width * channels; the source
    // offset is (y * width + x) * 4.
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        std::memcpy(plane + y * stride + x * channels,
                    image.rgba.data() + (static_cast<size_t>(y) * image.width + x) * 4, channels);
    // A primaries value of 0 attaches no nclx profile. Any other value sets a full-range profile
    // on both the image and the encoder output options.
    if (sample.primaries) {
      nclx = heif_nclx_color_profile_alloc();
      heif_nclx_color_profile_set_color_primaries(nclx, static_cast<uint16_t>(sample.primaries));
      heif_nclx_color_profile_set_transfer_characteristics(nclx, 13);
      heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
      nclx->full_range_flag = 1;
      options->output_nclx_profile = nclx;
      options->macOS_compatibility_workaround_no_nclx_profile = 0;
      heif_image_set_nclx_color_profile(picture, nclx);
    }
    // The value is cast directly, so sample.orientation must already be a heif_orientation value.
    options->image_orientation = static_cast<heif_orientation>(sample.orientation);
    ok = heif_context_encode_image(context, picture, encoder, options, nullptr).code == heif_error_Ok;
    heif_writer writer = {1, appendBytes};
    // Writing runs only when encoding succeeded, and it fills bytes through appendBytes.
    ok = ok && heif_context_write(context, &writer, &bytes).code == heif_error_Ok;
  }
  if (nclx) heif_nclx_color_profile_free(nclx);
  if (picture) heif_image_release(picture);
  if (encoder) heif_encoder_release(encoder);
  heif_encoding_options_free(options);
  heif_context_free(context);
  // The file is written only when every step succeeded, so a failed encode never leaves an empty
  // file.
  return ok && writeBytes(path, bytes.data(), bytes.size());
}

}  // namespace vexo::tools
