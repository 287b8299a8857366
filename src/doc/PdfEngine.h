#pragma once
// The PDF engine: the PDFium library file, loaded at run time and never unloaded.
//
// The product uses one engine per process, the file "Vexo-pdfium.bin" in the plugin's own
// folder, loaded on first use (PdfEngine::processEngine, behind pdfEngineAvailable). Tests
// construct engines from other library files. Only the loader thread uses an engine after
// construction; construction of the process engine is a thread-safe one-time initialisation
// and a failed load is not retried.
#include <string>

#include "doc/PdfiumApi.h"

namespace vexo {

constexpr const char* kPdfEngineFileName = "Vexo-pdfium.bin";

class PdfEngine {
 public:
  // Loads the library file (its own folder searched first for its dependencies), looks up
  // the fifteen entry points and, when all are there, initialises the library. The five of
  // form filling are optional: without any one of them the engine draws pages without their
  // form fields, says so once in the host's log and is still available.
  explicit PdfEngine(const std::string& libraryFile);
  PdfEngine(const PdfEngine&) = delete;
  PdfEngine& operator=(const PdfEngine&) = delete;
  ~PdfEngine() = default;  // the library stays loaded: pages it drew may still be in use

  bool available() const { return available_; }
  // Why the engine is unavailable; empty when available.
  const std::string& message() const { return message_; }
  // Why form fields are not drawn; empty when the engine fills forms (or is unavailable).
  const std::string& formsMessage() const { return formsMessage_; }
  const pdfium::Functions& api() const { return api_; }

  // The engine of the process: kPdfEngineFileName beside the plugin library.
  static PdfEngine& processEngine();

 private:
  bool lookUpEntryPoints(void* library);
  void lookUpFormEntryPoints(void* library);

  pdfium::Functions api_;
  bool available_ = false;
  std::string message_;
  std::string formsMessage_;
};

}  // namespace vexo
