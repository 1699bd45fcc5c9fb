#include "support/process_resources.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tessaran_test {
namespace {

std::size_t Entries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

std::size_t StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

// A sanitizer runtime starts a helper thread of its own with the process's first thread; make
// sure that has happened before anything is counted, or it shows as a thread left behind.
void StartRuntimeThreads() {
  static const bool started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)started;
}

}  // namespace

Resources CountResources() {
  StartRuntimeThreads();
  return {Entries("/proc/self/fd"), Entries("/proc/self/task")};
}

Resources BaselineResources() {
  std::thread([] {}).join();
  return CountResources();
}

Resources WaitForResources(const Resources& baseline, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Resources now = CountResources();
  while (!(now == baseline) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = CountResources();
  }
  return now;
}

std::size_t ResidentKiB() {
  return StatusKiB("VmRSS");
}

std::size_t PeakResidentKiB() {
  return StatusKiB("VmHWM");
}

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace tessaran_test
