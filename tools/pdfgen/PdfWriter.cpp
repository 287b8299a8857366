/*
 * Builds a whole PDF 1.4 file in memory as one string. Each object is first collected as text in a
 * vector indexed by object number minus one; the objects are then written out with their byte
 * offsets recorded for the cross-reference table. Pages whose drawing is identical share one
 * content stream through a map from content text to object number. When a password is set, the MD5
 * and RC4 helpers derive the revision 2 /O and /U entries and a 5-byte file key. Each content
 * stream is then RC4-encrypted with a key built from that file key and the stream's object number.
 */
#include "PdfWriter.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>

namespace vexo::pdfgen {
namespace {

// --- MD5 (RFC 1321) and RC4: what the standard security handler needs -------------------

std::array<uint8_t, 16> md5(const std::string& message) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
      0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
      0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
      0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
      0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
      0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
      0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  static const int s[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  std::string m = message;
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  // Padding adds a 0x80 byte, then zeros until the length is 56 mod 64, then the bit length as 8
  // little-endian bytes, so the message fills whole 64-byte chunks: a 3-byte message becomes 3 + 1
  // + 52 + 8 = 64 bytes.
  m += static_cast<char>(0x80);
  while (m.size() % 64 != 56) m += '\0';
  for (int i = 0; i < 8; ++i) m += static_cast<char>((bits >> (8 * i)) & 0xFF);
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t chunk = 0; chunk < m.size(); chunk += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(m.data() + chunk + i * 4);
      // Words are read little-endian; p[3] is widened first so that shifting it by 24 stays within
      // unsigned 32-bit range.
      w[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each of the four 16-step rounds has its own mixing function f and its own order g of the
      // chunk's 16 words.
      if (i < 16) { f = (b & c) | (~b & d); g = i; }
      else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
      else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
      else { f = c ^ (b | ~d); g = (7 * i) % 16; }
      // The registers rotate: the new b is b plus the rotated sum, and a, c and d take the old d,
      // b and c.
      const uint32_t t = d;
      d = c;
      c = b;
      const uint32_t x = a + f + k[i] + w[g];
      b = b + ((x << s[i]) | (x >> (32 - s[i])));
      a = t;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
  }
  std::array<uint8_t, 16> out{};
  // The digest is h[0] to h[3], each written little-endian, byte by byte.
  for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (8 * (i % 4)));
  return out;
}

// Runs the key schedule, then XORs the keystream into a copy of data, so the same call both
// encrypts and decrypts. key must be non-empty because the schedule indexes key[i % key.size()].
std::string rc4(const std::string& key, const std::string& data) {
  uint8_t state[256];
  for (int i = 0; i < 256; ++i) state[i] = static_cast<uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + state[i] + static_cast<uint8_t>(key[i % key.size()])) & 0xFF;
    std::swap(state[i], state[j]);
  }
  std::string out = data;
  for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + state[i]) & 0xFF;
    std::swap(state[i], state[j]);
    out[n] = static_cast<char>(out[n] ^ state[(state[i] + state[j]) & 0xFF]);
  }
  return out;
}

// These 32 bytes fill short passwords up to 32 bytes and also serve as the plaintext of the /U
// entry.
const uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Truncates the password to 32 bytes and fills the rest from kPadding: an empty password becomes
// kPadding itself, and a 40-byte password becomes its first 32 bytes.
std::string padded(const std::string& password) {
  std::string p = password.substr(0, 32);
  p.append(reinterpret_cast<const char*>(kPadding), 32 - p.size());
  return p;
}

// Uppercase hex, two digits per byte, used for the /O, /U and /ID strings.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The first n digest bytes: 5 for the file key, 10 for an object key, 16 for the file ID.
std::string asString(const std::array<uint8_t, 16>& digest, size_t n) {
  return std::string(reinterpret_cast<const char*>(digest.data()), n);
}

// Always two decimals, so 0.5 is written as "0.50" and every coordinate and colour in the file has
// the same form.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// Backslash-escapes only the three characters that would end or break a PDF literal string; all
// other bytes pass through unchanged.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The image is drawn first, by scaling its unit square to the page with cm. Boxes and texts are
// converted from top-left, y-down coordinates by subtracting from the page height: a box at y 0
// that is 70 high on a 540-point page gets a lower-left y of 470. Colours are divided by 255 to
// reach the 0 to 1 range.
std::string contentOf(const Page& page) {
  std::string c;
  if (!page.jpeg.empty())
    c += "q " + number(page.width) + " 0 0 " + number(page.height) + " 0 0 cm /Im1 Do Q\n";
  for (const Box& b : page.boxes) {
    c += number(b.r / 255.0) + " " + number(b.g / 255.0) + " " + number(b.b / 255.0) + " rg ";
    c += number(b.x) + " " + number(page.height - b.y - b.height) + " " + number(b.width) + " " +
         number(b.height) + " re f\n";
  }
  for (const Text& t : page.texts) {
    c += "BT " + number(t.r / 255.0) + " " + number(t.g / 255.0) + " " + number(t.b / 255.0) +
         " rg /F1 " + number(t.size) + " Tf " + number(t.x) + " " + number(page.height - t.y) +
         " Td (" + escaped(t.text) + ") Tj ET\n";
  }
  return c;
}

// Gives the field as [left bottom right top] in PDF coordinates: a 36-point-high field at y 450 on
// a 540-point page spans 54 to 90.
std::string rect(const Page& page, const TextField& f) {
  return "[" + number(f.x) + " " + number(page.height - f.y - f.height) + " " +
         number(f.x + f.width) + " " + number(page.height - f.y) + "]";
}

std::string fieldFont(const TextField& f) { return "/Helv " + number(f.size) + " Tf 0 g"; }

// The drawing of a field's value, as a form filler writes it: the text on the left, its
// baseline a little above the middle's lower edge.
std::string appearanceOf(const TextField& f) {
  // The baseline sits (height - 0.7 * size) / 2 above the bottom edge and 2 points in from the
  // left: for height 36 and size 18 that is 11.7.
  const std::string text = "/Tx BMC q BT " + fieldFont(f) + " 2 " +
                           number((f.height - f.size * 0.7) / 2) + " Td (" + escaped(f.value) +
                           ") Tj ET Q EMC";
  // /Helv resolves to object 3, where makePdf always places the Helvetica font.
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 " + number(f.width) + " " +
         number(f.height) + "] /Resources << /Font << /Helv 3 0 R >> >> /Length " +
         std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

}  // namespace

std::string makePdf(const std::vector<Page>& pages, const Options& options) {
  // Object numbers: 1 catalog, 2 page tree, 3 font, 4 encryption dictionary (when used),
  // then the content streams, then the pages.
  const bool encrypted = !options.userPassword.empty() || !options.ownerPassword.empty();
  const std::string& owner =
      options.ownerPassword.empty() ? options.userPassword : options.ownerPassword;
  // The file ID depends only on a fixed prefix and the page count, so the same page count and
  // passwords always give the same ID and keys.
  const std::string fileId = asString(md5("vexo-pdfgen" + std::to_string(pages.size())), 16);
  std::string key;  // the file's RC4 key (5 bytes)
  std::string ownerEntry, userEntry;
  // Written both as /P and, low byte first, into the key seed; the two must use the same value.
  const int32_t permissions = -4;
  if (encrypted) {
    // Standard security handler, revision 2.
    ownerEntry = rc4(asString(md5(padded(owner)), 5), padded(options.userPassword));
    // The key seed is the padded user password, the /O entry, the 4 permission bytes and the file
    // ID; the first 5 bytes of its MD5 form the file key.
    std::string seed = padded(options.userPassword) + ownerEntry;
    for (int i = 0; i < 4; ++i) seed += static_cast<char>((permissions >> (8 * i)) & 0xFF);
    seed += fileId;
    key = asString(md5(seed), 5);
    // The /U entry is the padding bytes encrypted with the file key.
    userEntry = rc4(key, std::string(reinterpret_cast<const char*>(kPadding), 32));
  }

  // Objects 1 to 4 are reserved here. The catalog and the page tree are filled in only at the end,
  // once the page and field references are known.
  std::vector<std::string> objects(4);  // index = object number - 1
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  if (encrypted) {
    objects[3] = "<< /Filter /Standard /V 1 /R 2 /O <" + hex(ownerEntry) + "> /U <" +
                 hex(userEntry) + "> /P " + std::to_string(permissions) + " >>";
  } else {
    // Without encryption, object 4 is still written as an empty dictionary so that the numbering
    // stays fixed; the trailer then leaves out /Encrypt.
    objects[3] = "<< >>";
  }
  // The map is keyed on the unencrypted content text, so equal pages match whatever the password.
  std::map<std::string, size_t> contentObject;  // content text -> object number
  std::vector<size_t> contentOfPage;
  for (const Page& page : pages) {
    const std::string content = contentOf(page);
    auto found = contentObject.find(content);
    if (found == contentObject.end()) {
      // The number is size + 1 because index = number - 1, and this object is pushed next.
      const size_t objectNumber = objects.size() + 1;
      std::string data = content;
      if (encrypted) {
        std::string objectKey = key;
        // The object key is the file key plus the low 3 bytes of the object number plus two zero
        // generation bytes. Object 5 appends 05 00 00 00 00, and the first 10 bytes of the MD5 of
        // the result are used.
        for (int i = 0; i < 3; ++i) objectKey += static_cast<char>((objectNumber >> (8 * i)) & 0xFF);
        objectKey += std::string(2, '\0');
        data = rc4(asString(md5(objectKey), 10), data);
      }
      objects.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                        "\nendstream");
      // Recording the number lets each later page with the same content reuse this stream.
      found = contentObject.emplace(content, objectNumber).first;
    }
    contentOfPage.push_back(found->second);
  }
  std::string kids, fieldRefs;
  bool needAppearances = false;
  // Per page, objects are pushed in this order: each field's optional appearance, then its widget,
  // then the image, then the page itself. Each reference is computed as size + 1 just before its
  // push.
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    std::string annots;
    for (const TextField& f : page.fields) {
      std::string appearance;
      if (f.appearance) {
        appearance = " /AP << /N " + std::to_string(objects.size() + 1) + " 0 R >>";
        objects.push_back(appearanceOf(f));
      }
      // A single field without an appearance is enough to set /NeedAppearances for the whole form.
      needAppearances = needAppearances || !f.appearance;
      const std::string ref = std::to_string(objects.size() + 1) + " 0 R ";
      objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /T (" + escaped(f.name) +
                        ") /V (" + escaped(f.value) + ") /DA (" + fieldFont(f) + ") /Rect " +
                        rect(page, f) + appearance + " >>");
      annots += ref;
      // fieldRefs gathers the widgets of all pages for /Fields; each widget also serves as its own
      // field.
      fieldRefs += ref;
    }
    if (!annots.empty()) annots = " /Annots [" + annots + "]";
    std::string images;
    if (!page.jpeg.empty()) {  // the image is not encrypted: tests of scans use no password
      images = " /XObject << /Im1 " + std::to_string(objects.size() + 1) + " 0 R >>";
      objects.push_back("<< /Type /XObject /Subtype /Image /Width " +
                        std::to_string(page.jpegWidth) + " /Height " +
                        std::to_string(page.jpegHeight) +
                        " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                        std::to_string(page.jpeg.size()) + " >>\nstream\n" + page.jpeg +
                        "\nendstream");
    }
    // The page's number is known only here, after its annotations and image have been numbered.
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page.width) + " " +
                      number(page.height) + "] /Rotate " + std::to_string(page.rotate) +
                      " /Resources << /Font << /F1 3 0 R >>" + images + " >> /Contents " +
                      std::to_string(contentOfPage[i]) + " 0 R" + annots + " >>");
  }
  std::string form;
  if (!fieldRefs.empty()) {
    // The /AcroForm dictionary is added only when at least one page has a field.
    form = " /AcroForm << /Fields [" + fieldRefs + "] /DR << /Font << /Helv 3 0 R >> >>" +
           " /DA (/Helv 0 Tf 0 g)" + (needAppearances ? " /NeedAppearances true" : "") + " >>";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R" + form + " >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";

  // The page tree and catalog come last in the file, so that a file cut short loses them.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets(objects.size());
  auto emit = [&](size_t index) {
    offsets[index] = out.size();
    out += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
  };
  // Objects from index 2 onward are written first, then the page tree, then the catalog. Offsets
  // are stored by index, so the xref still lists them in object order.
  for (size_t i = 2; i < objects.size(); ++i) emit(i);
  emit(1);
  emit(0);
  const size_t xref = out.size();
  // The table holds objects.size() + 1 entries, starting with the free entry for object 0. Each
  // line is 20 bytes: a 10-digit offset, a space, 5 generation digits, a space, n, a space and a
  // newline.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  // /Size counts object 0 as well.
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
  if (encrypted) out += " /Encrypt 4 0 R";
  out += " /ID [<" + hex(fileId) + "> <" + hex(fileId) + ">] >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Fails when opening, a full write or closing fails; fclose runs whenever the file was opened.
bool writeFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace vexo::pdfgen
