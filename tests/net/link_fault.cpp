/*
 * Applies a fault to the link, or clears it, by running the link script, and throws when the
 * script exits with a non-zero status.
 */
#include "net/link_fault.h"

#include <stdexcept>

#include "support/run_process.h"

namespace tessaran_net {

LinkFault::~LinkFault() {
  // An exception leaving a destructor would terminate the process, so a failed heal is swallowed.
  try {
    Heal();
  } catch (const std::exception&) {
    // The harness deletes the namespaces, and their rules with them, whatever happens here.
  }
}

void LinkFault::Heal() {
  Set({"none"});
}

void LinkFault::Loss(int percent) {
  Set({"loss", std::to_string(percent)});
}

void LinkFault::Partition() {
  Set({"partition"});
}

void LinkFault::Set(const std::vector<std::string>& fault) {
  // Loss(5) runs bash with the script, "fault", the link id, "loss" and "5".
  std::vector<std::string> args{script_, "fault", id_};
  args.insert(args.end(), fault.begin(), fault.end());
  const auto result = tessaran_test::RunProcess("/bin/bash", args, std::chrono::seconds(20));
  if (result.status != 0) throw std::runtime_error("link fault " + fault[0] + ": " + result.err);
}

}  // namespace tessaran_net
