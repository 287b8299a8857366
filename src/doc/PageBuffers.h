#pragma once
// Pixel buffers of page images, handed back once their pixels are on the GPU and taken again
// by the next PDF page render. A fresh zeroed buffer of a few megabytes costs the loader
// thread page faults and zeroing (about 11 ms for 3.5 MB here, against 0.1 ms reused), and a
// PDF render overwrites every byte anyway.
//
// Threads: recyclePageBuffer is called by drawing threads (the texture caches of every
// instance), takePageBuffer by the loader thread. One process-wide mutex guards the kept
// buffers. Memory stays bounded: at most kKeptPageBuffers buffers of kKeptPageBufferBytes in
// total; nothing is kept until the first takePageBuffer (a process that never renders PDF
// pages keeps no buffers).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo {

constexpr std::size_t kKeptPageBuffers = 4;
constexpr std::size_t kKeptPageBufferBytes = std::size_t(64) << 20;  // 64 MiB
constexpr std::size_t kMinKeptPageBuffer = std::size_t(256) << 10;   // smaller ones are cheap

// Keeps `pixels` (moved from, left empty) for a later take, or frees it when it is too small,
// nobody takes buffers, or the kept ones would exceed the bounds.
void recyclePageBuffer(std::vector<uint8_t>&& pixels);

// `bytes` bytes, contents undefined: a kept buffer of at least that size and at most twice
// it when one waits, else a new one. Throws std::bad_alloc like any allocation.
std::vector<uint8_t> takePageBuffer(std::size_t bytes);

// Frees every kept buffer (tests; a process may also call it when memory runs short).
void dropPageBuffers();
std::size_t keptPageBufferCount();

}  // namespace vexo
