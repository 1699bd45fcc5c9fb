/*
 * Checks, replaces and removes a symbolic link to a device. PointLink builds the new link beside
 * the old one and renames it into place, so the two must share a directory.
 */
#include "simulator/pty_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace Tessaran::Simulator {
namespace {

std::string ReadLink(const std::string& link) {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink adds no terminating zero, so the length comes from its result; a failure gives an
  // empty string.
  return n < 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

void CheckLinkPlace(const std::string& link) {
  struct stat st {};
  // lstat looks at the link itself, so a link whose device has gone still passes, as does an empty
  // place.
  if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    throw std::invalid_argument(link + " exists and is no symbolic link");
  }
}

void PointLink(const std::string& link, const std::string& target) {
  const std::string fresh = link + ".new-" + std::to_string(::getpid());
  ::unlink(fresh.c_str());
  if (::symlink(target.c_str(), fresh.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make the link " + link);
  }
  if (::rename(fresh.c_str(), link.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int error = errno;
    ::unlink(fresh.c_str());
    throw std::system_error(error, std::generic_category(), "cannot make the link " + link);
  }
}

void RemoveLink(const std::string& link, const std::string& target) {
  if (ReadLink(link) == target) ::unlink(link.c_str());
}

}  // namespace Tessaran::Simulator
