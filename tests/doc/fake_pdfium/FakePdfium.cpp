// A stand-in for the PDF engine library, built by the tests: the entry points the plugin
// calls (the five of form filling unless FAKE_PDFIUM_WITHOUT_FORMS), over a trivial text
// "document" of its own, plus a few FakePdfium_* calls through which tests read what the
// plugin did.
//
// Document format (read through the custom file access, so reads are exercised):
//   FAKEPDF                      first line, else the load fails with error 3 (format)
//   password <text>              the document needs this password
//   owner <text>                 encrypted with this owner password and an empty user
//                                password: opens with either, never with a null password
//   pages <n>                    n default pages (612 x 792, opaque blue)
//   page <w|x> <h> [options]     one page; "x" makes the size query fail
//     options: noload, fail (progressive render fails), colour <AARRGGBB hex>, rows <n>,
//              lines <spacing> <width> (a grid of black lines, in page units),
//              field <AARRGGBB hex> (a form field over the left half of the page),
//              slow (its rows are counted by FakePdfium_SlowRows, which a test's clock reads
//              to make the page's renders take time)
// Rendering fills the page area of the bitmap with the page colour, one bitmap row per
// step, asking the pause object after each row. Lines are drawn as the real engine draws a
// stroke: at least one pixel wide however thin, without anti-aliasing here (a pixel is black
// when its centre lies on the line). The form layer (FPDF_FFLDraw) fills the field's half of
// the page area, only for a page announced to the form-fill environment.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FakePdfiumStats.h"
#include "doc/PdfiumApi.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vexo::pdfium;

namespace {

struct FakePage {
  float width = 612, height = 792;
  bool sizeFails = false, noLoad = false, renderFails = false;
  uint32_t colour = 0xFF0000FFu;
  float lineSpacing = 0, lineWidth = 0;  // no lines when the spacing is 0
  bool hasField = false;
  uint32_t fieldColour = 0;
  bool slow = false;
};

struct FakeDocument {
  std::vector<FakePage> pages;
};

struct FakeBitmap {
  int width, height, stride;
  uint8_t* pixels;
};

struct FakeRender {
  FakeBitmap* bitmap = nullptr;
  int place[4] = {0, 0, 0, 0};
  int nextRow = 0;
};

struct FakePageHandle {
  int index;
  const FakePage* page;
  FakeRender render;
  bool announced = false;  // FORM_OnAfterLoadPage, and not yet FORM_OnBeforeClosePage
};

struct FakeForm {
  FakeDocument* document;
};

unsigned long g_lastError = 0;
int g_initCount = 0, g_configVersion = -1;
int g_openPages = 0, g_openDocuments = 0, g_liveBitmaps = 0, g_continueCalls = 0;
int g_lastPlace[4] = {0, 0, 0, 0};
int g_lastRotate = -1, g_lastFlags = -1, g_pauseVersion = -1;
int g_startCalls = 0, g_openForms = 0, g_formDraws = 0, g_formVersion = -1, g_formXfaDisabled = -1;
int g_lastFormPlace[4] = {0, 0, 0, 0};
int g_lastFormFlags = -1;
std::string g_events;
long g_slowRows = 0;

bool parse(const std::string& text, const char* password, FakeDocument& doc) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "FAKEPDF") {
    g_lastError = 3;
    return false;
  }
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "password") {
      std::string needed;
      words >> needed;
      if (!password || needed != password) {
        g_lastError = 4;
        return false;
      }
    } else if (word == "owner") {
      std::string owner;
      words >> owner;
      if (!password || (*password != '\0' && owner != password)) {
        g_lastError = 4;
        return false;
      }
    } else if (word == "pages") {
      long n = 0;
      words >> n;
      doc.pages.resize(static_cast<std::size_t>(n));
    } else if (word == "page") {
      FakePage page;
      std::string w, h;
      words >> w >> h;
      page.sizeFails = w == "x";
      if (!page.sizeFails) {
        page.width = std::strtof(w.c_str(), nullptr);
        page.height = std::strtof(h.c_str(), nullptr);
      }
      while (words >> word) {
        if (word == "noload") page.noLoad = true;
        if (word == "fail") page.renderFails = true;
        if (word == "slow") page.slow = true;
        if (word == "lines") words >> page.lineSpacing >> page.lineWidth;
        if (word == "colour") {
          words >> word;
          page.colour = static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 16));
        }
        if (word == "field") {
          words >> word;
          page.hasField = true;
          page.fieldColour = static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 16));
        }
      }
      doc.pages.push_back(page);
    }
  }
  return true;
}

void fillRect(FakeBitmap* b, int left, int top, int width, int height, uint32_t colour) {
  for (int y = std::max(0, top); y < std::min(b->height, top + height); ++y)
    for (int x = std::max(0, left); x < std::min(b->width, left + width); ++x)
      std::memcpy(b->pixels + y * b->stride + x * 4, &colour, 4);  // B, G, R, A in memory
}

// Pixel `i` (of an axis where the page starts at `origin` and is `size` pixels for `extent`
// page units) lies on one of the page's lines.
bool onLine(const FakePage& page, int i, int origin, int size, float extent) {
  if (page.lineSpacing <= 0) return false;
  const double scale = size / static_cast<double>(extent);
  const double width = std::max(page.lineWidth * scale, 1.0);
  const double centre = i + 0.5 - origin;  // from the page's edge, in pixels
  const double spacing = page.lineSpacing * scale;
  return centre >= 0 && std::fmod(centre, spacing) < width;
}

void drawLines(FakeRender& r, const FakePage& page, int y) {
  const uint32_t black = 0xFF000000u;
  if (onLine(page, y, r.place[1], r.place[3], page.height)) {
    fillRect(r.bitmap, r.place[0], y, r.place[2], 1, black);
    return;
  }
  for (int x = std::max(0, r.place[0]); x < std::min(r.bitmap->width, r.place[0] + r.place[2]); ++x)
    if (onLine(page, x, r.place[0], r.place[2], page.width)) fillRect(r.bitmap, x, y, 1, 1, black);
}

// Draws rows until done (2) or the pause object asks to stop (1).
int drawRows(FakePageHandle* handle, Pause* pause) {
  FakeRender& r = handle->render;
  while (r.nextRow < r.bitmap->height) {
    int y = r.nextRow++;
    if (handle->page->slow) ++g_slowRows;
    if (y >= r.place[1] && y < r.place[1] + r.place[3]) {
      fillRect(r.bitmap, r.place[0], y, r.place[2], 1, handle->page->colour);
      drawLines(r, *handle->page, y);
    }
    if (r.nextRow < r.bitmap->height && pause && pause->needToPauseNow(pause)) return 1;
  }
  return 2;
}

}  // namespace

FAKE_EXPORT void FPDF_InitLibraryWithConfig(const LibraryConfig* config) {
  ++g_initCount;
  g_configVersion = config ? config->version : -1;
}

FAKE_EXPORT Document FPDF_LoadCustomDocument(FileAccess* access, const char* password) {
  g_lastError = 0;
  if (!access || !access->getBlock) return nullptr;
  std::string text(access->fileLength, '\0');
  // Read in two halves, the second first, as a real engine reads out of order.
  unsigned long half = access->fileLength / 2;
  if (access->fileLength == 0 ||
      !access->getBlock(access->param, half, reinterpret_cast<unsigned char*>(&text[half]),
                        access->fileLength - half) ||
      (half > 0 && !access->getBlock(access->param, 0, reinterpret_cast<unsigned char*>(&text[0]), half))) {
    g_lastError = 2;
    return nullptr;
  }
  unsigned char probe;
  if (access->getBlock(access->param, access->fileLength, &probe, 1)) {  // past the end
    g_lastError = 1;
    return nullptr;
  }
  auto* doc = new FakeDocument;
  if (!parse(text, password, *doc)) {
    delete doc;
    return nullptr;
  }
  ++g_openDocuments;
  return reinterpret_cast<Document>(doc);
}

FAKE_EXPORT unsigned long FPDF_GetLastError() { return g_lastError; }

FAKE_EXPORT void FPDF_CloseDocument(Document document) {
  if (!document) return;
  --g_openDocuments;
  delete reinterpret_cast<FakeDocument*>(document);
}

FAKE_EXPORT int FPDF_GetPageCount(Document document) {
  return static_cast<int>(reinterpret_cast<FakeDocument*>(document)->pages.size());
}

FAKE_EXPORT Bool FPDF_GetPageSizeByIndexF(Document document, int index, SizeF* size) {
  const auto& pages = reinterpret_cast<FakeDocument*>(document)->pages;
  if (index < 0 || index >= static_cast<int>(pages.size()) || pages[index].sizeFails) return 0;
  size->width = pages[index].width;
  size->height = pages[index].height;
  return 1;
}

FAKE_EXPORT Page FPDF_LoadPage(Document document, int index) {
  const auto& pages = reinterpret_cast<FakeDocument*>(document)->pages;
  if (index < 0 || index >= static_cast<int>(pages.size()) || pages[index].noLoad) return nullptr;
  ++g_openPages;
  g_events += "L" + std::to_string(index) + " ";
  return reinterpret_cast<Page>(new FakePageHandle{index, &pages[index], {}});
}

FAKE_EXPORT void FPDF_ClosePage(Page page) {
  auto* handle = reinterpret_cast<FakePageHandle*>(page);
  --g_openPages;
  g_events += "C" + std::to_string(handle->index) + " ";
  delete handle;
}

FAKE_EXPORT Bitmap FPDFBitmap_CreateEx(int width, int height, int format, void* firstScan,
                                       int stride) {
  if (format != kBitmapBgra || !firstScan || width <= 0 || height <= 0 || stride < width * 4)
    return nullptr;
  ++g_liveBitmaps;
  return reinterpret_cast<Bitmap>(
      new FakeBitmap{width, height, stride, static_cast<uint8_t*>(firstScan)});
}

FAKE_EXPORT void FPDFBitmap_Destroy(Bitmap bitmap) {
  --g_liveBitmaps;
  delete reinterpret_cast<FakeBitmap*>(bitmap);
}

#ifndef FAKE_PDFIUM_WITHOUT_FILL_RECT
FAKE_EXPORT Bool FPDFBitmap_FillRect(Bitmap bitmap, int left, int top, int width, int height,
                                     uint32_t colour) {
  fillRect(reinterpret_cast<FakeBitmap*>(bitmap), left, top, width, height, colour);
  return 1;
}
#endif

FAKE_EXPORT void FPDF_RenderPageBitmap(Bitmap, Page, int, int, int, int, int, int) {
  std::abort();  // the plugin renders progressively only
}

FAKE_EXPORT int FPDF_RenderPageBitmap_Start(Bitmap bitmap, Page page, int startX, int startY,
                                            int sizeX, int sizeY, int rotate, int flags,
                                            Pause* pause) {
  auto* handle = reinterpret_cast<FakePageHandle*>(page);
  int place[4] = {startX, startY, sizeX, sizeY};
  std::memcpy(g_lastPlace, place, sizeof place);
  g_lastRotate = rotate;
  g_lastFlags = flags;
  g_pauseVersion = pause ? pause->version : -1;
  ++g_startCalls;
  if (handle->page->renderFails) return 3;
  handle->render = FakeRender{reinterpret_cast<FakeBitmap*>(bitmap), {startX, startY, sizeX, sizeY}, 0};
  return drawRows(handle, pause);
}

FAKE_EXPORT int FPDF_RenderPage_Continue(Page page, Pause* pause) {
  ++g_continueCalls;
  auto* handle = reinterpret_cast<FakePageHandle*>(page);
  if (!handle->render.bitmap) return 3;
  return drawRows(handle, pause);
}

FAKE_EXPORT void FPDF_RenderPage_Close(Page page) {
  reinterpret_cast<FakePageHandle*>(page)->render = FakeRender{};
}

#ifndef FAKE_PDFIUM_WITHOUT_FORMS
// The form-fill record is read up to its version field and the flag after the JavaScript
// platform, at the offsets the published layout gives them.
FAKE_EXPORT Form FPDFDOC_InitFormFillEnvironment(Document document, FormFillInfo* info) {
  if (!document || !info) return nullptr;
  g_formVersion = info->version;
  const auto* bytes = reinterpret_cast<const unsigned char*>(info);
  const size_t xfaOffset = sizeof(void*) * 17;  // version (padded), 15 callbacks, the platform
  std::memcpy(&g_formXfaDisabled, bytes + xfaOffset, sizeof(int));
  if (info->version < 1 || info->version > 2) return nullptr;
  ++g_openForms;
  g_events += "F+ ";
  return reinterpret_cast<Form>(new FakeForm{reinterpret_cast<FakeDocument*>(document)});
}

FAKE_EXPORT void FPDFDOC_ExitFormFillEnvironment(Form form) {
  if (!form) return;
  --g_openForms;
  g_events += "F- ";
  delete reinterpret_cast<FakeForm*>(form);
}

FAKE_EXPORT void FORM_OnAfterLoadPage(Page page, Form form) {
  auto* handle = reinterpret_cast<FakePageHandle*>(page);
  if (!handle || !form) return;
  handle->announced = true;
  g_events += "A" + std::to_string(handle->index) + " ";
}

FAKE_EXPORT void FORM_OnBeforeClosePage(Page page, Form form) {
  auto* handle = reinterpret_cast<FakePageHandle*>(page);
  if (!handle || !form) return;
  handle->announced = false;
  g_events += "B" + std::to_string(handle->index) + " ";
}

FAKE_EXPORT void FPDF_FFLDraw(Form form, Bitmap bitmap, Page page, int startX, int startY,
                              int sizeX, int sizeY, int rotate, int flags) {
  auto* handle = reinterpret_cast<FakePageHandle*>(page);
  ++g_formDraws;
  int place[4] = {startX, startY, sizeX, sizeY};
  std::memcpy(g_lastFormPlace, place, sizeof place);
  g_lastFormFlags = flags;
  if (!form || !handle->announced || !handle->page->hasField || rotate != 0) return;
  fillRect(reinterpret_cast<FakeBitmap*>(bitmap), startX, startY, sizeX / 2, sizeY,
           handle->page->fieldColour);
}
#endif

// --- What the tests read.
FAKE_EXPORT void FakePdfium_Stats(FakePdfiumStats* out) {
  *out = FakePdfiumStats{g_initCount, g_configVersion, g_openPages, g_openDocuments,
                         g_liveBitmaps, g_continueCalls, {g_lastPlace[0], g_lastPlace[1],
                         g_lastPlace[2], g_lastPlace[3]}, g_lastRotate, g_lastFlags,
                         g_pauseVersion, g_startCalls, g_openForms, g_formDraws, g_formVersion,
                         g_formXfaDisabled, {g_lastFormPlace[0], g_lastFormPlace[1],
                         g_lastFormPlace[2], g_lastFormPlace[3]}, g_lastFormFlags};
}

// Rows drawn so far of pages marked slow.
FAKE_EXPORT long FakePdfium_SlowRows() { return g_slowRows; }

// Page loads and closes and form-fill events since the last call, as "F+ L0 A0 B0 C0 F- ".
FAKE_EXPORT const char* FakePdfium_TakeEvents() {
  static std::string taken;
  taken = g_events;
  g_events.clear();
  return taken.c_str();
}
