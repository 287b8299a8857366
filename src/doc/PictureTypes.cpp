#include "doc/PictureTypes.h"

namespace vexo {
namespace {

struct PictureType {
  const char* name;
  const char* extensions[3];  // the common one first; unused slots null
};

// AVIF and HEIC share a container but not their names: people know them apart.
constexpr PictureType kPictureTypes[] = {
    {"JPG", {"jpg", "jpeg", "jpe"}}, {"PNG", {"png"}},   {"GIF", {"gif"}},
    {"BMP", {"bmp"}},                {"TGA", {"tga"}},   {"PSD", {"psd"}},
    {"WEBP", {"webp"}},              {"HEIC", {"heic", "heif", "hif"}},
    {"AVIF", {"avif"}},
};

}  // namespace

const std::vector<std::string>& pictureExtensions() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> all;
    for (const PictureType& type : kPictureTypes)
      for (const char* extension : type.extensions)
        if (extension) all.emplace_back(extension);
    return all;
  }();
  return extensions;
}

const std::string& pictureTypeNames() {
  static const std::string names = [] {
    std::string all;
    for (const PictureType& type : kPictureTypes) {
      if (!all.empty()) all += ' ';
      all += type.name;
    }
    return all;
  }();
  return names;
}

}  // namespace vexo
