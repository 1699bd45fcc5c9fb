#pragma once

// Memory reused from one command to the next, for what a host thread allocates per command.
// Asio recycles handler memory per engine thread, but a host thread has no such cache, so each
// SetLevelAsync would allocate its prepared command, the strand's operation for its post and,
// when the strand was idle, the strand's own turn on the engine. A controller keeps a block for
// its prepared command and its session two for the post; whatever comes while a block is taken
// (several commands of one controller in flight) gets memory of its own, as before.
//
// Blocks are taken and given back from any thread, so each has an atomic flag; a block is given
// back after what it held was destroyed, so the acquire on taking orders the next use after it.
// The allocators share ownership of the blocks: what outlives its controller or session (an
// engine torn down with posts pending) still gives its memory back to live memory.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <tuple>

namespace Tessaran::controller_internal {

template <std::size_t Size>
class MemoryBlock {
 public:
  void* Take(std::size_t size) noexcept {
    if (size > Size || taken_.exchange(true, std::memory_order_acquire)) return nullptr;
    return bytes_.data();
  }
  bool Give(void* p) noexcept {
    if (p != bytes_.data()) return false;
    taken_.store(false, std::memory_order_release);
    return true;
  }

 private:
  alignas(std::max_align_t) std::array<std::byte, Size> bytes_{};
  std::atomic<bool> taken_{false};
};

template <std::size_t... Sizes>
class MemoryBlocks {
 public:
  // A free block of at least `size` bytes, or null.
  void* Take(std::size_t size) noexcept {
    void* p = nullptr;
    std::apply([&](auto&... block) { (void)((p = block.Take(size)) || ...); }, blocks_);
    return p;
  }
  // False when `p` is none of these blocks.
  bool Give(void* p) noexcept {
    return std::apply([&](auto&... block) { return (block.Give(p) || ...); }, blocks_);
  }

 private:
  std::tuple<MemoryBlock<Sizes>...> blocks_;
};

// Sizes on x86-64 with libstdc++: a posted command's operation takes 184 bytes and the strand's
// turn 80; a prepared command with its shared pointer's control block 256. Larger ones take
// memory of their own.
using PostMemory = MemoryBlocks<192, 96>;
using CommandMemory = MemoryBlocks<256>;

template <class T, class Blocks>
class BlockAllocator {
 public:
  using value_type = T;

  explicit BlockAllocator(std::shared_ptr<Blocks> blocks) noexcept : blocks_(std::move(blocks)) {}
  template <class U>
  // NOLINTNEXTLINE(google-explicit-constructor): allocators rebind implicitly
  BlockAllocator(const BlockAllocator<U, Blocks>& other) noexcept : blocks_(other.blocks_) {}

  T* allocate(std::size_t n) {
    if constexpr (alignof(T) <= alignof(std::max_align_t)) {
      if (void* p = blocks_->Take(n * sizeof(T))) return static_cast<T*>(p);
    }
    return std::allocator<T>().allocate(n);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (!blocks_->Give(p)) std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  bool operator==(const BlockAllocator<U, Blocks>& other) const noexcept {
    return blocks_ == other.blocks_;
  }

 private:
  template <class U, class B>
  friend class BlockAllocator;
  std::shared_ptr<Blocks> blocks_;
};

}  // namespace Tessaran::controller_internal
