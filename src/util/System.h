#pragma once
// Threads, memory and the library's own module.
#include <cstdint>
#include <string>

namespace vexo {

// Names the calling thread for debuggers, profilers and crash reports of the host: the loader
// is "vexo-loader", decode workers "vexo-decode-N". Linux keeps the first 15 bytes; Windows
// 10 1607 and later take the whole name (older Windows has no thread names: nothing happens).
void setThreadName(const char* name);
void lowerThreadPriority();            // calling thread below normal priority
void restoreThreadPriority();          // calling thread back to normal priority
uint64_t totalPhysicalMemory();        // bytes; 0 when unknown
// Keeps the plugin library loaded until the process ends. Only the first call acts.
void pinModule();

// Run-time loaded library (the PDF engine). Opened with its own folder searched first for
// its dependencies. Null handle on failure.
using LibraryHandle = void*;
LibraryHandle loadLibraryBeside(const std::string& path);
void* findLibrarySymbol(LibraryHandle library, const char* name);
// A function of the libraries the process has loaded already (POSIX: any of them; Windows:
// the system GL library, opengl32.dll); null when none has it.
void* findLoadedSymbol(const char* name);

}  // namespace vexo
