#pragma once

// The one thread that brings results from the controller engine back into Python.
//
// Engine threads must not block, and taking the GIL can block for as long as Python code runs
// elsewhere; worse, a Python thread that holds the GIL while it waits for the engine (a
// Controller dropped with commands in flight) would deadlock against an engine thread waiting
// for the GIL. So engine callbacks only queue a task here, under a small lock of ours that is
// never held while Python runs; this thread takes the GIL and runs the tasks in order (resolving
// asyncio futures through loop.call_soon_threadsafe, calling observers). It starts on first use
// and ends at interpreter exit (atexit), after which tasks are dropped.

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Tessaran::Python {

class Completions {
 public:
  static Completions& Instance();
  ~Completions();

  // Runs `task` on the completion thread with the GIL held. Callable from any thread, with or
  // without the GIL. A Python exception from the task is reported as unraisable, with `what`
  // (a string literal) as the object it was ignored in.
  void Post(std::function<void()> task, const char* what = "tessaran completion");
  // Drops a reference: at once when the caller holds the GIL, else on the completion thread.
  void Drop(PyObject* object);
  // Ends the thread after the tasks already queued; called with the GIL held, at exit.
  void Shutdown();
  // os.fork(): the queue is held across the fork, so that no engine thread holds it then; the
  // child starts with an empty queue and a thread of its own on first use.
  void BeforeFork();
  void AfterFork();
  void AfterForkInChild();

 private:
  Completions() = default;
  void Run();
  struct Task {
    std::function<void()> run;
    const char* what;
  };
  void RunBatch(std::deque<Task>& batch);

  std::mutex mutex_;
  // A pointer, so that a child after fork can leave the parent's (with its waiter) behind.
  std::unique_ptr<std::condition_variable> wake_ = std::make_unique<std::condition_variable>();
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::unique_ptr<std::thread> thread_;
};

// A reference to a Python object that may be released on any thread (an engine callback that
// owns it can be destroyed there). Read it only with the GIL held.
class SharedRef {
 public:
  explicit SharedRef(pybind11::object object) : object_(object.release().ptr()) {}
  ~SharedRef() { Completions::Instance().Drop(object_); }
  SharedRef(const SharedRef&) = delete;
  SharedRef& operator=(const SharedRef&) = delete;

  pybind11::object get() const { return pybind11::reinterpret_borrow<pybind11::object>(object_); }

 private:
  PyObject* object_;
};

}  // namespace Tessaran::Python
