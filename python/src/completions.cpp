#include "completions.h"

#include <exception>
#include <utility>

namespace py = pybind11;

namespace Tessaran::Python {

Completions& Completions::Instance() {
  static Completions instance;
  return instance;
}

Completions::~Completions() {
  // Only reached when the interpreter never ran its atexit hooks; the thread then holds no
  // GIL and waits on the condition variable, or was never started.
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_->notify_all();
  if (thread_ && thread_->joinable()) thread_->join();
}

void Completions::Post(std::function<void()> task, const char* what) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;  // the interpreter is going away; so are the futures
  if (!thread_) thread_ = std::make_unique<std::thread>([this] { Run(); });
  tasks_.push_back({std::move(task), what});
  // Under the lock: once the process exit has stopped the queue, no notify is still under way
  // while the condition variable is destroyed.
  wake_->notify_one();
}

void Completions::Drop(PyObject* object) {
  if (object == nullptr) return;
  if (Py_IsInitialized() && PyGILState_Check()) {
    Py_DECREF(object);
    return;
  }
  Post([object] { Py_DECREF(object); });
}

void Completions::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_->notify_all();
  py::gil_scoped_release unlocked;  // the thread may be waiting for the GIL
  if (thread_ && thread_->joinable()) thread_->join();
}

void Completions::BeforeFork() {
  mutex_.lock();  // NOLINT: held across the fork, released by AfterFork or AfterForkInChild
}

void Completions::AfterFork() {
  mutex_.unlock();
}

void Completions::AfterForkInChild() {
  std::deque<Task> parents;
  parents.swap(tasks_);
  // The parent's thread does not exist here; its handle can be neither joined nor dropped.
  static_cast<void>(thread_.release());
  static_cast<void>(wake_.release());  // the parent's thread waits on it, for ever
  wake_ = std::make_unique<std::condition_variable>();
  mutex_.unlock();
  // `parents` goes here, with the GIL held: its futures belong to the parent's loops.
}

void Completions::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_->wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    std::deque<Task> batch;
    batch.swap(tasks_);
    const bool last = stopping_;
    lock.unlock();
    if (!batch.empty()) RunBatch(batch);
    if (last) return;
    lock.lock();
  }
}

void Completions::RunBatch(std::deque<Task>& batch) {
  py::gil_scoped_acquire gil;
  for (auto& task : batch) {
    try {
      task.run();
    } catch (py::error_already_set& e) {
      e.discard_as_unraisable(task.what);
    } catch (const std::exception& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
      PyErr_WriteUnraisable(nullptr);
    }
    task.run = nullptr;  // its captures go while the GIL is held
  }
}

}  // namespace Tessaran::Python
