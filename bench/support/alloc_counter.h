#pragma once

// Heap allocations made through operator new anywhere in the process, counted by the
// replacement operators in alloc_counter.cpp that every benchmark binary links.

#include <cstdint>

namespace tessaran_bench {

std::uint64_t AllocationCount();

}  // namespace tessaran_bench
