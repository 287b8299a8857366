// The process-wide loader. Kept apart from Loader.cpp so that code using only its own
// Loader objects (tests with test documents) does not link the document factories.
#include "loader/Loader.h"

namespace vexo {

Loader& Loader::instance() {
  // Never destroyed: the detached thread may run until the process ends.
  static Loader* const loader = [] {
    Loader::Options options;
    options.opener = openDocumentDefault;
    return new Loader(std::move(options));
  }();
  return *loader;
}

void registerChannel(std::shared_ptr<Channel> channel) {
  Loader::instance().registerChannel(std::move(channel));
}

void wakeLoader() { Loader::instance().wakeLoader(); }

void retireChannel(Channel& channel) { retireChannel(channel, Loader::instance()); }

}  // namespace vexo
