// vexo-pdfgen FILE [PAGES]: writes a generated talk-like PDF of PAGES pages (default 8):
// landscape slides with a title, lines of text, a coloured chart, the page number in big
// digits, and one portrait page (every fifth) to show mixed page sizes. The first two pages
// carry a filled text field of a form: one with its saved appearance, one that the reader
// draws from its value.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PdfWriter.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: vexo-pdfgen FILE [PAGES]\n");
    return 2;
  }
  const int count = argc == 3 ? std::atoi(argv[2]) : 8;
  if (count < 1 || count > 100000) {
    std::fprintf(stderr, "vexo-pdfgen: PAGES must be 1..100000\n");
    return 2;
  }
  using namespace vexo::pdfgen;
  std::vector<Page> pages;
  for (int i = 0; i < count; ++i) {
    Page p;
    const bool portrait = i % 5 == 4;
    p.width = portrait ? 595 : 960;
    p.height = portrait ? 842 : 540;
    const uint8_t hue[3][3] = {{40, 90, 170}, {200, 90, 40}, {40, 150, 90}};
    const uint8_t* c = hue[i % 3];
    p.boxes.push_back({0, 0, p.width, 70, c[0], c[1], c[2]});
    p.texts.push_back({30, 48, 32, "Vexo PDF sample - page " + std::to_string(i + 1), 255, 255, 255});
    for (int line = 0; line < 6; ++line) {
      p.texts.push_back({40, 130.0 + line * 34, 20,
                         "Line " + std::to_string(line + 1) + " of the text on this page.", 40, 40, 48});
    }
    for (int bar = 0; bar < 5; ++bar) {
      const double h = 40 + ((bar * 37 + i * 23) % 160);
      const double x = portrait ? 80 + bar * 80 : 560 + bar * 70;
      const double base = portrait ? 760 : 480;
      p.boxes.push_back({x, base - h, 50, h, c[0], c[1], c[2]});
    }
    p.texts.push_back({p.width - 150, p.height - 40, 60, std::to_string(i + 1), 180, 180, 190});
    if (i < 2) {
      TextField field;
      field.x = 40;
      field.y = p.height - 90;
      field.width = 320;
      field.height = 36;
      field.name = "speaker" + std::to_string(i + 1);
      field.value = i == 0 ? "Filled in: Vexo" : "Filled in, drawn by the reader";
      field.size = 18;
      field.appearance = i == 0;
      p.fields.push_back(field);
    }
    pages.push_back(p);
  }
  if (!writeFile(argv[1], makePdf(pages))) {
    std::fprintf(stderr, "vexo-pdfgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
