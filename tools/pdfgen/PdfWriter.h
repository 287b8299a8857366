#pragma once
// Writes small PDF files from a description of their pages: coloured rectangles, lines of
// text in the standard Helvetica font, filled text fields of an interactive form, page size
// and /Rotate, and optionally the standard security handler (RC4, 40-bit key) with a user
// and an owner password. Used by the tests and by vexo-pdfgen; nothing else in the project
// writes PDF.
#include <cstdint>
#include <string>
#include <vector>

namespace vexo::pdfgen {

struct Box {  // points, from the page's top-left corner, y down
  double x = 0, y = 0, width = 0, height = 0;
  uint8_t r = 0, g = 0, b = 0;
};

struct Text {  // baseline start in points from the top-left corner, y down
  double x = 0, y = 0, size = 12;
  std::string text;  // ASCII; ( ) and \ are escaped
  uint8_t r = 0, g = 0, b = 0;
};

// A text field of the document's form with its value, one widget on its page. With an
// appearance, the widget carries the drawing of its value (/AP), as a form filler saves it;
// without, the form asks the reader to draw the values itself (/NeedAppearances true).
struct TextField {  // points, from the page's top-left corner, y down
  double x = 0, y = 0, width = 0, height = 0;
  std::string name;   // ASCII, escaped like Text
  std::string value;  // ASCII, escaped like Text
  double size = 12;   // Helvetica, black
  bool appearance = false;
};

struct Page {
  double width = 612, height = 792;  // points
  int rotate = 0;                    // /Rotate: 0, 90, 180 or 270
  std::string jpeg;                  // not empty: a JPEG drawn over the whole page, first
  int jpegWidth = 0, jpegHeight = 0;  // its size in pixels (RGB)
  std::vector<Box> boxes;            // drawn next, in order
  std::vector<Text> texts;
  std::vector<TextField> fields;  // not encrypted: tests of forms use no password
};

struct Options {
  std::string userPassword;   // not empty: the file is encrypted and needs it to open
  // Not empty: the file is encrypted with this owner password, whatever the user password
  // (an empty user password opens the file without asking for one). Empty: the owner
  // password is the user password.
  std::string ownerPassword;
};

// The whole file. Pages with the same content share one content stream, so a document of
// thousands of equal pages stays small.
std::string makePdf(const std::vector<Page>& pages, const Options& options = {});

// Writes `bytes` to `path`; false when the file cannot be written.
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace vexo::pdfgen
