#include "support/alloc_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// Counting at the malloc level sees every allocation of the process: operator new, Asio's
// aligned handler memory, the C library's own. The executable's definitions take the place of
// the C library's for every shared object too. Relaxed is enough: the counts are read after
// the measured calls, or after the threads that allocated have been joined.

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::int64_t> live{0};

void* Counted(void* p) {
  if (p != nullptr) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  return p;
}

void Released(void* p) {
  if (p != nullptr) {
    live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
}

}  // namespace

namespace tessaran_bench {

std::uint64_t AllocationCount() {
  return allocations.load(std::memory_order_relaxed);
}

std::int64_t LiveHeapBytes() {
  return live.load(std::memory_order_relaxed);
}

}  // namespace tessaran_bench

extern "C" {

void* malloc(std::size_t size) noexcept {
  return Counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  return Counted(__libc_calloc(count, size));
}

void* realloc(void* p, std::size_t size) noexcept {
  Released(p);
  void* moved = __libc_realloc(p, size);
  if (moved == nullptr && size != 0 && p != nullptr) {
    // The old block is still there.
    live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return nullptr;
  }
  return Counted(moved);
}

void free(void* p) noexcept {
  Released(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = Counted(__libc_memalign(alignment, size));
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
