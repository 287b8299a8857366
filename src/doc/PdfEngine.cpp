/*
 * Loads the PDF engine library at run time, looks up its required entry points by name, then its
 * optional form-filling ones, and initialises the library only when every required one was found.
 * A missing required entry point clears all function slots and leaves the engine unavailable with
 * a message. A missing form entry point clears only the five form slots and logs once.
 * processEngine builds the single engine of the process on its first call.
 */
#include "doc/PdfEngine.h"

#include "util/Log.h"
#include "util/Paths.h"
#include "util/System.h"

namespace vexo {
namespace {

// Once `missing` holds a name, later calls return false without looking anything up, so a chain of
// calls records only the first missing name.
template <typename Fn>
bool lookUp(void* library, const char* name, Fn& slot, std::string& missing) {
  if (!missing.empty()) return false;
  slot = reinterpret_cast<Fn>(findLibrarySymbol(library, name));
  if (!slot) missing = name;
  return slot != nullptr;
}

}  // namespace

PdfEngine::PdfEngine(const std::string& libraryFile) {
  LibraryHandle library = loadLibraryBeside(libraryFile);
  if (!library) {
    message_ = "PDF engine missing: " + libraryFile;
    return;
  }
  // When a required entry point is missing, the library is never initialised and available_ stays
  // false; lookUpEntryPoints has already set message_.
  if (!lookUpEntryPoints(library)) return;
  lookUpFormEntryPoints(library);
  pdfium::LibraryConfig config;
  // With version 2, the engine does not read the fields after v8EmbedderSlot (platform,
  // rendererType); the fields it does read keep their null or zero defaults.
  config.version = 2;
  api_.initLibraryWithConfig(&config);
  available_ = true;
}

bool PdfEngine::lookUpEntryPoints(void* library) {
  std::string missing;
  pdfium::Functions& f = api_;
  lookUp(library, "FPDF_InitLibraryWithConfig", f.initLibraryWithConfig, missing);
  lookUp(library, "FPDF_LoadCustomDocument", f.loadCustomDocument, missing);
  lookUp(library, "FPDF_GetLastError", f.getLastError, missing);
  lookUp(library, "FPDF_CloseDocument", f.closeDocument, missing);
  lookUp(library, "FPDF_GetPageCount", f.getPageCount, missing);
  lookUp(library, "FPDF_GetPageSizeByIndexF", f.getPageSizeByIndexF, missing);
  lookUp(library, "FPDF_LoadPage", f.loadPage, missing);
  lookUp(library, "FPDF_ClosePage", f.closePage, missing);
  lookUp(library, "FPDFBitmap_CreateEx", f.bitmapCreateEx, missing);
  lookUp(library, "FPDFBitmap_Destroy", f.bitmapDestroy, missing);
  lookUp(library, "FPDFBitmap_FillRect", f.bitmapFillRect, missing);
  lookUp(library, "FPDF_RenderPageBitmap", f.renderPageBitmap, missing);
  lookUp(library, "FPDF_RenderPageBitmap_Start", f.renderPageBitmapStart, missing);
  lookUp(library, "FPDF_RenderPage_Continue", f.renderPageContinue, missing);
  lookUp(library, "FPDF_RenderPage_Close", f.renderPageClose, missing);
  if (missing.empty()) return true;
  // Resetting every slot means a partly found set can never be called.
  api_ = pdfium::Functions();
  message_ = "PDF engine incomplete (" + missing + ")";
  return false;
}

void PdfEngine::lookUpFormEntryPoints(void* library) {
  std::string missing;
  pdfium::Functions& f = api_;
  lookUp(library, "FPDFDOC_InitFormFillEnvironment", f.initFormFillEnvironment, missing);
  lookUp(library, "FPDFDOC_ExitFormFillEnvironment", f.exitFormFillEnvironment, missing);
  lookUp(library, "FORM_OnAfterLoadPage", f.onAfterLoadPage, missing);
  lookUp(library, "FORM_OnBeforeClosePage", f.onBeforeClosePage, missing);
  lookUp(library, "FPDF_FFLDraw", f.formDraw, missing);
  if (missing.empty()) return;
  // All five are cleared because forms() tests only formDraw. If FORM_OnAfterLoadPage is missing,
  // for example, FPDF_FFLDraw is never looked up, yet the two entry points found before it are
  // still nulled here.
  f.initFormFillEnvironment = nullptr;
  f.exitFormFillEnvironment = nullptr;
  f.onAfterLoadPage = nullptr;
  f.onBeforeClosePage = nullptr;
  f.formDraw = nullptr;
  formsMessage_ = "PDF engine without form filling (" + missing + "): form fields are not drawn";
  hostLog(("Vexo PDF: " + formsMessage_).c_str());
}

PdfEngine& PdfEngine::processEngine() {
  // Created once, thread-safely, and never destroyed: the engine outlives every document
  // and must not be torn down by static destruction while the loader thread still runs.
  static PdfEngine* engine = new PdfEngine(joinPath(moduleFolder(), kPdfEngineFileName));
  return *engine;
}

}  // namespace vexo
