#include "render/FrameRenderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "gl/CurrentContext.h"
#include "gl/GlStateGuard.h"
#include "render/Backdrop.h"
#include "render/Motion.h"
#include "render/Overlays.h"
#include "render/Programs.h"
#include "render/ShaderSources.h"
#include "render/TextureCache.h"
#include "render/Transitions.h"
#include "util/Clock.h"

namespace vexo {

namespace {

constexpr float kRegionTolerance = 0.0001f;
constexpr float kFoldTilt = 0.14f;
constexpr int kBackgroundColor = 1;
constexpr int kBackgroundBlur = 2;

// What one page is drawn with in this frame.
// Without a usable sharp set the page is drawn from its thumbnail alone.
struct PageBinding {
  const TileSet* sharp = nullptr;
  GLuint thumbnail = 0;
  float fade = 0.0f;
  // The thumbnail in its texture: texReg / texMax for a whole-page draw, and uThumbReg.
  float thumbTexReg[4] = {0.f, 0.f, 1.f, 1.f};
  float thumbTexMax[2] = {1.f, 1.f};
  float thumbReg[4] = {1.f, 1.f, 1.f, 1.f};
};

// Where a thumbnail of w x h sits in its texture of tw x th (its top-left corner).
void thumbnailMapping(int32_t w, int32_t h, int32_t tw, int32_t th, PageBinding& b) {
  const float sx = float(std::max(w, 1)) / float(std::max(tw, 1));
  const float sy = float(std::max(h, 1)) / float(std::max(th, 1));
  b.thumbTexReg[2] = 1.0f / sx;
  b.thumbTexReg[3] = 1.0f / sy;
  b.thumbTexMax[0] = (float(std::max(w, 1)) - 0.5f) / float(std::max(tw, 1));
  b.thumbTexMax[1] = (float(std::max(h, 1)) - 0.5f) / float(std::max(th, 1));
  b.thumbReg[0] = sx;
  b.thumbReg[1] = sy;
  b.thumbReg[2] = b.thumbTexMax[0];
  b.thumbReg[3] = b.thumbTexMax[1];
}

bool regionMatches(const PageRequest& d, const ViewItem& item) {
  return std::fabs(d.left - item.x0) <= kRegionTolerance &&
         std::fabs(d.top - item.y0) <= kRegionTolerance &&
         std::fabs(d.right - item.x1) <= kRegionTolerance &&
         std::fabs(d.bottom - item.y1) <= kRegionTolerance;
}

// The items of one frame and how they are drawn.
struct FrameLayout {
  std::vector<ViewItem> shown;    // current spread, or the scroll strip
  // The spread being left during a transition, or the spread still drawn while the change
  // to `shown` waits for its pages.
  std::vector<ViewItem> leaving;
  ScrollLayout scroll;            // scroll layouts: the strip with its next two pages
  bool scrolling = false;
  bool transition = false;
  bool held = false;  // `leaving` is drawn still; `shown` is only requested
  // Held, and `leaving` is the spread of the document shown before (Impl::retired).
  bool retired = false;
};

MotionSettings motionSettings(const FrameInputs& in) {
  MotionSettings m;
  m.motion = in.motion;
  m.amount = in.motionAmount;
  m.autoPlay = in.autoPlay;
  m.seconds = in.seconds;
  m.duration = in.duration;
  m.layout = in.layout.mode;
  m.outputW = float(in.outputW);
  m.outputH = float(in.outputH);
  return m;
}

// A renderer that keeps textures in the process's own memory (Mesa's software rasterisers, the
// no-op driver, SwiftShader, Windows' fallback).
bool softwareRenderer() {
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer) return false;
  const std::string r(renderer);
  for (const char* name : {"llvmpipe", "softpipe", "noop", "SwiftShader", "Software", "GDI Generic"}) {
    if (r.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

struct FrameRenderer::Impl {
  Impl(std::shared_ptr<Channel> c, std::function<void()> wake)
      : channel(std::move(c)), planner(std::move(wake)) {}

  std::shared_ptr<Channel> channel;
  GpuPrograms gpu;  // a copy of the context's shared ids
  ProgramsLease programsLease;
  const void* context = nullptr;  // current at initGL (null: unknown)
  TextureCache cache;
  BackdropCache backdrops;
  RequestPlanner planner;
  RequestPlan lastPlan;
  PageDrawCounts pageDraws;

  // The spread of the document shown before the one taken over last (a folder switch),
  // drawn unchanged while Playback holds the change for the new document's first spread: its
  // items as they were laid out, how they were drawn, their generation and their textures
  // (moved out of `cache`; released when the hold ends).
  struct Retired {
    std::vector<ViewItem> items;
    DrawParams params;
    int32_t docGen = 0;
    std::map<int32_t, PageTextures> pages;
  } retired;
  // What the last frame drew at rest (or was changing to): what a take-over retires.
  std::vector<ViewItem> lastItems;
  DrawParams lastParams;
  int32_t lastGen = 0;
  bool drawingRetired = false;  // the pages drawn now are `retired`'s
  // The open request (DocumentState::docSerial) whose document has had something on screen:
  // until then, the frames draw the loading card over an output without pictures.
  int32_t shownSerial = -1;
  StatusCardInput card{};  // reused every frame: its path keeps its capacity

  void retire(double now);
  void releaseRetired(double now);
  void remember(const std::vector<ViewItem>& items, const DrawParams& d);
  PageTextures* pageEntry(int32_t page);

  // --- per frame (valid inside drawFrame only) ---
  const FrameInputs* in = nullptr;
  float W = 0.0f, H = 0.0f;
  int32_t docGen = 0;
  // "Blur Fill": the backdrops of this frame's pictures (page -1: none), ready before drawing.
  struct FrameBackdrop {
    int32_t page = -1;
    GLuint texture = 0;
  } frameBackdrops[2];

  void drawFrame(const FrameInputs& inputs);
  FrameLayout layOut(const LayoutInput& layout) const;
  void planUploadEvict(const LayoutInput& layout, const FrameLayout& f);
  RequestSettings requestSettings(const LayoutInput& layout) const;

  bool bindPage(const ViewItem& item, PageBinding& b);
  void drawPages(const std::vector<ViewItem>& items, const DrawParams& d);
  void drawFailureCards(const std::vector<ViewItem>& items, float opacity);
  void drawPage(const ViewItem& item, const PageBinding& b, const DrawParams& d);
  void drawShadows(const std::vector<ViewItem>& items, const DrawParams& d);
  void drawBackground(const std::vector<ViewItem>& a, const std::vector<ViewItem>& b, float mix);
  void prepareBackdrops(const FrameLayout& f);
  BlurPicture blurPicture(const std::vector<ViewItem>& items) const;
  GLuint frameBackdrop(const std::vector<ViewItem>& items) const;
  void drawShow(const FrameLayout& f);  // the pages of a document with pages
  void drawStill(const std::vector<ViewItem>& items, const DrawParams& d);
  void drawTransition(const FrameLayout& f);
  bool onScreen(const ViewItem& item) const;
  bool anyOnScreen(const std::vector<ViewItem>& items) const;
  void drawStatus(bool documentShown);
};

// ---------------------------------------------------------------------------------------------
// Frame

void FrameRenderer::Impl::drawFrame(const FrameInputs& inputs) {
  in = &inputs;
  W = float(inputs.outputW);
  H = float(inputs.outputH);
  docGen = inputs.document->docGen;
  pageDraws = PageDrawCounts{};
  const bool hasPages = inputs.document->pageCount >= 1;
  const PlaybackPosition& position = *inputs.position;
  if (!(position.holdActive && position.holdFromOldDocument)) releaseRetired(inputs.now);

  cache.setSpareTargets(inputs.outputW, inputs.outputH);
  LayoutInput layout = inputs.layout;
  layout.outputW = W;
  layout.outputH = H;
  layout.pageSizes = &inputs.document->pageSizes;
  if (inputs.autoTrim) {
    const TextureCache* c = &cache;
    int32_t gen = docGen;
    layout.visibleRegion = [c, gen](int32_t page) {
      PageRegion region;
      c->contentRegion(page, gen, region);
      return region;
    };
  }
  FrameLayout f;
  if (hasPages) {
    f = layOut(layout);
    if (!inputs.document->awaitingOpen()) {
      planUploadEvict(layout, f);
    } else if (channel) {
      // The user asked for another document: what is on screen stays, but nothing more of
      // this one is asked for or uploaded (a render still running is abandoned).
      planner.publishUrgent(*channel, {});
    }
    if (inputs.background == kBackgroundBlur) prepareBackdrops(f);
    // The pages this frame shows, changes to or from, or holds. A retired document's pictures
    // are on screen too, but are not this document's.
    if (!f.retired && (anyOnScreen(f.shown) || anyOnScreen(f.leaving))) {
      shownSerial = inputs.document->docSerial;
    }
  }

  glEnable(GL_BLEND);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  if (hasPages) drawShow(f);
  drawStatus(f.retired || shownSerial == inputs.document->docSerial);
  if (inputs.slideNumber && hasPages) drawSlideNumber(gpu, W, H, inputs.slideLabel);
  in = nullptr;
}

void FrameRenderer::Impl::drawShow(const FrameLayout& f) {
  if (f.scrolling) {
    drawStill(f.shown, DrawParams{});
    remember(f.shown, DrawParams{});
  } else if (f.retired) {
    docGen = retired.docGen;
    drawingRetired = true;
    drawStill(retired.items, retired.params);
    drawingRetired = false;
    docGen = in->document->docGen;
  } else if (!f.transition) {
    const PlaybackPosition& p = *in->position;
    DrawParams d;
    applyMotion(d, motionSettings(*in), f.held ? p.holdFrom : p.currentSpread,
                in->now - p.lastChangeTime);
    drawStill(f.held ? f.leaving : f.shown, d);
    remember(f.held ? f.leaving : f.shown, d);
  } else {
    drawTransition(f);
    remember(f.shown, DrawParams{});
  }
}

FrameLayout FrameRenderer::Impl::layOut(const LayoutInput& layout) const {
  FrameLayout f;
  const PlaybackPosition& p = *in->position;
  f.scrolling = isScrollLayout(layout.mode);
  if (f.scrolling) {
    f.scroll = layoutScroll(layout, p.scrollPosition);
    f.shown = f.scroll.items;
    return f;
  }
  f.shown = layoutSpread(layout, p.currentSpread);
  f.held = p.holdActive;
  f.transition = p.transitionActive && !f.held;
  f.retired = f.held && p.holdFromOldDocument;
  if (f.retired) return f;  // drawn from `retired`, never requested
  if (f.transition || f.held) {
    f.leaving = layoutSpread(layout, f.held ? p.holdFrom : p.transitionFrom);
  }
  return f;
}

RequestSettings FrameRenderer::Impl::requestSettings(const LayoutInput& layout) const {
  RequestSettings s;
  s.docGen = docGen;
  s.pageCount = in->document->pageCount;
  s.pageSizes = layout.pageSizes;
  s.rotate = layout.rotate;
  s.fast = in->fast;
  s.transparent = in->paper == 1;
  s.maxSharpSize = cache.maxSharpSize();
  s.capAtPage = in->slidesMode;
  return s;
}

void FrameRenderer::Impl::planUploadEvict(const LayoutInput& layout, const FrameLayout& f) {
  FramePlanInput plan;
  plan.settings = requestSettings(layout);
  plan.layout = &layout;
  plan.currentSpread = in->position->currentSpread;
  plan.shown = &f.shown;
  plan.leaving = f.transition || (f.held && !f.retired) ? &f.leaving : nullptr;
  plan.leavingBase = f.held ? 2 : 0;
  plan.scroll = f.scrolling ? &f.scroll : nullptr;
  lastPlan = planFrameRequests(plan, cache, in->now);
  if (channel) planner.publishUrgent(*channel, lastPlan.requests);
  cache.uploadPending(lastPlan.wantedPages, lastPlan.visibleCount, in->resumed, in->now);
  cache.evictTextures(lastPlan.wantedPages, lastPlan.visibleCount, in->outputW, in->outputH,
                      in->now);
}

void FrameRenderer::Impl::drawStill(const std::vector<ViewItem>& items, const DrawParams& d) {
  setBlend(BlendSetup::Over);
  if (d.weight > kMinDrawnWeight) drawPages(items, d);
  if (!drawingRetired) drawFailureCards(items, d.weight);  // names are the new document's
  setBlend(BlendSetup::Under);
  drawShadows(items, d);
  drawBackground(items, items, 0.0f);
}

void FrameRenderer::Impl::drawTransition(const FrameLayout& f) {
  const PlaybackPosition& p = *in->position;
  float e = transitionEase(transitionProgress(in->now, p.transitionStart, p.transitionDuration));
  TransitionInput t;
  t.kind = p.transitionKind;
  t.forward = p.transitionForward;
  t.direction = in->direction;
  t.eased = e;
  t.outputW = W;
  t.outputH = H;
  t.outgoingItems = int32_t(f.leaving.size());
  t.incomingItems = int32_t(f.shown.size());
  if (!f.leaving.empty()) {
    t.outgoingW = f.leaving.front().w;
    t.outgoingH = f.leaving.front().h;
  }
  TransitionStart start = transitionStartParams(motionSettings(*in), p.transitionFrom,
                                                p.currentSpread, in->now,
                                                p.transitionFromShownAt, p.lastChangeTime);
  TransitionPlan plan = planTransition(t, start);
  if (plan.hasWipe) {
    for (PageVariant v : {PageVariant::Full, PageVariant::Curl}) {
      glUseProgram(gpu.pageProgram(v));
      glUniform4f(gpu.pageUniforms(v).wipe, plan.wipe.nx, plan.wipe.ny, plan.wipe.edge,
                  plan.wipe.softness);
    }
  }
  auto items = [&](TransitionSide s) -> const std::vector<ViewItem>& {
    return s == TransitionSide::Outgoing ? f.leaving : f.shown;
  };
  setBlend(plan.blend == TransitionBlend::Add ? BlendSetup::Add : BlendSetup::Over);
  for (TransitionSide s : plan.pages) drawPages(items(s), paramsOf(plan, s));
  drawFailureCards(f.leaving, 1.0f - e);
  drawFailureCards(f.shown, e);
  setBlend(BlendSetup::Under);
  for (TransitionSide s : plan.shadows) drawShadows(items(s), paramsOf(plan, s));
  drawBackground(f.leaving, f.shown, e);
}

// Every frame: the card decides whether it shows (it says nothing over pictures).
void FrameRenderer::Impl::drawStatus(bool documentShown) {
  const DocumentState& doc = *in->document;
  card.slidesMode = in->slidesMode;
  card.displayName = in->displayName;
  card.sentPath.assign(doc.sentPath);
  card.loading = doc.loading;
  card.loadingSince = doc.loadingSince;
  card.pageCount = doc.pageCount;
  card.status = int32_t(doc.status);
  card.now = in->now;
  card.documentShown = documentShown;
  drawStatusCard(gpu, W, H, card);
}

// ---------------------------------------------------------------------------------------------
// Pages

PageTextures* FrameRenderer::Impl::pageEntry(int32_t page) {
  if (!drawingRetired) return cache.find(page);
  auto it = retired.pages.find(page);
  return it == retired.pages.end() ? nullptr : &it->second;
}

void FrameRenderer::Impl::remember(const std::vector<ViewItem>& items, const DrawParams& d) {
  lastItems = items;
  lastParams = d;
  lastGen = docGen;
}

// A new page list replaces the document: the spread the last frame drew keeps its textures
// for the hold. A spread already retired (a second switch while waiting) is what is on
// screen, so it stays.
void FrameRenderer::Impl::retire(double now) {
  if (!retired.items.empty()) return;
  for (const ViewItem& item : lastItems) {
    PageTextures entry;
    if (!retired.pages.count(item.page) && cache.takeEntry(item.page, entry, now)) {
      retired.pages.emplace(item.page, std::move(entry));
    }
  }
  if (retired.pages.empty()) return;
  retired.items = std::move(lastItems);
  retired.params = lastParams;
  retired.docGen = lastGen;
  lastItems.clear();
}

void FrameRenderer::Impl::releaseRetired(double now) {
  for (auto& [page, e] : retired.pages) cache.releasePage(e, now);
  retired = Retired{};
}

bool FrameRenderer::Impl::bindPage(const ViewItem& item, PageBinding& b) {
  PageTextures* e = pageEntry(item.page);
  if (!e) return false;
  e->lastUsed = in->now;
  b = PageBinding{};
  // A thumbnail of another generation may show a picture that has since changed (a file
  // overwritten with another shape): never drawn. A rescan carries unchanged pictures over.
  b.thumbnail = e->thumbDescriptor.docGen == docGen ? e->thumbnail : 0;
  if (b.thumbnail != 0) thumbnailMapping(e->thumbW, e->thumbH, e->thumbTexW, e->thumbTexH, b);
  const TileSet& current = e->current;
  bool usable = current.complete && current.descriptor.docGen == docGen &&
                current.descriptor.transparent == (in->paper == 1);
  if (usable && (b.thumbnail == 0 || regionMatches(current.descriptor, item))) {
    b.sharp = &current;
    if (b.thumbnail != 0) {
      b.fade = std::max(0.0f, float(1.0 - (in->now - e->fadeStart) / kFadeSeconds));
    }
    return true;
  }
  return b.thumbnail != 0;
}

void FrameRenderer::Impl::drawPages(const std::vector<ViewItem>& items, const DrawParams& d) {
  for (const ViewItem& item : items) {
    PageBinding b;
    if (bindPage(item, b)) drawPage(item, b, d);
  }
  glActiveTexture(GL_TEXTURE0);
}

namespace {
// A picture whose last render failed and that has no pixels to show instead.
bool showsFailure(const PageTextures* e) {
  return e && e->failures > 0 && e->thumbnail == 0 && !e->current.complete;
}
}  // namespace

// Something of the page shows in this frame: its thumbnail or a sharp picture of this
// document (as bindPage takes them), or its failure card.
bool FrameRenderer::Impl::onScreen(const ViewItem& item) const {
  const PageTextures* e = cache.find(item.page);
  if (!e) return false;
  if (showsFailure(e) || (e->thumbnail != 0 && e->thumbDescriptor.docGen == docGen)) return true;
  const TileSet& s = e->current;
  return s.complete && s.descriptor.docGen == docGen &&
         s.descriptor.transparent == (in->paper == 1);
}

bool FrameRenderer::Impl::anyOnScreen(const std::vector<ViewItem>& items) const {
  for (const ViewItem& item : items) {
    if (onScreen(item)) return true;
  }
  return false;
}

// Pictures that cannot be shown get a card with their name and the reason in their box,
// while they have no pixels at all (a picture that once rendered keeps showing them).
void FrameRenderer::Impl::drawFailureCards(const std::vector<ViewItem>& items, float opacity) {
  const std::vector<std::string>& names = in->document->pageNames;
  for (const ViewItem& item : items) {
    const PageTextures* e = cache.find(item.page);
    if (!showsFailure(e)) continue;
    std::string_view name;
    if (item.page >= 0 && item.page < int32_t(names.size())) name = names[size_t(item.page)];
    const std::string reason = failureReason(e->failure, e->failedWidth, e->failedHeight);
    drawFailureCard(gpu, W, H, FailureCardInput{item.x, item.y, item.w, item.h, name, reason,
                                                opacity});
  }
}

void FrameRenderer::Impl::drawPage(const ViewItem& item, const PageBinding& b,
                                   const DrawParams& d) {
  const float thumbMix = b.thumbnail ? std::max(b.fade, d.thumbMix) : 0.0f;
  const float sw = item.w * d.scaleX, sh = item.h * d.scaleY;
  const float radius = in->corners * kCornerRadiusFactor * std::min(sw, sh);
  // The program with only the code this draw needs (the conditions under which the page
  // program skips each feature); most frames show a still, sharp page.
  const bool plain = thumbMix <= 0.0f && radius <= 0.0f && in->paper < 2 && d.wipeMode == 0;
  const PageVariant variant =
      d.curl ? PageVariant::Curl : plain ? PageVariant::Simple : PageVariant::Full;
  const PageUniforms& u = gpu.pageUniforms(variant);
  glUseProgram(gpu.pageProgram(variant));
  pageDraws.byProgram[int(variant)] += 1;
  GLuint unit1 = b.thumbnail ? b.thumbnail : b.sharp->tiles[0];
  bindTextureUnit(GL_TEXTURE0 + kUnitPageThumb, unit1);
  glActiveTexture(GL_TEXTURE0);

  glUniform1i(u.rot, in->layout.rotate & 3);
  glUniform1i(u.paper, in->paper);
  glUniform2f(u.out, W, H);
  glUniform2f(u.origin, float(in->originX), float(in->originY));
  glUniform4f(u.view, item.x0, item.y0, item.x1, item.y1);
  glUniform1f(u.weight, d.weight);
  glUniform1f(u.thumbMix, thumbMix);
  glUniform4fv(u.thumbReg, 1, b.thumbReg);
  glUniform2f(u.size, sw, sh);
  glUniform1f(u.radius, radius);
  glUniform1i(u.wipeMode, d.wipeMode);
  if (d.curl) {
    glUniform4f(u.curlBox, item.x, item.y, item.w, item.h);
    glUniform4f(u.curlP, d.foldPosition, d.curlRadius, d.curlSide, d.curlSide * kFoldTilt);
  }
  ClipCorners corners = projectCorners(item.x, item.y, item.w, item.h, d, W, H);
  const PageRegion view{item.x0, item.y0, item.x1, item.y1};
  const int32_t rotate = in->layout.rotate & 3;

  // One texture over the whole page; curlPart 2 is the thumbnail on the back of a curled sheet.
  // texMax: the last texel centre holding the picture (a tile's texture may be larger).
  auto drawWhole = [&](GLuint texture, const float texReg[4], const float texMax[2],
                       int curlPart) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform4fv(u.texReg, 1, texReg);
    glUniform2fv(u.texMax, 1, texMax);
    if (d.curl) glUniform1i(u.curlPart, curlPart);
    glUniform2fv(u.uv, 4, kUnitUV);
    glUniform4fv(u.p, 4, d.curl ? kFullOutputQuad : &corners[0].x);
    gpu.drawQuad();
  };
  (b.sharp ? pageDraws.sharp : pageDraws.thumbnail) += 1;
  if (!b.sharp) {
    drawWhole(b.thumbnail, b.thumbTexReg, b.thumbTexMax, 0);
  } else if (b.sharp->tiles.size() <= 1) {
    float texReg[4], texMax[2];
    singleTileMapping(*b.sharp, texReg, texMax);
    drawWhole(b.sharp->tiles.empty() ? 0 : b.sharp->tiles[0], texReg, texMax, 0);
  } else if (!d.curl) {
    drawTiledPage(gpu, *b.sharp, view, rotate, corners, variant, 0);
  } else {
    drawTiledPage(gpu, *b.sharp, view, rotate, corners, variant, 1);
    if (b.thumbnail != 0) drawWhole(b.thumbnail, b.thumbTexReg, b.thumbTexMax, 2);
  }
}

// ---------------------------------------------------------------------------------------------
// Shadows and background

void FrameRenderer::Impl::drawShadows(const std::vector<ViewItem>& items, const DrawParams& d) {
  for (const ViewItem& item : items) {
    if (!pageEntry(item.page)) continue;
    ShadowDraw s;
    if (shadowFor(item, d, W, H, in->shadow, in->corners, s)) drawShadow(gpu, W, H, s);
  }
}

BlurPicture FrameRenderer::Impl::blurPicture(const std::vector<ViewItem>& items) const {
  BlurPicture picture;
  if (items.empty()) return picture;
  const PageTextures* e = cache.find(items.front().page);
  if (!e || e->thumbnail == 0) return picture;
  picture.texture = e->thumbnail;
  picture.page = e->page;
  picture.serial = e->thumbSerial;
  picture.texelsW = std::max(e->thumbW, 1);
  picture.texelsH = std::max(e->thumbH, 1);
  picture.usedW = float(picture.texelsW) / float(std::max(e->thumbTexW, picture.texelsW));
  picture.usedH = float(picture.texelsH) / float(std::max(e->thumbTexH, picture.texelsH));
  const std::vector<PageSize>& sizes = in->document->pageSizes;
  int32_t page = items.front().page;
  if (page >= 0 && page < int32_t(sizes.size())) {
    picture.pageW = sizes[size_t(page)].width;
    picture.pageH = sizes[size_t(page)].height;
  }
  return picture;
}

// Before anything is drawn (a build switches framebuffers and turns blending off): the
// backdrops of the first page of the spread being left and of the one shown, built only when
// their thumbnail, the output size or the rotation changed since they were last built.
void FrameRenderer::Impl::prepareBackdrops(const FrameLayout& f) {
  backdrops.forgetStale([this](int32_t page, uint64_t serial) {
    const PageTextures* e = cache.find(page);
    return e && e->thumbnail != 0 && e->thumbSerial == serial;
  });
  const std::vector<ViewItem>* lists[2] = {f.transition ? &f.leaving : &f.shown, &f.shown};
  for (int i = 0; i < 2; ++i) {
    const BlurPicture picture = blurPicture(*lists[i]);
    frameBackdrops[i].page = picture.texture != 0 ? picture.page : -1;
    frameBackdrops[i].texture =
        backdrops.backdrop(gpu, picture, in->outputW, in->outputH, in->layout.rotate, in->now);
  }
}

GLuint FrameRenderer::Impl::frameBackdrop(const std::vector<ViewItem>& items) const {
  if (items.empty()) return 0;
  for (const FrameBackdrop& b : frameBackdrops) {
    if (b.page >= 0 && b.page == items.front().page) return b.texture;
  }
  return 0;
}

void FrameRenderer::Impl::drawBackground(const std::vector<ViewItem>& a,
                                         const std::vector<ViewItem>& b, float mix) {
  if (in->background == kBackgroundColor) {
    Rgba colour = backgroundColour(in->bgHue, in->bgSaturation, in->bgBrightness, in->bgAlpha);
    drawRoundedRect(gpu, W, H, 0.0f, 0.0f, W, H, 0.0f, 0.0f, 0.0f, colour);
  } else if (in->background == kBackgroundBlur) {
    drawBlurFill(gpu, frameBackdrop(a), frameBackdrop(b), mix);
  }
}

// ---------------------------------------------------------------------------------------------
// FrameRenderer

FrameRenderer::FrameRenderer(std::shared_ptr<Channel> channel, std::function<void()> wakeLoader)
    : impl_(std::make_unique<Impl>(std::move(channel), std::move(wakeLoader))) {}

FrameRenderer::~FrameRenderer() = default;

bool FrameRenderer::initGL(int32_t outputW, int32_t outputH) {
  // Built and warmed up by the first player of this context, shared by the others.
  if (!acquirePrograms(impl_->gpu, impl_->programsLease)) return false;
  impl_->context = currentGlContext();
  impl_->backdrops.init(outputW, outputH);
  impl_->cache.setSoftwareDriver(softwareRenderer());
  impl_->cache.setMaxSharpSize(kGlMaxSharpSize);
  // The textures the first pictures will need, made now rather than in the show's frames.
  if (outputW > 0 && outputH > 0) {
    impl_->cache.setSpareTargets(outputW, outputH);
    impl_->cache.prepareSpares();
  }
  return true;
}

void FrameRenderer::deInitGL() {
  const void* current = currentGlContext();
  impl_->lastItems.clear();
  if (impl_->context != nullptr && current != impl_->context) {
    // The host destroyed our context first: our names would now delete another context's
    // objects.
    impl_->retired = Impl::Retired{};
    impl_->cache.forgetTextures(impl_->channel.get());
    impl_->backdrops.forget();
  } else {
    impl_->releaseRetired(monotonicSeconds());
    impl_->cache.releaseAll(impl_->channel.get(), monotonicSeconds());
    impl_->cache.releasePool();
    impl_->backdrops.release();
  }
  releasePrograms(impl_->gpu, impl_->programsLease);
  impl_->context = nullptr;
}

bool FrameRenderer::ready() const { return impl_->gpu.ready(); }

std::vector<int32_t> FrameRenderer::takeResults(int32_t docGen, double now) {
  if (!impl_->channel) return {};
  return impl_->cache.takeResults(*impl_->channel, docGen, now);
}

bool FrameRenderer::pageFailed(int32_t page) const { return showsFailure(impl_->cache.find(page)); }

std::string FrameRenderer::failureText(int32_t page) const {
  const PageTextures* e = impl_->cache.find(page);
  if (!e || e->failures == 0) return std::string();
  return failureReason(e->failure, e->failedWidth, e->failedHeight);
}

void FrameRenderer::drawFrame(const FrameInputs& in) {
  if (!ready() || !in.position || !in.document || in.outputW < 1 || in.outputH < 1) return;
  impl_->drawFrame(in);
}

void FrameRenderer::pageListChanged(bool keep, int32_t docGen,
                                    const std::vector<std::string>& oldKeys,
                                    const std::vector<std::string>& newKeys) {
  const double now = monotonicSeconds();
  if (!keep) impl_->retire(now);
  impl_->lastItems.clear();  // their pages are the old list's
  impl_->cache.pageListChanged(keep, oldKeys, newKeys, docGen, impl_->channel.get(), now);
}

bool FrameRenderer::pageDrawable(int32_t page, int32_t docGen) const {
  const PageTextures* e = impl_->cache.find(page);
  if (!e) return false;
  if (e->thumbnail != 0 || e->failures > 0) return true;
  return e->current.complete && e->current.descriptor.docGen == docGen;
}

void FrameRenderer::forgetPublishedRequests() { impl_->planner.clearPublished(); }

void FrameRenderer::planIdleRequests(IdlePlanInput input, double now) {
  if (!impl_->channel) return;
  input.settings.maxSharpSize = impl_->cache.maxSharpSize();
  std::vector<PageRequest> requests = idleRequests(input, impl_->cache, now);
  impl_->planner.publishPrefetch(*impl_->channel, requests);
}

int32_t FrameRenderer::maxSharpSize() const { return impl_->cache.maxSharpSize(); }
TextureCache& FrameRenderer::cache() { return impl_->cache; }
const BackdropCache& FrameRenderer::backdrops() const { return impl_->backdrops; }
GpuPrograms& FrameRenderer::programs() { return impl_->gpu; }
const RequestPlanner& FrameRenderer::planner() const { return impl_->planner; }
const RequestPlan& FrameRenderer::lastPlan() const { return impl_->lastPlan; }
const PageDrawCounts& FrameRenderer::lastPageDraws() const { return impl_->pageDraws; }

}  // namespace vexo
