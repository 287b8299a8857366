#pragma once
// Channel: the mailbox one player (plugin instance) shares with the process-wide loader
// thread. The player writes what it wants (which file, which pages at which sizes); the
// loader writes back what it has (the document's state and finished page images).
//
// Ownership: shared. The player holds one share from its construction until its
// destruction; the Loader holds one from registerChannel until the first loader pass after
// `alive` went false, which also destroys `doc` and the queued results.
//
// Threads:
// - The player's threads (host threads, the drawing thread, and the player's own code run
//   on the loader thread through readyCallback) write the fields marked "player" and read
//   the ones marked "loader".
// - The loader thread writes the fields marked "loader" and alone touches the fields of the
//   last block ("loader thread only"), without any lock. Off-limits to the player.
//
// Locks, always taken in this order: callbackMutex -> (the player's paramLock) -> mutex ->
// the Loader's mutex. Nobody holds two channels' mutexes at once. The loader never blocks on
// `mutex` while a render runs: its cancel check only tries it.
//
// Does NOT: open files, render, or wake anyone by itself. The player calls wakeLoader after
// changing what it wants (Loader.h); the loader never wakes the player, which polls once per
// frame.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "doc/Doc.h"
#include "loader/PageRequest.h"

namespace vexo {

class Loader;

// Natural size of one upright page, as Doc::pageSize reports it.
struct PageSize {
  float width = 0.0f;
  float height = 0.0f;
};

// Called by the loader thread, holding callbackMutex, with callbackUser.
using ReadyCallback = void (*)(void* user);

// Values of Channel::mode.
constexpr int32_t kModeDocument = 0;  // PDF files
constexpr int32_t kModeSlides = 1;    // folders of pictures

struct Channel {
  // --- the following fields are protected by `mutex` ---
  std::mutex mutex;
  int32_t mode = kModeSlides;  // player, once: set before registerChannel, never changed
  std::string path;            // player: the trimmed File parameter
  std::string password;        // player: PDF password; unused in Slides mode
  int32_t order = 0;           // player: FolderOrder for the next open
  uint32_t seed = 1;           // player: shuffle seed for the next open
  bool watch = false;          // player: rescan the open folder every 2 s
  int32_t openSerial = 0;      // player: +1 for every open request
  std::vector<PageRequest> urgent;    // player: what is on screen now
  std::vector<PageRequest> prefetch;  // player: what is expected soon

  int32_t docGen = 0;  // loader: generation of the published state, 0 before the first
  int32_t status = static_cast<int32_t>(DocStatus::NotFound);  // loader: DocStatus of the last open
  // both: set by the player when it asks to open a non-empty path, by the loader when an
  // open starts; cleared by every publication.
  bool loading = false;
  bool changedByWatch = false;       // loader: the published state comes from a rescan
  std::vector<PageSize> pageSizes;   // loader: one per page; empty without a document
  std::vector<std::string> pageNames;  // loader: Slides mode only, one per page
  std::vector<std::string> pageKeys;   // loader: Slides mode only, one per page (Doc::pageKey)
  std::string detail;                // loader: why the PDF engine is unavailable
  int32_t stateVersion = 0;          // loader: +1 when an open starts and at every publication
  // loader: the openSerial the published state answers (a rescan answers the same one). The
  // player takes in results and asks for pages only while it equals its own last request,
  // so nothing rendered for a document the user has moved away from reaches the screen.
  int32_t publishedSerial = 0;
  // both: appended by the loader, taken (swapped out) or pruned by the player, emptied at
  // every publication. Pixels move in and out, never copied.
  std::deque<PageResult> results;

  // --- atomics: written by the player, read by the loader without any lock ---
  std::atomic<double> lastFrameTime{0.0};        // monotonicSeconds() of the last frame
  std::atomic<bool> alive{true};                 // false once the player is destroyed
  std::atomic<int64_t> pendingUploadBytes{0};    // sharp pixels held, not yet uploaded

  // --- the following fields are protected by `callbackMutex` (not by `mutex`) ---
  std::mutex callbackMutex;
  void* callbackUser = nullptr;          // player: the owning Player; null after destruction
  ReadyCallback readyCallback = nullptr;  // player: idle request planner; null after destruction

  // --- loader thread only: no lock; off-limits to every other thread ---
  DocPtr doc;                 // the open document, or null
  int32_t openedSerial = -1;  // openSerial the document was opened for; -1 opens at once
  int32_t loaderGen = 0;      // generation of `doc`
  int32_t notifiedGen = 0;    // last generation readyCallback was considered for
  double nextWatchTime = 0.0;  // earliest monotonicSeconds() of the next rescan
  double nextRetryTime = 0.0;  // earliest time of the next reopen after a failed open
  // Pages of generation slowGen whose thumbnail alone took longer than kSlowThumbnailSeconds
  // (PageJobs.h); at most one entry per page.
  int32_t slowGen = 0;
  std::vector<int32_t> slowPages;
  // Turns (PageJobs.h): when a render of this channel last started, and when it was first
  // seen wanting one since; stamps of one counter, 0 for never / not waiting.
  uint64_t lastServed = 0;
  uint64_t waitingSince = 0;
  // Requests of generation asideGen that stepped aside once for another instance's first
  // picture; they are not asked to again. At most kSteppedAsideLimit entries.
  int32_t asideGen = 0;
  std::vector<PageRequest> steppedAside;
};

// --- the player's side of the protocol ---

// Creation: a channel with every field at its initial value, the given mode and callback,
// and lastFrameTime = now. Register it next (Loader::registerChannel / registerChannel).
std::shared_ptr<Channel> makeChannel(int32_t mode, void* callbackUser, ReadyCallback readyCallback);

// Destruction steps, called by the player's destructor without holding paramLock: under
// callbackMutex clear readyCallback and callbackUser (waits for a running callback; none
// starts afterwards); mark the channel dead; wake `loader`. The loader frees the document
// and the queued results on its next pass. The caller then drops its share.
void retireChannel(Channel& channel, Loader& loader);

}  // namespace vexo
