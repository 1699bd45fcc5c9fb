#pragma once

// Handler memory for the posts a host thread makes to a session's strand. Asio recycles handler
// memory per engine thread, but a host thread has no such cache, so each of its posts would
// allocate twice: the strand's operation and, when the strand was idle, the strand's own turn
// on the engine. A session's posts reuse two blocks instead; a post made while they are taken
// (several commands of one controller in flight) gets memory of its own, as before.
//
// Blocks are taken and given back from any thread, so each has an atomic flag; giving back
// happens after Asio has destroyed the operation, so the acquire on taking orders the next use
// after it. The allocators share ownership of the blocks: an operation that outlives its
// session (an engine torn down with posts pending) still gives its memory back to live memory.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace Tessaran::controller_internal {

class HandlerSlots {
 public:
  // A free block of at least `size` bytes, or null.
  void* Take(std::size_t size) noexcept {
    if (void* p = operation_.Take(size)) return p;
    return turn_.Take(size);
  }

  // False when `p` is neither block.
  bool Give(void* p) noexcept { return operation_.Give(p) || turn_.Give(p); }

 private:
  template <std::size_t Size>
  class Block {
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

  // Sized for a posted command's operation (184 bytes on x86-64 with libstdc++) and the
  // strand's turn (80); larger ones take memory of their own.
  Block<192> operation_;
  Block<96> turn_;
};

template <class T>
class SlotAllocator {
 public:
  using value_type = T;

  explicit SlotAllocator(std::shared_ptr<HandlerSlots> slots) noexcept : slots_(std::move(slots)) {}
  template <class U>
  // NOLINTNEXTLINE(google-explicit-constructor): allocators rebind implicitly
  SlotAllocator(const SlotAllocator<U>& other) noexcept : slots_(other.slots_) {}

  T* allocate(std::size_t n) {
    if constexpr (alignof(T) <= alignof(std::max_align_t)) {
      if (void* p = slots_->Take(n * sizeof(T))) return static_cast<T*>(p);
    }
    return std::allocator<T>().allocate(n);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (!slots_->Give(p)) std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  bool operator==(const SlotAllocator<U>& other) const noexcept {
    return slots_ == other.slots_;
  }

 private:
  template <class U>
  friend class SlotAllocator;
  std::shared_ptr<HandlerSlots> slots_;
};

}  // namespace Tessaran::controller_internal
