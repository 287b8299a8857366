// The player's side of documents: open requests and the take-over of published state.
#include "playback/Playback.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "util/Clock.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace vexo {

// The state the loader published, copied out under the Channel's mutex (or a listing from
// the process's listing cache standing in for it).
struct Playback::PublishedState {
  int32_t docGen = 0;
  int32_t serial = 0;  // the open request it answers
  DocStatus status = DocStatus::NotFound;
  bool loading = false;
  bool changedByWatch = false;
  std::vector<PageSize> pageSizes;
  std::vector<std::string> pageNames;
  std::vector<std::string> pageKeys;
  std::string detail;
};

namespace {

// Seed of the "Shuffle" order: the clock in milliseconds, low 32 bits, made odd.
uint32_t newSeed(double seconds) {
  auto milliseconds = static_cast<int64_t>(seconds * 1000.0);
  return static_cast<uint32_t>(milliseconds) | 1u;
}

int32_t indexOf(const std::vector<std::string>& names, const std::string& name) {
  auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : static_cast<int32_t>(found - names.begin());
}

// First name of `names` that `oldNames` does not hold (byte-wise), or -1.
int32_t firstNewName(const std::vector<std::string>& names,
                     const std::vector<std::string>& oldNames) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (indexOf(oldNames, names[i]) < 0) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

bool Playback::checkSource(const SourceParams& source) {
  const std::string path = trimmed(source.file);
  const int32_t order = static_cast<int32_t>(source.order + 0.5f);
  const bool isNew = path != document_.sentPath || source.password != document_.sentPassword ||
                     order != document_.sentOrder;
  std::lock_guard<std::mutex> lock(channel_->mutex);
  channel_->watch = source.watchFolder > 0.5f;
  if (!isNew) return false;
  document_.sentPath = path;
  document_.sentPassword = source.password;
  document_.sentOrder = order;
  channel_->path = path;
  channel_->password = source.password;
  channel_->order = order;
  const double now = monotonicSeconds();
  channel_->seed = newSeed(now);
  document_.openRequestCount += 1;
  channel_->openSerial = document_.openRequestCount;
  document_.loading = !path.empty();
  channel_->loading = document_.loading;
  document_.loadingSince = now;
  channel_->urgent.clear();
  channel_->prefetch.clear();
  host_.wakeLoader();  // under the Channel's mutex, which the lock order allows
  return true;
}

void Playback::takeOverDocumentState(const PlaybackParams& params, double now) {
  PublishedState published;
  {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    if (channel_->stateVersion == document_.seenStateVersion) return;
    document_.seenStateVersion = channel_->stateVersion;
    published.docGen = channel_->docGen;
    published.serial = channel_->publishedSerial;
    published.status = static_cast<DocStatus>(channel_->status);
    published.loading = channel_->loading;
    published.changedByWatch = channel_->changedByWatch;
    published.pageSizes = channel_->pageSizes;
    published.pageNames = channel_->pageNames;
    published.pageKeys = channel_->pageKeys;
    published.detail = channel_->detail;
  }
  if (published.loading) {
    // The loader is busy: the previous pictures stay on screen.
    if (!document_.loading) {
      document_.loading = true;
      document_.loadingSince = now;
    }
    // Without pictures the "Slide" name tells the host that a document is on its way.
    if (document_.pageCount <= 0) publishPosition(params);
    return;
  }
  // A state published before the latest open request (a rescan, or the open of a path the
  // user has already left): the answer to the latest request is still to come.
  if (published.serial != document_.openRequestCount) return;
  document_.docSerial = published.serial;
  document_.loading = false;
  if (published.docGen == document_.docGen && published.status == document_.status) return;
  replaceDocument(published, params, now, false);
}

void Playback::adoptListing(const PlaybackParams& params, std::vector<PageSize> pageSizes,
                            std::vector<std::string> pageNames,
                            std::vector<std::string> pageKeys, double now) {
  if (pageNames.empty() || pageSizes.size() != pageNames.size()) return;
  PublishedState published;
  // Negative: never a loader generation, so no request of it is served and no result of
  // the loader's is taken for it.
  published.docGen = -document_.openRequestCount;
  published.serial = document_.openRequestCount;
  published.status = DocStatus::Ok;
  published.pageSizes = std::move(pageSizes);
  published.pageNames = std::move(pageNames);
  published.pageKeys = std::move(pageKeys);
  document_.docSerial = published.serial;
  document_.loading = false;
  replaceDocument(published, params, now, true);
}

void Playback::replaceDocument(PublishedState& published, const PlaybackParams& params,
                               double now, bool provisional) {
  // The loader's listing replacing one from the listing cache keeps the textures of the
  // pictures it still lists, the picture on screen and any wait for it, as a rescan does.
  const bool fromProvisional = document_.provisional;
  const bool keep = slidesMode_ && (published.changedByWatch || fromProvisional) &&
                    published.status == DocStatus::Ok && document_.status == DocStatus::Ok &&
                    !document_.textureKeyNames.empty() && !published.pageNames.empty();
  std::vector<std::string> oldNames = std::move(document_.textureKeyNames);
  const int32_t shown = position_.firstShownPage;
  const std::string shownName =
      shown >= 0 && shown < static_cast<int32_t>(oldNames.size()) ? oldNames[shown] : "";
  // A loader that publishes no keys (a document without files) is matched by names.
  if (published.pageKeys.size() != published.pageNames.size()) {
    published.pageKeys = published.pageNames;
  }
  host_.pageListChanged(keep, document_.textureKeys, published.pageKeys, published.docGen);

  // A spread of the document being left was on screen: it stays there until the new
  // document's first spread can be drawn (or kHoldSeconds passed).
  const bool wasShowing = !keep && !isScroll() && document_.status == DocStatus::Ok &&
                          document_.pageCount > 0;
  const bool sameShow = keep && fromProvisional;
  if (!sameShow) cancelHold();  // the held spread's pictures belong to the old page list
  position_.glideActive = false;
  document_.provisional = provisional;
  document_.status = published.status;
  document_.docGen = published.docGen;
  document_.pageSizes = std::move(published.pageSizes);
  document_.pageNames = published.pageNames;
  document_.detail = std::move(published.detail);
  document_.textureKeyNames = std::move(published.pageNames);
  document_.textureKeys = std::move(published.pageKeys);

  if (sameShow && oldNames == document_.pageNames) {
    // The same pictures in the same order: the position stays as it is (a strip mid-scroll
    // keeps its place).
    document_.pageCount = static_cast<int32_t>(document_.pageSizes.size());
  } else if (keep) {
    positionAfterRescan(params, oldNames, shownName, now, !fromProvisional);
  } else {
    positionAfterLoad(params);
  }
  if (!sameShow) {
    autoPlay_.autoElapsed = 0.0;
    position_.lastChangeTime = now;
  }
  if (wasShowing && document_.pageCount > 0) {
    position_.holdActive = true;
    position_.holdFromOldDocument = true;
    position_.holdFrom = position_.currentSpread;  // the renderer draws the old spread
    position_.holdSince = now;
    position_.holdAnimates = false;
    releaseHold(now);
  }
  publishPosition(params);
}

void Playback::positionAfterLoad(const PlaybackParams& params) {
  const bool ok = document_.status == DocStatus::Ok;
  document_.pageCount = ok ? static_cast<int32_t>(document_.pageSizes.size()) : 0;
  const int32_t n = document_.pageCount;
  // The restored slider value positions only the first document with pictures.
  const double w = document_.positionedOnce ? 0.0 : params.slide;
  const int32_t spreads = spreadCount();
  position_.currentSpread =
      spreads >= 2 ? std::clamp(static_cast<int32_t>(std::lround((spreads - 1) * w)), 0, spreads - 1)
                   : 0;
  position_.scrollPosition = n > 1 ? (n - 1) * w : 0.0;
  if (slidesMode_ && ok && !document_.sentPath.empty() && w <= 0.0) {
    // Start at the picture the user picked.
    int32_t picked = indexOf(document_.pageNames, fileNamePart(document_.sentPath));
    if (picked >= 0) {
      position_.currentSpread = spreadOfPage(picked);
      position_.scrollPosition = picked;
    }
  }
  if (ok && n > 0) document_.positionedOnce = true;
}

void Playback::positionAfterRescan(const PlaybackParams& params,
                                   const std::vector<std::string>& oldNames,
                                   const std::string& shownName, double now,
                                   bool jumpToNew) {
  document_.pageCount = static_cast<int32_t>(document_.pageSizes.size());
  const int32_t n = document_.pageCount;
  const int32_t spreads = spreadCount();
  const int32_t added =
      jumpToNew && params.jumpToNew > 0.5f ? firstNewName(document_.pageNames, oldNames) : -1;
  const int32_t kept = shownName.empty() ? -1 : indexOf(document_.pageNames, shownName);
  if (kept >= 0) {
    position_.currentSpread =
        std::clamp(spreadOfPage(std::min(kept, n - 1)), 0, std::max(spreads - 1, 0));
    position_.scrollPosition = kept;
  } else {
    // The picture on screen is gone: the same spread number, clamped to the new count.
    position_.currentSpread = std::clamp(position_.currentSpread, 0, std::max(spreads - 1, 0));
  }
  double target = position_.scrollPosition;
  if (added >= 0 && added != kept) {
    if (isScroll()) {
      target = added;
    } else {
      goToSpread(params, spreadOfPage(added), true, now);
    }
  }
  position_.scrollPosition = std::min(target, static_cast<double>(std::max(n - 1, 0)));
}

}  // namespace vexo
