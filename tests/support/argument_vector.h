#pragma once

// A program's arguments as exec and posix_spawn take them: the path, the arguments, a null.

#include <string>
#include <vector>

namespace tessaran_test {

class ArgumentVector {
 public:
  ArgumentVector(const std::string& path, const std::vector<std::string>& args) : all_{path} {
    all_.insert(all_.end(), args.begin(), args.end());
    pointers_.reserve(all_.size() + 1);
    for (std::string& a : all_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
  }
  // The pointers point into this object's own strings.
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> all_;
  std::vector<char*> pointers_;
};

}  // namespace tessaran_test
