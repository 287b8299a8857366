/*
 * Builds Photoshop PSD and PSB files as bytes for tests. encodePsdLayout turns an RGBA picture
 * into channel planes of values 0..1 for the layout's colour mode, then appends an alpha plane
 * when a transparency mark is set and then any spot planes. encodePsdPlanes takes such planes as
 * given. Both hand the planes to writePsd, which writes the header, colour mode data, image
 * resources, the layer section chosen by the mark, and then every plane row by row, raw or
 * PackBits-compressed. All integers are written big-endian.
 */
#include "PsdFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

namespace vexo::test {
namespace {

// Keeps only the low 16 bits of v. put32 and put64 build on it half by half, high half first, so
// every number comes out big-endian.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
void put64(Bytes& b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v >> 32));
  put32(b, static_cast<uint32_t>(v));
}
void putText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A section or block length: 8 bytes in a PSB file where `wide`.
void putLength(Bytes& b, uint64_t v, bool wide) {
  wide ? put64(b, v) : put32(b, static_cast<uint32_t>(v));
}

// An image resource block holds the signature, the id, a Pascal name padded so that length byte
// plus text is even, a 4-byte size, and the data padded to even length. The size counts the data
// without its pad. An empty name takes two bytes; "names" takes six.
void putResource(Bytes& b, uint32_t id, const char* name, const Bytes& data) {
  putText(b, "8BIM");
  put16(b, id);
  b.push_back(static_cast<uint8_t>(std::strlen(name)));
  putText(b, name);
  if (std::strlen(name) % 2 == 0) b.push_back(0);  // name and its length byte: even
  put32(b, static_cast<uint32_t>(data.size()));
  append(b, data);
  if (data.size() % 2) b.push_back(0);
}

// A layer info: the count, then `count` empty layers (no pixels, no channels).
Bytes layerInfo(int count) {
  Bytes info;
  // The count goes through int16_t, so -1 is written as 0xFFFF, while the loop uses its magnitude
  // and still writes one layer.
  put16(info, static_cast<uint16_t>(static_cast<int16_t>(count)));
  for (int i = 0; i < std::abs(count); ++i) {
    for (int k = 0; k < 4; ++k) put32(info, 0);  // top, left, bottom, right
    put16(info, 0);                              // channels
    putText(info, "8BIMnorm");
    info.insert(info.end(), {255, 0, 0, 0});     // opacity, clipping, flags, filler
    // 12 covers the three 4-byte fields that follow: mask length 0, blending ranges length 0, and
    // the padded empty name.
    put32(info, 12);                             // extra data: mask, blending ranges, name
    put32(info, 0);
    put32(info, 0);
    info.insert(info.end(), {0, 0, 0, 0});       // empty name padded to 4
  }
  return info;
}

// None gives an empty section. NegativeCount writes the layer info with its length. The other
// marks write a zero-length layer info and the global mask length, then a tagged block: "Lr16"
// with the -1 layer info, or "Mtrn" with no data.
Bytes layerSection(PsdTransparency t, bool psb) {
  Bytes s;
  if (t == PsdTransparency::None) return s;
  if (t == PsdTransparency::NegativeCount) {
    Bytes info = layerInfo(-1);
    putLength(s, info.size(), psb);
    append(s, info);
  } else {
    putLength(s, 0, psb);
  }
  put32(s, 0);  // global layer mask info
  if (t == PsdTransparency::Lr16Count || t == PsdTransparency::MergedBlock) {
    const bool lr16 = t == PsdTransparency::Lr16Count;
    Bytes data = lr16 ? layerInfo(-1) : Bytes{};
    putText(s, "8BIM");
    putText(s, lr16 ? "Lr16" : "Mtrn");
    putLength(s, data.size(), psb);
    append(s, data);
  }
  return s;
}

// Runs of three or more equal bytes (up to 128) become the header 1 - run and the byte; a run of 5
// gives 0xFC. Other bytes are copied as literals with the header count - 1, so A A B becomes 2, A,
// A, B.
Bytes packBits(const uint8_t* d, std::size_t n) {
  Bytes out;
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && d[i + run] == d[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(d[i]);
      i += run;
      continue;
    }
    const std::size_t start = i;
    while (i < n && i - start < 128 && !(i + 2 < n && d[i] == d[i + 1] && d[i] == d[i + 2])) ++i;
    out.push_back(static_cast<uint8_t>(i - start - 1));
    out.insert(out.end(), d + start, d + i);
  }
  return out;
}

// One channel's row at the layout's depth.
Bytes sampleRow(const std::vector<double>& plane, int width, int y, int depth) {
  Bytes row;
  const double* v = plane.data() + static_cast<std::size_t>(y) * width;
  if (depth == 1) {
    // Bits are packed most significant first and the row is padded to whole bytes, so a width of
    // 10 takes 2 bytes. A value of at least 0.5 sets the bit.
    row.assign(static_cast<std::size_t>(width + 7) / 8, 0);
    for (int x = 0; x < width; ++x)
      if (v[x] >= 0.5) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return row;
  }
  for (int x = 0; x < width; ++x) {
    if (depth == 8) {
      // 8 and 16 bits clamp to 0..1 and round, so 0.5 becomes 128 at 8 bits. 32 bits stores the
      // float's bits unclamped.
      row.push_back(static_cast<uint8_t>(std::lround(std::clamp(v[x], 0.0, 1.0) * 255)));
    } else if (depth == 16) {
      put16(row, static_cast<uint32_t>(std::lround(std::clamp(v[x], 0.0, 1.0) * 65535)));
    } else {
      const float f = static_cast<float>(v[x]);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      put32(row, bits);
    }
  }
  return row;
}

double linearFromSrgb(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

Bytes writePsd(int width, int height, const std::vector<std::vector<double>>& planes,
               const PsdLayout& layout, const Bytes& colourData) {
  const bool psb = layout.version == 2;
  Bytes out;
  putText(out, "8BPS");
  put16(out, static_cast<uint32_t>(layout.version));
  // Six reserved zero bytes follow the version.
  out.insert(out.end(), 6, 0);
  put16(out, static_cast<uint32_t>(planes.size()));
  put32(out, static_cast<uint32_t>(height));
  put32(out, static_cast<uint32_t>(width));
  put16(out, static_cast<uint32_t>(layout.depth));
  put16(out, static_cast<uint32_t>(layout.mode));
  put32(out, static_cast<uint32_t>(colourData.size()));
  append(out, colourData);

  Bytes resources;
  putResource(resources, 1005, "", Bytes(16, 0));  // resolution info, not read
  if (!layout.icc.empty()) putResource(resources, 1039, "", layout.icc);
  if (layout.transparentIndex >= 0) {
    Bytes index;
    put16(index, static_cast<uint32_t>(layout.transparentIndex));
    putResource(resources, 1047, "", index);
  }
  if (layout.spotChannels > 0) {
    Bytes names, ids;
    for (int i = 0; i < layout.spotChannels; ++i) {
      names.push_back(6);
      putText(names, "Spot ");
      names.push_back(static_cast<uint8_t>('1' + i));
      // Each spot channel gets a 4-byte id 1000 + i in resource 1053.
      put32(ids, static_cast<uint32_t>(1000 + i));
    }
    putResource(resources, 1006, "names", names);
    putResource(resources, 1053, "", ids);
  }
  put32(out, static_cast<uint32_t>(resources.size()));
  append(out, resources);

  Bytes layers = layerSection(layout.transparency, psb);
  putLength(out, layers.size(), psb);
  append(out, layers);

  put16(out, static_cast<uint32_t>(layout.compression));
  // Every code other than 1 is followed by raw planes, so codes 2 and 3 still write uncompressed
  // data.
  if (layout.compression != 1) {
    for (const auto& plane : planes)
      for (int y = 0; y < height; ++y) append(out, sampleRow(plane, width, y, layout.depth));
    return out;
  }
  // The byte counts of every packed row, for all planes in order, come first as one table: 2 bytes
  // each in PSD, 4 in PSB. The packed rows follow in the same order.
  Bytes table, data;
  for (const auto& plane : planes)
    for (int y = 0; y < height; ++y) {
      const Bytes row = sampleRow(plane, width, y, layout.depth);
      const Bytes packed = packBits(row.data(), row.size());
      psb ? put32(table, static_cast<uint32_t>(packed.size()))
          : put16(table, static_cast<uint32_t>(packed.size()));
      append(data, packed);
    }
  append(out, table);
  append(out, data);
  return out;
}

}  // namespace

Bytes encodePsdPlanes(int width, int height, const std::vector<std::vector<double>>& planes,
                      const PsdLayout& layout) {
  // No colour mode data is written here, even for indexed or duotone modes.
  return writePsd(width, height, planes, layout, {});
}

Bytes encodePsdLayout(const Rgba& image, const PsdLayout& layout) {
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  auto plane = [&](auto value) {
    std::vector<double> p(pixels);
    for (std::size_t i = 0; i < pixels; ++i) p[i] = value(image.pixels.data() + 4 * i);
    return p;
  };
  // Channel c is scaled to 0..1; at 32 bits it is converted to linear light, so 128/255 (about
  // 0.502) becomes about 0.216.
  auto code = [&](int c) {
    return plane([&](const uint8_t* px) {
      const double v = px[c] / 255.0;
      return layout.depth == 32 ? linearFromSrgb(v) : v;
    });
  };
  std::vector<std::vector<double>> planes;
  Bytes colourData;
  switch (layout.mode) {
    // Bitmap plane: 1.0 for dark pixels, which sampleRow writes as a set bit.
    case 0: planes = {plane([](const uint8_t* px) { return px[0] < 128 ? 1.0 : 0.0; })}; break;
    case 2: {
      std::map<uint32_t, int> palette;
      // The 768-byte palette holds all reds, then all greens, then all blues, 256 of each. Colour
      // i's component c sits at 256 * c + i. The plane value index / 255 gives the index itself as
      // the 8-bit code, so index 3 is written as 3.
      colourData.assign(768, 0);
      planes.push_back(plane([&](const uint8_t* px) {
        const uint32_t rgb = (uint32_t{px[0]} << 16) | (px[1] << 8) | px[2];
        auto it = palette.find(rgb);
        if (it == palette.end()) {
          const int index = static_cast<int>(palette.size());
          if (index == 256) throw std::invalid_argument("more than 256 colours");
          for (int c = 0; c < 3; ++c) colourData[static_cast<std::size_t>(256 * c + index)] = px[c];
          it = palette.emplace(rgb, index).first;
        }
        return it->second / 255.0;
      }));
      break;
    }
    case 3:
    case 9: planes = {code(0), code(1), code(2)}; break;
    // The black plane is 1.0 everywhere, which is code 255.
    case 4: planes = {code(0), code(1), code(2), std::vector<double>(pixels, 1.0)}; break;
    case 7: planes = {code(0), code(1), code(2)}; break;
    case 8: colourData.assign(10, 7); planes = {code(0)}; break;  // duotone: inks not read
    default: planes = {code(0)};
  }
  if (layout.transparency != PsdTransparency::None) {
    std::vector<double> alpha = plane([](const uint8_t* px) { return px[3] / 255.0; });
    // A value v at alpha a becomes v * a + (1 - a); for example 0 at alpha 0.5 becomes 0.5. The
    // alpha plane is appended after the colour planes and before any spot planes.
    for (auto& p : planes)  // blended against white
      for (std::size_t i = 0; i < pixels; ++i) p[i] = p[i] * alpha[i] + (1 - alpha[i]);
    planes.push_back(std::move(alpha));
  }
  // At 8 bits, 0.05 rounds to code 13 (12.75).
  for (int i = 0; i < layout.spotChannels; ++i) planes.emplace_back(pixels, 0.05);
  return writePsd(image.width, image.height, planes, layout, colourData);
}

}  // namespace vexo::test
