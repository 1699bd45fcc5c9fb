#pragma once

#include <cstdint>

namespace tessaran_bench {

// Heap allocations made so far by every thread of the process, counted at the malloc level
// (malloc, calloc, realloc, memalign, aligned_alloc, posix_memalign).
std::uint64_t AllocationCount();

// Bytes of heap blocks in use now, as malloc_usable_size counts them.
std::int64_t LiveHeapBytes();

}  // namespace tessaran_bench
