#pragma once

// An observer that keeps every event of a Controller, for tests that check what it reported.

#include <tessaran/tessaran.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tessaran_test {

struct SeenEvent {
  Tessaran::ControllerEventKind kind;
  std::string text;
  std::error_code error;
  int write;
  Tessaran::DiscardReason discard;
  std::chrono::milliseconds delay;
  std::string controller;
  int id;
};

class EventLog final : public Tessaran::ControllerObserver {
 public:
  void OnEvent(const Tessaran::ControllerEvent& event) override;

  std::vector<SeenEvent> Events() const;
  std::size_t Count(Tessaran::ControllerEventKind kind) const;
  std::size_t Discards(Tessaran::DiscardReason reason) const;
  // Waits until `kind` has been seen `n` times in all.
  bool WaitFor(Tessaran::ControllerEventKind kind, std::size_t n,
               std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SeenEvent> events_;
};

}  // namespace tessaran_test
