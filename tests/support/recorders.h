#pragma once

// Recorders that stand in for the user and the screen: message boxes, console and debug output,
// and receive callbacks. Each installs itself for its lifetime and restores what was there.

#include <tessaran/tessaran.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tessaran_test {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since `start`.
inline std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

struct BoxRecord {
  std::string text;
  std::string caption;
  Tessaran::MessageBoxIcon icon;
  std::thread::id thread;
  Clock::time_point opened;
  Clock::time_point closed;  // meaningful once the box has been closed
};

class RecordingMessageBox {
 public:
  RecordingMessageBox();
  ~RecordingMessageBox();
  RecordingMessageBox(const RecordingMessageBox&) = delete;
  RecordingMessageBox& operator=(const RecordingMessageBox&) = delete;

  std::vector<BoxRecord> Boxes() const;
  std::size_t Count() const;
  bool WaitForBoxes(std::size_t n, std::chrono::milliseconds timeout) const;

  // Boxes stay open (their thread waits) from Hold() until Release().
  void Hold();
  void Release();

  struct State;

 private:
  std::shared_ptr<State> state_;
  Tessaran::MessageBoxHandler previous_;
};

// Console and debug output, each write as one entry.
class RecordingOutput {
 public:
  RecordingOutput();
  ~RecordingOutput();
  RecordingOutput(const RecordingOutput&) = delete;
  RecordingOutput& operator=(const RecordingOutput&) = delete;

  std::vector<std::string> Console() const;
  std::vector<std::string> Debug() const;
  // A write equal to `text` has reached the console.
  bool WaitForConsole(const std::string& text, std::chrono::milliseconds timeout) const;
  // A debug write containing `part` has come.
  bool WaitForDebug(const std::string& part, std::chrono::milliseconds timeout) const;
  // Two writes reached a writer at the same time.
  bool Overlapped() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  Tessaran::OutputWriter previousConsole_;
  Tessaran::OutputWriter previousDebug_;
};

struct CallbackRecord {
  Tessaran::ClsData::ErrorCode code;
  std::string text;
  std::thread::id thread;
  Clock::time_point at;
};

// Hands out callbacks that record each call; they stay valid after the recorder is gone.
class CallbackRecorder {
 public:
  CallbackRecorder();
  Tessaran::ClsAbstractCom::MyThreadCallback Callback() const;

  std::vector<CallbackRecord> Calls() const;
  std::size_t Count() const;
  // Waits without running this thread's loop.
  bool WaitFor(std::size_t n, std::chrono::milliseconds timeout) const;
  // Runs this thread's loop (so its timers tick) until n calls have come.
  bool RunLoopUntil(std::size_t n, std::chrono::milliseconds timeout) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessaran_test
