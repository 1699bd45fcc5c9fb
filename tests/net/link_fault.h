#pragma once

// Loss and partitions on the link, set through the harness's link script (nftables rules in
// the network namespace between host and controller).

#include <string>
#include <vector>

namespace tessaran_net {

class LinkFault {
 public:
  LinkFault(std::string script, std::string id) : script_(std::move(script)), id_(std::move(id)) {}
  ~LinkFault();  // heals the link
  LinkFault(const LinkFault&) = delete;
  LinkFault& operator=(const LinkFault&) = delete;

  void Heal();
  void Loss(int percent);
  void Partition();

 private:
  void Set(const std::vector<std::string>& fault);

  std::string script_;
  std::string id_;
};

}  // namespace tessaran_net
