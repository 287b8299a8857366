#pragma once
// The on-screen texts: the status card (a centred panel that says why no slide is shown: no
// file chosen, loading, or an error) and the slide-number label in the bottom-right corner.
//
// The content, geometry and text-fitting helpers are pure. The draw functions run on the
// host's drawing thread inside the caller's GlStateGuard with blending enabled and the
// equation GL_FUNC_ADD; each sets the "over" blend itself. They leave program, vertex array,
// buffer and texture bindings for the guard. Steady drawing allocates nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doc/Doc.h"
#include "render/Programs.h"

namespace vexo {

// What the status card is drawn from (the document state the player has taken over, and
// what the renderer has shown of it).
struct StatusCardInput {
  bool slidesMode;          // false: Document mode
  const char* displayName;  // the card's title; null acts as ""
  std::string sentPath;     // the trimmed "File" path last sent to the loader; "" = none
  bool loading;
  double loadingSince;  // seconds, when loading was set
  int32_t pageCount;
  int32_t status;  // DocStatus value
  double now;      // seconds
  // Something of the document has been on screen since it was opened (a page's pixels or
  // its failure card), or the previous document's pictures are still there.
  bool documentShown = false;
};

// Draws the card for a document without pages, or with pages none of which has been shown
// yet ("Loading..."). Nothing at all during the first 0.4 s of a load.
void drawStatusCard(GpuPrograms& gpu, float W, float H, const StatusCardInput& in);

// A card drawn in place of a picture that cannot be shown, in the style of the status card:
// the panel fills the page's box (x, y, w, h in output pixels), with the file name and the
// short reason centred in it. opacity 0..1 fades the whole card (transitions).
struct FailureCardInput {
  float x, y, w, h;
  std::string_view name;    // the picture's file name
  std::string_view reason;  // failureReason()
  float opacity;
};
void drawFailureCard(GpuPrograms& gpu, float W, float H, const FailureCardInput& in);

// Draws `label` (for example "3 / 12") right-aligned in the bottom-right corner. The caller
// decides whether it is shown ("Slide Number" on and at least one page).
void drawSlideNumber(GpuPrograms& gpu, float W, float H, const std::string& label);

// ---- pure helpers ----

// The short reason on the card of a page that failed: "not a picture", "damaged or cut short",
// "too large: 30000 x 20000", "cannot be read", or "cannot be shown" when none is known.
std::string failureReason(PageFailure failure, int32_t width, int32_t height);

// The message line for a DocStatus value that is not Ok.
const char* statusMessage(int32_t status, bool slidesMode);

struct StatusCardContent {
  bool visible = false;        // false: draw nothing (the first 0.4 s of a load)
  const char* message = "";    // the first text line under the title
  const char* hint = nullptr;  // the second line when no file is chosen
  bool fileName = false;       // the second line is the file-name line of sentPath
  bool dots = false;           // the pulsing loading dots
};
StatusCardContent statusCardContent(const StatusCardInput& in);

// Panel, accent bar, text baselines and dots of the card on a W x H output.
struct StatusCardGeometry {
  float m;  // min(W, H)
  float panelX, panelY, panelW, panelH;
  float panelRadius;
  float barHeight;                           // accent bar along the panel's top
  float titleY, messageY, secondY;           // baselines; the lines are centred on W / 2
  float titleSize, messageSize, secondSize;  // sizes before fitting (message, second line)
  float dotsY, dotRadius, dotStep;           // dot i is centred at W / 2 + (i - 1) dotStep
};
StatusCardGeometry statusCardGeometry(float W, float H);

// Shrinks `startSize` in steps of 8 % while it is above 6 px and the text measures wider
// than maxWidth.
float fitTextSize(std::string_view text, float startSize, float maxWidth);

// Opacity 0.35..1 of loading dot i (0..2) at time now: pulses twice per second, each dot
// 0.11 s behind the previous one.
float dotOpacity(int i, double now);

// The file name of a path as printable ASCII: at most 49 characters, then "...".
struct FileNameLine {
  static constexpr size_t kMaxChars = 49;
  char text[kMaxChars + 3];
  size_t length = 0;
  std::string_view view() const { return {text, length}; }
};
FileNameLine makeFileNameLine(std::string_view sentPath);
std::string fileNameLine(const std::string& sentPath);

// Size, outline width and the right end / baseline of the slide label on a W x H output.
struct SlideNumberPlacement {
  float size, outline, rightX, baselineY;
};
SlideNumberPlacement slideNumberPlacement(float W, float H);

}  // namespace vexo
