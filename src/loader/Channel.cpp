/*
 * Creates a player's channel and takes it out of service. Retiring first clears the callback under
 * its lock, then marks the channel dead, then wakes the loader.
 */
#include "loader/Channel.h"

#include "loader/Loader.h"
#include "util/Clock.h"

namespace vexo {

std::shared_ptr<Channel> makeChannel(int32_t mode, void* callbackUser, ReadyCallback readyCallback) {
  auto channel = std::make_shared<Channel>();
  channel->mode = mode;
  channel->lastFrameTime.store(monotonicSeconds());
  channel->callbackUser = callbackUser;
  channel->readyCallback = readyCallback;
  return channel;
}

void retireChannel(Channel& channel, Loader& loader) {
  {
    std::lock_guard<std::mutex> lock(channel.callbackMutex);
    channel.readyCallback = nullptr;
    channel.callbackUser = nullptr;
  }
  channel.alive.store(false);
  loader.wakeLoader();
}

}  // namespace vexo
