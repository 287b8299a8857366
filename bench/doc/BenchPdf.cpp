#include "BenchPdf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <turbojpeg.h>

#include "PdfWriter.h"
#include "doc/PageBuffers.h"
#include "doc/PdfDoc.h"
#include "loader/Channel.h"
#include "loader/Loader.h"
#include "util/Clock.h"
#include "util/Files.h"

namespace vexo::bench {
#ifdef VEXO_PDF_ENGINE
namespace {

struct Timing {
  double minMs = 0, medianMs = 0;
};

Timing timeRuns(int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const double t0 = monotonicSeconds();
    work();
    ms.push_back((monotonicSeconds() - t0) * 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

void printRow(const std::string& what, const Timing& t, const Timing* floor) {
  if (floor)
    std::printf("%-58s %8.2f %8.2f %8.2f %6.2f\n", what.c_str(), t.minMs, t.medianMs,
                floor->medianMs, t.medianMs / floor->medianMs);
  else
    std::printf("%-58s %8.2f %8.2f %8s %6s\n", what.c_str(), t.minMs, t.medianMs, "-", "-");
}

// The engine's own document and first page over bytes in memory, for the bare floor.
struct BarePage {
  const pdfium::Functions& api;
  std::string bytes;
  pdfium::FileAccess access{};
  pdfium::Document document = nullptr;
  pdfium::Page page = nullptr;

  BarePage(const pdfium::Functions& functions, std::string data)
      : api(functions), bytes(std::move(data)) {
    access.fileLength = static_cast<unsigned long>(bytes.size());
    access.getBlock = [](void* param, unsigned long position, unsigned char* buffer,
                         unsigned long count) -> int {
      const std::string& b = static_cast<BarePage*>(param)->bytes;
      if (position + count > b.size()) return 0;
      std::copy(b.begin() + position, b.begin() + position + count, buffer);
      return 1;
    };
    access.param = this;
    document = api.loadCustomDocument(&access, nullptr);
    if (document) page = api.loadPage(document, 0);
  }
  ~BarePage() {
    if (page) api.closePage(page);
    if (document) api.closeDocument(document);
  }
  // Bitmap over a buffer allocated once, white fill, one synchronous render.
  Timing time(int runs, int w, int h, int flags) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    return timeRuns(runs, [&] {
      pdfium::Bitmap bitmap = api.bitmapCreateEx(w, h, pdfium::kBitmapBgra, pixels.data(), w * 4);
      api.bitmapFillRect(bitmap, 0, 0, w, h, 0xFFFFFFFFu);
      api.renderPageBitmap(bitmap, page, 0, 0, w, h, 0, flags);
      api.bitmapDestroy(bitmap);
    });
  }
};

// "File" to the first page's images, in ms; -1 for one that did not come.
struct FirstPage {
  double thumbMs = -1, sharpMs = -1;
  double askMs = -1;  // the frame that asked for them
};

// What the bare engine does for the first sharp page: open the file, read every page size,
// load page 1, render it at the sharp size.
void bareFirstPage(const pdfium::Functions& api, const std::string& path, int w, int h) {
  std::FILE* file = openForRead(path);
  pdfium::FileAccess access{};
  access.fileLength = static_cast<unsigned long>(fileSize(path));
  access.getBlock = [](void* param, unsigned long position, unsigned char* buffer,
                       unsigned long count) -> int {
    auto* f = static_cast<std::FILE*>(param);
    return seekFile(f, static_cast<int64_t>(position)) &&
           std::fread(buffer, 1, count, f) == count;
  };
  access.param = file;
  pdfium::Document document = api.loadCustomDocument(&access, "");
  const int pages = api.getPageCount(document);
  for (int i = 0; i < pages; ++i) {
    pdfium::SizeF size;
    api.getPageSizeByIndexF(document, i, &size);
  }
  pdfium::Page page = api.loadPage(document, 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  pdfium::Bitmap bitmap = api.bitmapCreateEx(w, h, pdfium::kBitmapBgra, pixels.data(), w * 4);
  api.bitmapFillRect(bitmap, 0, 0, w, h, 0xFFFFFFFFu);
  api.renderPageBitmap(bitmap, page, 0, 0, w, h, 0, pdfium::kRenderAnnotations);
  api.bitmapDestroy(bitmap);
  api.closePage(page);
  api.closeDocument(document);
  std::fclose(file);
}

// A drawing player on a loader of its own: "File" is set, and the player asks, once the
// document is published, what its first frame asks for a one-page layout (the thumbnail and
// sharp picture of page 1, the next page's thumbnail and sharp picture): when the loader calls
// it after the open, as the plugin's player plans a new document at once, or else at its
// next frame (60 per second). Each frame takes the results. The times are those at which page
// 1's images reach the channel; the wait for the frame that takes them (under 17 ms) and the
// upload do not count.
FirstPage fileToFirstPage(PdfEngine& engine, const std::string& path, int thumbW, int thumbH,
                          int sharpW, int sharpH) {
  Loader::Options options;
  options.opener = [&engine](const OpenRequest& r, DocStatus& status, std::string&) {
    return openPdfDoc(engine, r.path, r.password, status);
  };
  options.startsThread = false;
  Loader loader(std::move(options));
  std::thread thread([&loader] { loader.loop(); });
  struct Player {
    Channel* ch = nullptr;
    double t0 = 0;
    int thumbW, thumbH, sharpW, sharpH;
    bool asked = false;  // guarded by ch->mutex
    double askMs = -1;
    // Under ch->mutex: the first frame's requests, once the document is published.
    bool ask() {
      if (asked || ch->docGen <= 0 || ch->loading || ch->publishedSerial != ch->openSerial)
        return false;
      auto request = [&](int page, RequestKind kind, int w, int h, int priority) {
        PageRequest r;
        r.docGen = ch->docGen;
        r.page = page;
        r.kind = kind;
        r.width = w;
        r.height = h;
        r.priority = priority;
        return r;
      };
      ch->urgent = {request(0, RequestKind::Thumb, thumbW, thumbH, 0),
                    request(1, RequestKind::Thumb, thumbW, thumbH, 1),
                    request(0, RequestKind::Sharp, sharpW, sharpH, 1),
                    request(1, RequestKind::Sharp, sharpW, sharpH, 3)};
      asked = true;
      askMs = (monotonicSeconds() - t0) * 1000.0;
      return true;
    }
    static void planNow(void* user) {
      auto* self = static_cast<Player*>(user);
      std::lock_guard<std::mutex> lock(self->ch->mutex);
      self->ask();
    }
  };
  Player player{nullptr, 0, thumbW, thumbH, sharpW, sharpH};
  std::shared_ptr<Channel> ch = makeChannel(kModeDocument, &player, &Player::planNow);
  player.ch = ch.get();
  const auto start = std::chrono::steady_clock::now();
  const double t0 = monotonicSeconds();
  player.t0 = t0;
  {
    std::lock_guard<std::mutex> lock(ch->mutex);
    ch->path = path;
    ++ch->openSerial;
    ch->loading = true;
  }
  loader.registerChannel(ch);
  loader.wakeLoader();
  FirstPage times;
  // Results are noticed as they reach the channel (looked at every half millisecond); the
  // player takes them at its next frame.
  auto noteArrivals = [&] {
    std::lock_guard<std::mutex> lock(ch->mutex);
    for (const PageResult& result : ch->results) {
      if (result.page != 0 || result.failed) continue;
      double& at = result.kind == RequestKind::Thumb ? times.thumbMs : times.sharpMs;
      if (at < 0) at = (monotonicSeconds() - t0) * 1000.0;
    }
  };
  for (int frame = 1; frame <= 600 && (times.thumbMs < 0 || times.sharpMs < 0); ++frame) {
    const auto frameStart = start + std::chrono::microseconds(frame * 16667);
    while (std::chrono::steady_clock::now() < frameStart) {
      noteArrivals();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    noteArrivals();
    const double now = monotonicSeconds();
    ch->lastFrameTime.store(now);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(ch->mutex);
      if (player.ask()) wake = true;
      times.askMs = player.askMs;
      for (const PageResult& result : ch->results) {
        // The texture cache holds it now: the next frame's lists leave it out.
        auto& urgent = ch->urgent;
        urgent.erase(std::remove_if(urgent.begin(), urgent.end(),
                                    [&](const PageRequest& r) { return sameRequest(r, result); }),
                     urgent.end());
        wake = true;
      }
      ch->results.clear();
    }
    if (wake) loader.wakeLoader();
  }
  loader.stopLoopForTesting();
  thread.join();
  return times;
}

// Rows for one page kind: the bare engine beside "File" to its first thumbnail and to its
// sharp picture through the loader, in the same run.
void printFirstPageRows(PdfEngine& engine, const std::string& label, const std::string& path,
                        int thumbW, int thumbH, int sharpW, int sharpH, int runs) {
  fileToFirstPage(engine, path, thumbW, thumbH, sharpW, sharpH);  // fonts and caches warm
  // Taken in turns, so that a change of load on the machine touches both alike.
  std::vector<double> bareMs, thumbMs, sharpMs, askedSharpMs;
  for (int i = 0; i < runs; ++i) {
    const double t0 = monotonicSeconds();
    bareFirstPage(engine.api(), path, sharpW, sharpH);
    bareMs.push_back((monotonicSeconds() - t0) * 1000.0);
    const FirstPage f = fileToFirstPage(engine, path, thumbW, thumbH, sharpW, sharpH);
    thumbMs.push_back(f.thumbMs < 0 ? 1e9 : f.thumbMs);
    sharpMs.push_back(f.sharpMs < 0 ? 1e9 : f.sharpMs);
    askedSharpMs.push_back(f.sharpMs < 0 ? 1e9 : f.sharpMs - f.askMs);
  }
  auto timing = [](std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return Timing{ms.front(), ms[ms.size() / 2]};
  };
  const Timing floor = timing(bareMs);
  const std::string size = std::to_string(sharpW) + "x" + std::to_string(sharpH);
  printRow(label + ": bare open + sizes + page 1 " + size + " (floor)", floor, nullptr);
  printRow(label + ": \"File\" -> first thumbnail in the channel", timing(thumbMs), &floor);
  printRow(label + ": \"File\" -> sharp page 1 in the channel", timing(sharpMs), &floor);
  printRow(label + ": the player's request -> sharp page 1", timing(askedSharpMs), &floor);
}

// A slide of a talk: title bar, lines of text, a chart.
pdfgen::Page talkPage() {
  pdfgen::Page p;
  p.width = 960;
  p.height = 540;
  p.boxes.push_back({0, 0, 960, 70, 40, 90, 170});
  p.texts.push_back({30, 48, 32, "Quarterly figures and what they mean", 255, 255, 255});
  for (int line = 0; line < 10; ++line)
    p.texts.push_back({40, 120.0 + line * 34, 20, "A line of text on the slide, number " +
                                                       std::to_string(line + 1), 40, 40, 48});
  for (int bar = 0; bar < 6; ++bar) {
    const double h = 60 + (bar * 53) % 200;
    p.boxes.push_back({560.0 + bar * 62, 480 - h, 44, h, 200, 90, 40});
  }
  return p;
}

// A scanned A4 page: one 2480 x 3508 JPEG (300 dpi) covering the page.
pdfgen::Page scannedPage() {
  const int w = 2480, h = 3508;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      const bool ink = (y / 40) % 2 == 0 && (x * 7 + y * 3) % 97 < 60 && x > 200 && x < 2280;
      const uint8_t paper = static_cast<uint8_t>(236 + (x * 31 + y * 17) % 13);
      p[0] = p[1] = p[2] = ink ? 30 : paper;
    }
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0);
  pdfgen::Page page;
  page.width = 595;
  page.height = 842;
  page.jpeg.assign(reinterpret_cast<const char*>(jpeg), size);
  page.jpegWidth = w;
  page.jpegHeight = h;
  tjFree(jpeg);
  tjDestroy(tj);
  return page;
}

}  // namespace
#endif

void runPdfRows(const std::filesystem::path& root) {
#ifndef VEXO_PDF_ENGINE
  (void)root;
  std::printf("\nPDF rows: no PDF engine built (scripts/build-pdfium.sh), skipped\n");
#else
  PdfEngine engine(VEXO_PDF_ENGINE);
  if (!engine.available()) {
    std::printf("\nPDF rows: %s\n", engine.message().c_str());
    return;
  }
  const pdfium::Functions& api = engine.api();
  const int runs = 15;
  std::printf("\n%-58s %8s %8s %8s %6s\n", "PDF measurement (ms)", "min", "median", "floor",
              "ratio");

  auto openDoc = [&](const std::string& name, const std::string& bytes) {
    const std::string path = (root / name).string();
    pdfgen::writeFile(path, bytes);
    DocStatus status = DocStatus::NotFound;
    DocPtr doc = openPdfDoc(engine, path, "", status);
    return std::unique_ptr<PdfDoc>(static_cast<PdfDoc*>(doc.release()));
  };

  // Page renders at 1920 x 1080.
  {
    const std::string bytes = pdfgen::makePdf({talkPage()});
    auto doc = openDoc("talk.pdf", bytes);
    const int w = 1920, h = 1080;
    BarePage floorPage(api, bytes);
    const Timing floor = floorPage.time(runs, w, h, pdfium::kRenderAnnotations);
    const DocRequest request{0, w, h};
    const Timing reused = timeRuns(runs, [&] {
      PageImage image;
      doc->render(request, image, nullptr);
      recyclePageBuffer(std::move(image.pixels));  // as the texture cache does after upload
    });
    dropPageBuffers();
    const Timing fresh = timeRuns(runs, [&] {
      PageImage image;
      doc->render(request, image, nullptr);  // dropped: the next render gets a new buffer
    });
    printRow("slide page 1920x1080: bare FPDF_RenderPageBitmap (floor)", floor, nullptr);
    printRow("slide page 1920x1080: PdfDoc render, reused buffers", reused, &floor);
    printRow("slide page 1920x1080: PdfDoc render, fresh buffers", fresh, &floor);
  }

  // A scanned page's thumbnail: the engine's full-quality render at that size is the floor.
  {
    const std::string bytes = pdfgen::makePdf({scannedPage()});
    auto doc = openDoc("scan.pdf", bytes);
    BarePage floorPage(api, bytes);
    const Timing floor = floorPage.time(5, 226, 320, pdfium::kRenderAnnotations);
    const DocRequest thumb{0, 226, 320};
    const Timing quick = timeRuns(5, [&] {
      PageImage image;
      doc->render(thumb, image, nullptr);
      recyclePageBuffer(std::move(image.pixels));
    });
    printRow("scanned A4 page (300 dpi JPEG), 226x320: bare render (floor)", floor, nullptr);
    printRow("scanned A4 page, 226x320: PdfDoc thumbnail render", quick, &floor);
  }

  // "File" to page 1 of a talk (text slides) and of a scan (one image per page), as a
  // 1920 x 1080 output shows them.
  {
    const std::string talk = (root / "first-talk.pdf").string();
    pdfgen::writeFile(talk, pdfgen::makePdf({talkPage(), talkPage()}));
    printFirstPageRows(engine, "slide", talk, 320, 180, 1920, 1080, 9);
    const std::string scan = (root / "first-scan.pdf").string();
    pdfgen::writeFile(scan, pdfgen::makePdf({scannedPage(), scannedPage()}));
    printFirstPageRows(engine, "scan", scan, 226, 320, 764, 1080, 9);
  }

  // Opening a document of 1,000 pages: every page size read once.
  {
    std::vector<pdfgen::Page> pages(1000, talkPage());
    const std::string path = (root / "thousand.pdf").string();
    pdfgen::writeFile(path, pdfgen::makePdf(pages));
    const Timing open = timeRuns(5, [&] {
      DocStatus status = DocStatus::NotFound;
      DocPtr doc = openPdfDoc(engine, path, "", status);
    });
    printRow("open a 1,000-page PDF (page count and sizes)", open, nullptr);
  }
  std::printf("ratio: median / floor median, %d runs (5 for the scanned page and the opening, 9\n"
              "for \"File\" to page 1: a loader, and a player that asks when the loader has opened the\n"
              "document, as the plugin's does, and takes results at 60 frames per second)\n",
              runs);
#endif
}

}  // namespace vexo::bench
