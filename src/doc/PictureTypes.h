#pragma once
// The picture types Slides shows, by file name extension: the one list that the folder scan,
// the File parameter's chooser and the card of a folder without pictures are made from (run.sh
// keeps a copy in its find pattern).
//
// The decoders recognise content, never names (see PictureDecoder.h): this list only picks
// which files of a folder are probed and what a file chooser offers.
#include <string>
#include <vector>

namespace vexo {

// Lower case, without the dot, grouped by format in the order of pictureTypeNames():
// jpg jpeg jpe png gif bmp tga psd webp heic heif hif avif.
const std::vector<std::string>& pictureExtensions();

// One short name per format, for people: "JPG PNG GIF BMP TGA PSD WEBP HEIC AVIF".
const std::string& pictureTypeNames();

}  // namespace vexo
