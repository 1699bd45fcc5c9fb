#pragma once

// What every function of the C interface shares: the guard that turns a C++ failure into a
// status, the thread's last message, sized-struct checks, and outcomes in C form.
//
// An outcome's texts live in an OutcomeTexts that the outcome's texts_ points at. One the caller
// filled owns it on the heap (released by tessaran_outcome_clear); one passed to a callback
// points at a library-owned one on the engine thread's stack, which clear refuses.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "tessaran/c/tessaran.h"
#include "tessaran/controller/controller.h"
#include "tessaran/controller/outcome.h"

namespace Tessaran::c_internal {

// Sets the calling thread's last message and returns `status`.
tessaran_status Fail(tessaran_status status, const std::string& detail = {});
// Starts a call of the interface: nothing said yet about its failure.
void BeginCall() noexcept;
// `status` as it is; a failing one becomes the thread's last message unless the call gave one
// with more detail.
tessaran_status Report(tessaran_status status);

// Runs `body`, a function returning a status; nothing it throws leaves the interface.
template <class Body>
tessaran_status Guarded(Body&& body) noexcept {
  BeginCall();
  try {
    return Report(body());
  } catch (const std::bad_alloc&) {
    return Fail(TESSARAN_E_OUT_OF_MEMORY);
  } catch (const std::exception& e) {
    return Fail(TESSARAN_E_INTERNAL, e.what());
  } catch (...) {
    return Fail(TESSARAN_E_INTERNAL);
  }
}

// Whether a caller's struct of `size` bytes holds at least the first version's `minimum`.
inline bool SizeFits(uint32_t size, std::size_t minimum) {
  return size >= minimum;
}

// Copies `from` into `to`, no more bytes than either holds, keeping `to`'s size.
template <class Struct>
void CopySized(Struct& to, const Struct& from) {
  const uint32_t size = to.size;
  std::memcpy(&to, &from, std::min<std::size_t>({size, from.size, sizeof(Struct)}));
  to.size = size;
}

// The first version's sizes: a struct may grow, but never below these.
inline constexpr std::size_t kOutcomeSizeV1 = sizeof(tessaran_outcome);
inline constexpr std::size_t kOptionsSizeV1 = sizeof(tessaran_controller_options);
inline constexpr std::size_t kAddressSizeV1 = sizeof(tessaran_address);

inline constexpr std::size_t kTextKinds = TESSARAN_TEXT_UNENDED + 1;

struct OutcomeTexts {
  std::array<std::string, kTextKinds> texts;
  bool libraryOwned = false;
};

// A C handle of a new controller with `options`, on the shared engine; an observer of `fn` and
// `user` when `fn` is not NULL.
tessaran_status MakeController(ControllerOptions options, tessaran_observer fn, void* user,
                               tessaran_controller** controller);

// The status of a C++ outcome's error (TESSARAN_OK for none).
tessaran_status StatusOf(const std::error_code& error);

// A C outcome of `from`, its texts in `texts` (kept by the caller of this function).
tessaran_outcome ToC(const Outcome& from, OutcomeTexts& texts);
tessaran_outcome ToC(const Result<ChannelStatus>& from, OutcomeTexts& texts);
tessaran_outcome ToC(const Result<OverCurrent>& from, OutcomeTexts& texts);
// `kind` says which of the PFBR values the int is.
tessaran_outcome ToC(const Result<int>& from, OutcomeTexts& texts, int32_t kind);

// TESSARAN_OK for an outcome the library may fill (NULL included), checked before any work.
tessaran_status CheckOutcome(const tessaran_outcome* outcome);

// Puts `from` (texts in `texts`) into the caller's checked outcome, NULL meaning none wanted;
// the outcome takes the texts over and releases those it held. Returns from.status.
tessaran_status Deliver(tessaran_outcome* to, tessaran_outcome from, OutcomeTexts texts);

// Calls `done` with `from`, its texts owned by the library for the call's length.
void Complete(tessaran_completion done, void* user, tessaran_outcome from, OutcomeTexts& texts);

}  // namespace Tessaran::c_internal
