/*
 * Reads thread count, resident memory and CPU time from the kernel, and runs a measurement in a
 * forked child whose result comes back through a pipe. The child sends a status byte and then its
 * figures or a message; the parent reads to end of file, reaps the child and only then decodes.
 * Reading comes before waiting because a child with more output than the pipe holds cannot exit
 * until it is drained.
 */
#include "support/process.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace tessaran_bench {
namespace {

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const auto n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string all;
  char chunk[512];
  for (;;) {
    const auto n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the text just as end of file does; the caller gets what has come so far.
    if (n <= 0) return all;
    all.append(chunk, static_cast<std::size_t>(n));
  }
}

// The child's side: the figures as raw doubles, or a message after a leading 0 byte.
[[noreturn]] void RunChild(int out, const std::function<std::vector<double>()>& measure) {
  // Handed to _exit, which runs no static destructors and flushes no stdio buffers, both being
  // copies of the parent's.
  int status = 0;
  try {
    const std::vector<double> figures = measure();
    const char ok = 1;
    if (!WriteAll(out, &ok, 1) || !WriteAll(out, figures.data(), figures.size() * sizeof(double)))
      status = 1;
  } catch (const std::exception& e) {
    const char failed = 0;
    WriteAll(out, &failed, 1);
    WriteAll(out, e.what(), std::strlen(e.what()));
    status = 1;
  }
  ::_exit(status);
}

}  // namespace

int ThreadCount() {
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

double ResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  if (read != 2) return -1;
  // statm counts pages: 1000 resident pages of 4096 bytes give 4000 KiB.
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

std::optional<std::vector<double>> MeasureInChild(
    const std::function<std::vector<double>()>& measure, std::string& error) {
  int fds[2];
  if (::pipe(fds) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], measure);
  }
  ::close(fds[1]);
  // The parent's own writing end must be closed by now, or end of file would never come.
  const std::string reply = pid > 0 ? ReadAll(fds[0]) : std::string();
  ::close(fds[0]);
  if (pid < 0) {
    error = "fork failed";
    return std::nullopt;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The leading 1 goes out before the figures, so a write that failed after it shows only in the
  // exit status.
  if (reply.empty() || reply[0] != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = reply.size() > 1 ? reply.substr(1) : "the child ended without figures";
    return std::nullopt;
  }
  // Three 8-byte figures make a reply of 25 bytes, and (25 - 1) / 8 = 3. They are copied out
  // because they start at offset 1, which is not aligned for a double.
  std::vector<double> figures((reply.size() - 1) / sizeof(double));
  std::memcpy(figures.data(), reply.data() + 1, figures.size() * sizeof(double));
  return figures;
}

}  // namespace tessaran_bench
