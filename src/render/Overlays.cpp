/*
 * Builds and draws the on-screen cards. statusCardContent decides from the document state whether
 * the status card shows and which lines it carries, statusCardGeometry scales the panel to min(W,
 * H), and drawStatusCard combines the two to draw the panel, title, message, second line and
 * loading dots. drawFailureCard draws the same panel style inside a page box, with the file name
 * and reason faded together by one opacity. Message and second lines are shrunk by fitTextSize
 * until they fit 92 % of the box width, and file names go through makeFileNameLine's fixed buffer.
 */
#include "render/Overlays.h"

#include <algorithm>
#include <cmath>

#include "doc/Doc.h"
#include "doc/PictureTypes.h"
#include "gl/TextLayout.h"
#include "gl/TextRenderer.h"
#include "render/Backdrop.h"

namespace vexo {
namespace {

// statusCardContent compares now - loadingSince with this: a load set at 10.0 s draws nothing at
// 10.3 s and shows "Loading..." at 10.5 s.
constexpr double kLoadingDelay = 0.4;  // seconds a load stays invisible
// fitTextSize multiplies by this per step and stops once the size is at or below kFitMinSize, so
// the result can end just under 6 px.
constexpr float kFitShrink = 0.92f;
constexpr float kFitMinSize = 6.0f;

// Shared by the status and failure cards; the failure card scales all four channels of both
// colours by its opacity.
constexpr Rgba kPanelColour{0.0495f, 0.045f, 0.0765f, 0.9f};
constexpr Rgba kAccentColour{0.9f, 0.16f, 0.25f, 1.0f};

// Code points 32..126 stay, other ASCII becomes a space, everything else '?'.
char printable(uint32_t cp) {
  // A tab (9) becomes a space and a code point such as 233 becomes '?', so each code point yields
  // exactly one byte.
  if (cp >= 32 && cp <= 126) return static_cast<char>(cp);
  return cp < 128 ? ' ' : '?';
}

std::string_view afterLastSeparator(std::string_view path) {
  // Both separators count, so Windows and POSIX paths work; a path ending in a separator gives an
  // empty name.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Every card line is centred on its x, unbolded, with outline width 0; callers change the colour,
// size or alpha afterwards.
TextStyle cardTextStyle(float size, float r, float g, float b) {
  TextStyle style;
  style.size = size;
  style.r = r;
  style.g = g;
  style.b = b;
  style.a = 1.0f;
  style.outlineWidth = 0.0f;
  style.outlineOpacity = 0.75f;
  style.align = TextAlign::Center;
  style.weight = 0.0f;
  return style;
}

void drawFittedLine(GpuPrograms& gpu, float W, float H, std::string_view text, float startSize,
                    float maxWidth, float y, float r, float g, float b) {
  // An empty line returns before fitting, so no text is measured for it.
  if (text.empty()) return;
  const TextStyle style = cardTextStyle(fitTextSize(text, startSize, maxWidth), r, g, b);
  drawText(gpu.text, text, W / 2, y, style, W, H);
}

void drawPanel(const GpuPrograms& gpu, float W, float H, const StatusCardGeometry& k) {
  // The full panel first, then the accent strip over its top, so the strip stays visible.
  drawRoundedRect(gpu, W, H, k.panelX, k.panelY, k.panelW, k.panelH, k.panelRadius, 0.0f, 0.0f,
                  kPanelColour);
  drawRoundedRectTop(gpu, W, H, k.panelX, k.panelY, k.panelW, k.panelH, k.panelRadius,
                     k.barHeight, kAccentColour);
}

void drawDots(const GpuPrograms& gpu, float W, float H, const StatusCardGeometry& k, double now) {
  const float r = k.dotRadius;
  // Three dots at W / 2 - dotStep, W / 2 and W / 2 + dotStep, each with its own phase from
  // dotOpacity.
  for (int i = 0; i < 3; ++i) {
    const float a = dotOpacity(i, now);
    const float cx = W / 2 + static_cast<float>(i - 1) * k.dotStep;
    // Every channel equals the dot's opacity a.
    drawRoundedRect(gpu, W, H, cx - r, k.dotsY - r, 2 * r, 2 * r, r, 0.0f, 0.0f, Rgba{a, a, a, a});
  }
}

}  // namespace

// width and height appear only in the TooLarge text; other cases ignore them.
std::string failureReason(PageFailure failure, int32_t width, int32_t height) {
  switch (failure) {
    case PageFailure::NotPicture:
      return "not a picture";
    case PageFailure::Damaged:
      return "damaged or cut short";
    case PageFailure::TooLarge:
      return "too large: " + std::to_string(width) + " x " + std::to_string(height);
    case PageFailure::Unreadable:
      return "cannot be read";
    default:
      return "cannot be shown";
  }
}

namespace {

// Names what a folder would need to hold.
const char* noPicturesMessage() {
  // Built once on first call; being static, its c_str() stays valid for every later caller.
  static const std::string message = "No pictures in this folder (" + pictureTypeNames() + ")";
  return message.c_str();
}

}  // namespace

// Unknown values, Ok included, fall to the default: the no-pictures text in Slides mode, otherwise
// the generic PDF message.
const char* statusMessage(int32_t status, bool slidesMode) {
  switch (status) {
    case static_cast<int32_t>(DocStatus::NotFound):
      return "File not found";
    case static_cast<int32_t>(DocStatus::PasswordNeeded):
      return "This PDF needs a password: type it in Password";
    case static_cast<int32_t>(DocStatus::WrongPassword):
      return "Wrong password: type it again in Password";
    case static_cast<int32_t>(DocStatus::EngineMissing):
      return "PDF engine missing: reinstall Vexo PDF";
    case static_cast<int32_t>(DocStatus::NoPages):
      return "This PDF has no pages";
    case static_cast<int32_t>(DocStatus::TooLarge):
      return "File is too large";
    default:
      return slidesMode ? noPicturesMessage() : "Cannot open this PDF";
  }
}

StatusCardContent statusCardContent(const StatusCardInput& in) {
  StatusCardContent c;
  const bool ok = in.status == static_cast<int32_t>(DocStatus::Ok);
  // The pictures are listed but none is on screen yet (a large picture takes seconds to
  // decode): the loading card stays until something of the document is. Once it has been, a
  // slow picture later on brings no card back.
  if (in.pageCount > 0 && ok && in.documentShown) return c;
  // With no path sent, the prompt card shows whatever the status is, and with no delay.
  if (in.sentPath.empty()) {
    c.visible = true;
    c.message =
        in.slidesMode ? "Choose any picture in a folder: File > Open" : "Choose a PDF: File > Open";
    c.hint = in.slidesMode ? "Every picture in that folder becomes a slide"
                           : "Prev / Next Page to flip pages";
    return c;
  }
  // Reached while loading, or when the status is Ok but nothing has been shown yet or there are no
  // pages; the card then waits out kLoadingDelay.
  if (in.loading || ok) {
    if (in.now - in.loadingSince < kLoadingDelay) return c;
    c.visible = true;
    c.message = "Loading...";
    c.fileName = true;
    c.dots = true;
    return c;
  }
  // Only a non-Ok status outside a load gets here, so statusMessage never sees Ok.
  c.visible = true;
  c.message = statusMessage(in.status, in.slidesMode);
  c.fileName = true;
  return c;
}

// For 1920 x 1080: m = 1080, panelW = min(1350, 1728) = 1350, panelH = 453.6, panelX = 285, panelY
// = 313.2. In portrait 600 x 1000, panelW = min(750, 540) = 540, so the 90 % width cap applies.
StatusCardGeometry statusCardGeometry(float W, float H) {
  StatusCardGeometry k;
  k.m = std::min(W, H);
  k.panelW = std::min(1.25f * k.m, 0.9f * W);
  k.panelH = 0.42f * k.m;
  k.panelX = (W - k.panelW) / 2;
  k.panelY = (H - k.panelH) / 2;
  k.panelRadius = 0.035f * k.m;
  k.barHeight = 0.012f * k.m;
  k.titleY = k.panelY + 0.34f * k.panelH;
  k.messageY = k.panelY + 0.58f * k.panelH;
  k.secondY = k.panelY + 0.78f * k.panelH;
  k.titleSize = 0.075f * k.m;
  k.messageSize = 0.042f * k.m;
  k.secondSize = 0.032f * k.m;
  k.dotsY = k.panelY + 0.88f * k.panelH;
  k.dotRadius = 0.012f * k.m;
  k.dotStep = 0.06f * k.m;
  return k;
}

float fitTextSize(std::string_view text, float startSize, float maxWidth) {
  float size = startSize;
  while (size > kFitMinSize && measureText(text, size) > maxWidth) size *= kFitShrink;
  return size;
}

float dotOpacity(int i, double now) {
  // Phase runs 0..1 every 0.5 s; at now = 0.125 dot 0 has phase 0.25, s ≈ 0.71, opacity ≈ 0.81.
  // Early on dot 2 has a negative phase (-0.44 at now = 0), so the sine is negative and the dot
  // holds at 0.35.
  const double phase = std::fmod(2.0 * now - 0.22 * i, 1.0);  // sign of the dividend
  const double s = std::sin(phase * 3.14159265358979);
  return static_cast<float>(s > 0.0 ? 0.35 + 0.65 * s : 0.35);
}

FileNameLine makeFileNameLine(std::string_view sentPath) {
  const std::string_view name = afterLastSeparator(sentPath);
  FileNameLine line;
  size_t pos = 0;
  // decodeUtf8 advances pos past each code point. The check sits at the top of the loop, so a name
  // of exactly 49 characters gets no dots; only a longer one is cut to 49 plus "...", filling all
  // 52 bytes.
  while (pos < name.size()) {
    if (line.length == FileNameLine::kMaxChars) {
      for (int i = 0; i < 3; ++i) line.text[line.length++] = '.';
      break;
    }
    line.text[line.length++] = printable(decodeUtf8(name, pos));
  }
  return line;
}

// Copies the fixed-buffer line into a std::string for callers that need one.
std::string fileNameLine(const std::string& sentPath) {
  return std::string(makeFileNameLine(sentPath).view());
}

// For H = 1080: size 37.8, outline 3.02, right end at W - 32.4, baseline 1047.6. Below H ≈ 286 the
// 10 px floor holds.
SlideNumberPlacement slideNumberPlacement(float W, float H) {
  SlideNumberPlacement p;
  p.size = std::max(0.035f * H, 10.0f);
  p.outline = 0.08f * p.size;
  p.rightX = W - 0.03f * H;
  p.baselineY = H - 0.03f * H;
  return p;
}

void drawStatusCard(GpuPrograms& gpu, float W, float H, const StatusCardInput& in) {
  const StatusCardContent content = statusCardContent(in);
  if (!content.visible) return;
  const StatusCardGeometry k = statusCardGeometry(W, H);
  // Set before any drawing, because the blend state on entry is whatever the previous draw left.
  setBlend(BlendSetup::Over);
  drawPanel(gpu, W, H, k);

  const char* title = in.displayName != nullptr ? in.displayName : "";
  drawText(gpu.text, title, W / 2, k.titleY, cardTextStyle(k.titleSize, 1.0f, 1.0f, 1.0f), W, H);
  const float maxWidth = 0.92f * k.panelW;
  drawFittedLine(gpu, W, H, content.message, k.messageSize, maxWidth, k.messageY, 0.92f, 0.92f,
                 0.95f);
  // An empty FileNameLine{} has length 0, so its view is empty when no file-name line is wanted.
  const FileNameLine name = content.fileName ? makeFileNameLine(in.sentPath) : FileNameLine{};
  // A hint takes precedence over the file name; if neither exists the line is empty and
  // drawFittedLine skips it.
  const std::string_view second = content.hint != nullptr ? content.hint : name.view();
  drawFittedLine(gpu, W, H, second, k.secondSize, maxWidth, k.secondY, 0.7f, 0.7f, 0.76f);
  if (content.dots) drawDots(gpu, W, H, k, in.now);
}

void drawFailureCard(GpuPrograms& gpu, float W, float H, const FailureCardInput& in) {
  const float a = std::clamp(in.opacity, 0.0f, 1.0f);
  // Nearly invisible cards and boxes under one pixel on either side draw nothing.
  if (a <= 0.001f || in.w < 1.0f || in.h < 1.0f) return;
  const float m = std::min(in.w, in.h);
  auto faded = [a](Rgba c) { return Rgba{c.r * a, c.g * a, c.b * a, c.a * a}; };
  setBlend(BlendSetup::Over);
  const float radius = 0.035f * m;
  drawRoundedRect(gpu, W, H, in.x, in.y, in.w, in.h, radius, 0.0f, 0.0f, faded(kPanelColour));
  // The accent bar keeps at least 1 px height on small boxes.
  drawRoundedRectTop(gpu, W, H, in.x, in.y, in.w, in.h, radius, std::max(0.012f * m, 1.0f),
                     faded(kAccentColour));
  const float maxWidth = 0.92f * in.w;
  const FileNameLine name = makeFileNameLine(in.name);
  const float cx = in.x + in.w / 2;
  TextStyle style = cardTextStyle(fitTextSize(name.view(), 0.075f * m, maxWidth), 1.0f, 1.0f, 1.0f);
  // cardTextStyle sets alpha to 1, so the card's fade is applied to each text style afterwards.
  style.a = a;
  drawText(gpu.text, name.view(), cx, in.y + 0.5f * in.h, style, W, H);
  style = cardTextStyle(fitTextSize(in.reason, 0.06f * m, maxWidth), 0.92f, 0.92f, 0.95f);
  style.a = a;
  // The reason sits 0.11 m below the name's baseline, which is at the box's vertical centre.
  drawText(gpu.text, in.reason, cx, in.y + 0.5f * in.h + 0.11f * m, style, W, H);
}

void drawSlideNumber(GpuPrograms& gpu, float W, float H, const std::string& label) {
  const SlideNumberPlacement p = slideNumberPlacement(W, H);
  setBlend(BlendSetup::Over);
  TextStyle style;
  style.size = p.size;
  style.r = style.g = style.b = style.a = 1.0f;
  style.outlineWidth = p.outline;
  style.outlineOpacity = 0.85f;
  style.align = TextAlign::Right;
  style.weight = 0.0f;
  drawText(gpu.text, label, p.rightX, p.baselineY, style, W, H);
}

}  // namespace vexo
