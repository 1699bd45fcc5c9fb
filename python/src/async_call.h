#pragma once

// The asyncio form of a Controller call, on the C++ completion-callback form: the call returns
// an asyncio future of the running loop at once; the engine's callback queues its result for
// the completion thread, which settles the future through loop.call_soon_threadsafe. Neither the
// loop nor an engine thread ever waits for the other.

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <utility>

#include <tessaran/tessaran.h>

#include "completions.h"

namespace Tessaran::Python {

// One future waiting for its result, and the loop it belongs to.
class PendingFuture {
 public:
  // The running loop's new future; RuntimeError when no loop runs in this thread.
  PendingFuture();
  pybind11::object future() const { return future_.get(); }
  // Sets the future's result to what `make` returns, or its exception to what `make` raises;
  // a future already cancelled or a loop already closed is left alone. Needs the GIL.
  void Settle(const std::function<pybind11::object()>& make) const;

 private:
  SharedRef loop_;
  SharedRef future_;
};

// `start` hands the C++ call its completion callback; `convert` turns the C++ result into the
// future's result with the GIL held, and may raise.
template <class T, class Start, class Convert>
pybind11::object StartAsync(Start start, Convert convert) {
  auto pending = std::make_shared<PendingFuture>();
  pybind11::object future = pending->future();
  start(Completion<T>([pending, convert](T result) {
    Completions::Instance().Post([pending, convert, result = std::move(result)]() mutable {
      pending->Settle([&] { return convert(std::move(result)); });
    });
  }));
  return future;
}

}  // namespace Tessaran::Python
