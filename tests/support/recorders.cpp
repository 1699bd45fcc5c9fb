/*
 * Collects message boxes, output writes and receive callbacks so that tests can inspect and wait
 * for them. Each recorder keeps its records in a State behind a shared_ptr, and the handlers it
 * hands out hold a copy of that pointer, so a late call still has somewhere to write. Records are
 * added under the State's mutex and then announced through its condition variable, on which the
 * Wait methods sleep. Query methods return copies taken under the same lock.
 */
#include "support/recorders.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tessaran_test {

struct RecordingMessageBox::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<BoxRecord> boxes;
  bool hold = false;
};

RecordingMessageBox::RecordingMessageBox() : state_(std::make_shared<State>()) {
  previous_ = Tessaran::SetMessageBoxHandler([state = state_](const std::string& text,
                                                              const std::string& caption,
                                                              Tessaran::MessageBoxIcon icon) {
    std::unique_lock lock(state->mutex);
    // The box is remembered by index, not by reference: the wait below gives up the mutex, and
    // another box pushed meanwhile may move the vector's storage.
    const std::size_t index = state->boxes.size();
    state->boxes.push_back({text, caption, icon, std::this_thread::get_id(), Clock::now(), {}});
    state->changed.notify_all();
    // Without a hold this returns at once. During a hold the calling thread stays here, as it
    // would behind an open box, while other threads can still take the mutex and read or add
    // records.
    state->changed.wait(lock, [&] { return !state->hold; });
    state->boxes[index].closed = Clock::now();
  });
}

RecordingMessageBox::~RecordingMessageBox() {
  // Handlers still held must be let go first, or their threads would wait with nobody left to
  // release them.
  Release();
  Tessaran::SetMessageBoxHandler(std::move(previous_));
}

std::vector<BoxRecord> RecordingMessageBox::Boxes() const {
  std::lock_guard lock(state_->mutex);
  return state_->boxes;
}

std::size_t RecordingMessageBox::Count() const {
  std::lock_guard lock(state_->mutex);
  return state_->boxes.size();
}

bool RecordingMessageBox::WaitForBoxes(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // A box counts from the moment it opens, so this also succeeds while boxes are held.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->boxes.size() >= n; });
}

void RecordingMessageBox::Hold() {
  std::lock_guard lock(state_->mutex);
  state_->hold = true;
}

void RecordingMessageBox::Release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->hold = false;
  }
  state_->changed.notify_all();
}

struct RecordingOutput::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> console;
  std::vector<std::string> debug;
  // Counts the writers currently in Record. It is atomic and changed outside the mutex, because
  // taking the lock first would line the writers up and hide an overlap.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  void Record(std::vector<std::string> State::*list, const std::string& text) {
    // fetch_add returns the count before the addition: a lone writer gets 0, a second one arriving
    // before the first has left gets 1 and sets the flag, which stays set.
    if (inside.fetch_add(1) != 0) overlapped.store(true);
    // Give a second writer the chance to show itself.
    std::this_thread::yield();
    {
      std::lock_guard lock(mutex);
      (this->*list).push_back(text);
    }
    inside.fetch_sub(1);
    changed.notify_all();
  }
};

RecordingOutput::RecordingOutput() : state_(std::make_shared<State>()) {
  previousConsole_ = Tessaran::SetConsoleWriter(
      [state = state_](const std::string& text) { state->Record(&State::console, text); });
  previousDebug_ = Tessaran::SetDebugWriter(
      [state = state_](const std::string& text) { state->Record(&State::debug, text); });
}

RecordingOutput::~RecordingOutput() {
  Tessaran::SetConsoleWriter(std::move(previousConsole_));
  Tessaran::SetDebugWriter(std::move(previousDebug_));
}

std::vector<std::string> RecordingOutput::Console() const {
  std::lock_guard lock(state_->mutex);
  return state_->console;
}

std::vector<std::string> RecordingOutput::Debug() const {
  std::lock_guard lock(state_->mutex);
  return state_->debug;
}

bool RecordingOutput::WaitForConsole(const std::string& text,
                                     std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] {
    // Searches from the first entry, so a write made before the call counts too.
    for (const auto& w : state_->console) {
      if (w == text) return true;
    }
    return false;
  });
}

bool RecordingOutput::WaitForDebug(const std::string& part,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] {
    for (const auto& w : state_->debug) {
      if (w.find(part) != std::string::npos) return true;
    }
    return false;
  });
}

bool RecordingOutput::Overlapped() const {
  return state_->overlapped.load();
}

struct CallbackRecorder::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<CallbackRecord> calls;
};

CallbackRecorder::CallbackRecorder() : state_(std::make_shared<State>()) {}

Tessaran::ClsAbstractCom::MyThreadCallback CallbackRecorder::Callback() const {
  // The callback captures the state and not the recorder, which is why it may outlive it.
  return [state = state_](Tessaran::ClsData::ErrorCode code, const std::string& text) {
    {
      std::lock_guard lock(state->mutex);
      state->calls.push_back({code, text, std::this_thread::get_id(), Clock::now()});
    }
    state->changed.notify_all();
  };
}

std::vector<CallbackRecord> CallbackRecorder::Calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::size_t CallbackRecorder::Count() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls.size();
}

bool CallbackRecorder::WaitFor(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->calls.size() >= n; });
}

bool CallbackRecorder::RunLoopUntil(std::size_t n, std::chrono::milliseconds timeout) const {
  // Count locks only for each check, so callbacks run by the loop can take the mutex in between.
  return Tessaran::MessageLoop::RunUntil([&] { return Count() >= n; }, timeout);
}

}  // namespace tessaran_test
