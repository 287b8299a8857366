// The process-wide loader. Kept apart from Loader.cpp so that code using only its own
// Loader objects (tests with test documents) does not link the document factories.
#include "loader/Loader.h"

#include <mutex>

namespace vexo {
namespace {

// Tests of whole players replace how the process-wide loader opens documents (to hold a render
// at a chosen moment); guarded because the loader thread reads it at every open.
std::mutex gOpenerMutex;
DocOpener gTestOpener;  // guarded by gOpenerMutex; empty: the library's opener

DocPtr openForProcess(const OpenRequest& request, DocStatus& status, std::string& detail) {
  DocOpener opener;
  {
    std::lock_guard<std::mutex> lock(gOpenerMutex);
    opener = gTestOpener;
  }
  return opener ? opener(request, status, detail) : openDocumentDefault(request, status, detail);
}

}  // namespace

Loader& Loader::instance() {
  // Never destroyed: the detached thread may run until the process ends.
  static Loader* const loader = [] {
    Loader::Options options;
    options.opener = openForProcess;
    return new Loader(std::move(options));
  }();
  return *loader;
}

void setProcessOpenerForTesting(DocOpener opener) {
  std::lock_guard<std::mutex> lock(gOpenerMutex);
  gTestOpener = std::move(opener);
}

void registerChannel(std::shared_ptr<Channel> channel) {
  Loader::instance().registerChannel(std::move(channel));
}

void wakeLoader() { Loader::instance().wakeLoader(); }

void retireChannel(Channel& channel) { retireChannel(channel, Loader::instance()); }

}  // namespace vexo
