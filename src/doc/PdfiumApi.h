#pragma once
// The part of PDFium's published C interface that PdfDoc calls, declared here from its
// documented ABI: opaque handles, four plain records, the fifteen entry points every engine
// must have and the five of form filling, which an engine may lack. All are looked up by name
// at run time (the engine library is not linked).
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define VEXO_PDFIUM_CALL __stdcall
#else
#define VEXO_PDFIUM_CALL
#endif

namespace vexo::pdfium {

struct DocumentTag;
struct PageTag;
struct BitmapTag;
struct FormTag;
using Document = DocumentTag*;  // FPDF_DOCUMENT
using Page = PageTag*;          // FPDF_PAGE
using Bitmap = BitmapTag*;      // FPDF_BITMAP
using Form = FormTag*;          // FPDF_FORMHANDLE
using Bool = int;               // FPDF_BOOL

// FPDF_LIBRARY_CONFIG; fields after version are read according to version.
struct LibraryConfig {
  int version = 0;
  const char** userFontPaths = nullptr;
  void* isolate = nullptr;
  unsigned int v8EmbedderSlot = 0;
  void* platform = nullptr;    // version 3 and later
  int rendererType = 0;        // version 4 and later
};

// FPDF_FILEACCESS: the engine reads the file through getBlock; 1 means all bytes read.
struct FileAccess {
  unsigned long fileLength = 0;
  int(VEXO_PDFIUM_CALL* getBlock)(void* param, unsigned long position, unsigned char* buffer,
                                  unsigned long size) = nullptr;
  void* param = nullptr;
};

// IFSDK_PAUSE: asked during progressive rendering whether to return to the caller now.
struct Pause {
  int version = 1;
  Bool(VEXO_PDFIUM_CALL* needToPauseNow)(Pause* self) = nullptr;
  void* user = nullptr;
};

// FS_SIZEF
struct SizeF {
  float width = 0;
  float height = 0;
};

// FPDF_FORMFILLINFO: the callbacks through which the form-fill module talks to its embedder.
// Every one is optional to the engine, which checks each for null before calling it; a
// document that is only drawn implements none. Version 2 with XFA disabled is accepted by
// engines built with XFA (which refuse version 1) and by those without; the version-2
// callbacks are then read, so the record has all of their slots, null.
struct FormFillInfo {
  int version = 2;
  void* version1Callbacks[15] = {};  // Release ... FFI_DoGoToAction
  void* jsPlatform = nullptr;        // m_pJsPlatform: no JavaScript
  Bool xfaDisabled = 1;              // version 2 and later
  void* version2Callbacks[17] = {};  // FFI_DisplayCaret ... FFI_DoURIActionWithKeyboardModifier
};

constexpr unsigned long kErrorPassword = 4;  // FPDF_ERR_PASSWORD
constexpr int kBitmapBgra = 4;               // FPDFBitmap_BGRA
constexpr int kRenderAnnotations = 1;        // FPDF_ANNOT
constexpr int kRenderNoSmoothImage = 0x2000;  // FPDF_RENDER_NO_SMOOTHIMAGE
constexpr int kRenderToBeContinued = 1;      // FPDF_RENDER_TOBECONTINUED
constexpr int kRenderFailed = 3;             // FPDF_RENDER_FAILED

using InitLibraryWithConfigFn = void(VEXO_PDFIUM_CALL*)(const LibraryConfig*);
using LoadCustomDocumentFn = Document(VEXO_PDFIUM_CALL*)(FileAccess*, const char* password);
using GetLastErrorFn = unsigned long(VEXO_PDFIUM_CALL*)();
using CloseDocumentFn = void(VEXO_PDFIUM_CALL*)(Document);
using GetPageCountFn = int(VEXO_PDFIUM_CALL*)(Document);
using GetPageSizeByIndexFFn = Bool(VEXO_PDFIUM_CALL*)(Document, int index, SizeF* size);
using LoadPageFn = Page(VEXO_PDFIUM_CALL*)(Document, int index);
using ClosePageFn = void(VEXO_PDFIUM_CALL*)(Page);
using BitmapCreateExFn = Bitmap(VEXO_PDFIUM_CALL*)(int width, int height, int format,
                                                   void* firstScan, int stride);
using BitmapDestroyFn = void(VEXO_PDFIUM_CALL*)(Bitmap);
using BitmapFillRectFn = Bool(VEXO_PDFIUM_CALL*)(Bitmap, int left, int top, int width,
                                                 int height, uint32_t colour);
using RenderPageBitmapFn = void(VEXO_PDFIUM_CALL*)(Bitmap, Page, int startX, int startY,
                                                   int sizeX, int sizeY, int rotate, int flags);
using RenderPageBitmapStartFn = int(VEXO_PDFIUM_CALL*)(Bitmap, Page, int startX, int startY,
                                                       int sizeX, int sizeY, int rotate,
                                                       int flags, Pause* pause);
using RenderPageContinueFn = int(VEXO_PDFIUM_CALL*)(Page, Pause* pause);
using RenderPageCloseFn = void(VEXO_PDFIUM_CALL*)(Page);
using InitFormFillEnvironmentFn = Form(VEXO_PDFIUM_CALL*)(Document, FormFillInfo* info);
using ExitFormFillEnvironmentFn = void(VEXO_PDFIUM_CALL*)(Form);
using OnAfterLoadPageFn = void(VEXO_PDFIUM_CALL*)(Page, Form);
using OnBeforeClosePageFn = void(VEXO_PDFIUM_CALL*)(Page, Form);
using FormDrawFn = void(VEXO_PDFIUM_CALL*)(Form, Bitmap, Page, int startX, int startY, int sizeX,
                                           int sizeY, int rotate, int flags);

// The entry points, in the order they are looked up.
struct Functions {
  InitLibraryWithConfigFn initLibraryWithConfig = nullptr;
  LoadCustomDocumentFn loadCustomDocument = nullptr;
  GetLastErrorFn getLastError = nullptr;
  CloseDocumentFn closeDocument = nullptr;
  GetPageCountFn getPageCount = nullptr;
  GetPageSizeByIndexFFn getPageSizeByIndexF = nullptr;
  LoadPageFn loadPage = nullptr;
  ClosePageFn closePage = nullptr;
  BitmapCreateExFn bitmapCreateEx = nullptr;
  BitmapDestroyFn bitmapDestroy = nullptr;
  BitmapFillRectFn bitmapFillRect = nullptr;
  RenderPageBitmapFn renderPageBitmap = nullptr;
  RenderPageBitmapStartFn renderPageBitmapStart = nullptr;
  RenderPageContinueFn renderPageContinue = nullptr;
  RenderPageCloseFn renderPageClose = nullptr;
  // Form filling: all five or none (an engine without them draws pages without form fields).
  InitFormFillEnvironmentFn initFormFillEnvironment = nullptr;
  ExitFormFillEnvironmentFn exitFormFillEnvironment = nullptr;
  OnAfterLoadPageFn onAfterLoadPage = nullptr;
  OnBeforeClosePageFn onBeforeClosePage = nullptr;
  FormDrawFn formDraw = nullptr;

  bool forms() const { return formDraw != nullptr; }
};

}  // namespace vexo::pdfium
