#pragma once
// What Playback sends back to its owner, the Player. The Player implements this; every
// call arrives on the thread that called into Playback, with paramLock already held.
#include <cstdint>
#include <string>
#include <vector>

namespace vexo {

class PlaybackHost {
 public:
  virtual ~PlaybackHost() = default;

  // The current "Slide" entry of paramValues.
  virtual float slideValue() const = 0;
  // Store `value` as the "Slide" entry of paramValues and raise the kit's value-changed
  // event for it. Must not set slideSeekPending: reporting the position never seeks.
  virtual void storeSlideValue(float value) = 0;
  // Give "Slide" this display name through the kit, with host notification. Called only
  // when the name changed.
  virtual void setSlideDisplayName(const std::string& name) = 0;
  // A new page list of generation docGen was taken over. keep: a folder rescan whose
  // unchanged pictures keep their textures, matched by page key (name, file size and
  // modification time), and carry them into docGen; otherwise release all page textures.
  virtual void pageListChanged(bool keep, const std::vector<std::string>& oldKeys,
                               const std::vector<std::string>& newKeys, int32_t docGen) = 0;
  // Wake the loader thread after an open request: the Player calls the loader's
  // wakeLoader(). Called with the Channel's mutex held, which the lock order allows.
  // (Passed through here so that playback does not link the process-wide loader and its
  // document factories.)
  virtual void wakeLoader() = 0;
  // The picture at `page` cannot be shown (its render failed and it has no pixels): its
  // slide shows a card, and auto play moves on from it sooner.
  virtual bool pageFailed(int32_t page) const { return false; }
};

}  // namespace vexo
