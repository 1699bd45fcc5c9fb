/*
 * Checks how IPv4 text is padded to fixed width and how an IPv4 address is picked from name
 * resolution results. The padding tests are a table of input and expected text run through one
 * parameterized test. The lookup tests start with hand-built addrinfo lists, which need no
 * resolver, then go through numeric lookups to the local host's own name. That last test skips
 * itself unless the hosts file lists the name, so the outcome does not hang on a name server.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tessaran/tessaran.h>
#include "tessaran/util/internal/address_lookup.h"

#include <array>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Tessaran::ClsUtility;

struct ShapeCase {
  const char* input;
  const char* shaped;
};

class ShapeIpAddress : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeIpAddress, GivesFixedWidthOrNothing) {
  EXPECT_EQ(ClsUtility::ShapeIpAddress(GetParam().input), GetParam().shaped);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShapeIpAddress,
    testing::Values(
        ShapeCase{"192.168.0.2", "192.168.000.002"},
        ShapeCase{"192.168.000.002", "192.168.000.002"}, ShapeCase{"10.1.2.3.4", "010.001.002.003"},
        ShapeCase{"1.2.3.4.", "001.002.003.004"},
        ShapeCase{"1.2.3.4.x", "001.002.003.004"},  // parts after four unread
        ShapeCase{"192.168.0", ""}, ShapeCase{"", ""}, ShapeCase{".1.2.3", ""},
        ShapeCase{"1..2.3", ""}, ShapeCase{"1.2.3.x", ""}, ShapeCase{"1.2.3.", ""},
        ShapeCase{"300.1.1.1", "300.001.001.001"}, ShapeCase{"1000.1.1.1", "1000.001.001.001"},
        ShapeCase{"-1.0.0.1", "-001.000.000.001"}, ShapeCase{"+5.0.0.1", "005.000.000.001"},
        ShapeCase{" 7.8.9.10", "007.008.009.010"}, ShapeCase{"7 .\t8.9\n.10 ", "007.008.009.010"},
        ShapeCase{"1.2.3.4 5", ""},  // a blank inside a number
        ShapeCase{"+-1.2.3.4", ""}, ShapeCase{"1.2.3.+", ""},
        ShapeCase{"2147483647.0.0.1", "2147483647.000.000.001"},
        ShapeCase{"-2147483648.0.0.1", "-2147483648.000.000.001"},
        ShapeCase{"2147483648.0.0.1", ""}, ShapeCase{"1.2.3.-2147483649", ""},
        ShapeCase{"99999999999.1.1.1", ""}, ShapeCase{"000000000000001.0.0.1", "001.000.000.001"},
        ShapeCase{"１.2.3.4", ""}));  // a full-width digit is no digit

// An address list built by hand, as name resolution hands one back.
class AddressList {
 public:
  void AddV4(const char* text) {
    auto& addr = v4_.emplace_back();
    addr.sin_family = AF_INET;
    // A failed assertion returns from this helper only, before an entry is added; the calling test
    // runs on with a shorter list.
    ASSERT_EQ(inet_pton(AF_INET, text, &addr.sin_addr), 1);
    Add(AF_INET, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  void AddV6(const char* text) {
    auto& addr = v6_.emplace_back();
    addr.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, text, &addr.sin6_addr), 1);
    Add(AF_INET6, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  const addrinfo* head() {
    // Links are set here, not in Add, because a growing entries_ may move its elements. Call this
    // after the last address is added. The final entry keeps the null ai_next it was created with.
    for (std::size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ai_next = &entries_[i + 1];
    return entries_.empty() ? nullptr : entries_.data();
  }

 private:
  void Add(int family, sockaddr* addr, socklen_t len) {
    addrinfo entry{};
    entry.ai_family = family;
    entry.ai_addr = addr;
    entry.ai_addrlen = len;
    entries_.push_back(entry);
  }
  // Reserved so the addresses never move once entries point at them.
  std::vector<sockaddr_in> v4_ = Reserved<sockaddr_in>();
  std::vector<sockaddr_in6> v6_ = Reserved<sockaddr_in6>();
  std::vector<addrinfo> entries_;
  template <typename T>
  static std::vector<T> Reserved() {
    std::vector<T> v;
    // This caps a list at eight addresses per family; a ninth would reallocate and leave earlier
    // ai_addr pointers dangling.
    v.reserve(8);
    return v;
  }
};

TEST(GetIpAddress, TakesTheLastIpv4OfTheList) {
  AddressList list;
  list.AddV6("fe80::1");
  list.AddV4("10.0.0.5");
  list.AddV6("2001:db8::7");
  list.AddV4("192.168.0.16");
  list.AddV6("::1");
  EXPECT_EQ(Tessaran::address::LastIpv4(list.head()), "192.168.0.16");
}

TEST(GetIpAddress, WritesPlainDottedDecimal) {
  AddressList list;
  list.AddV4("10.0.0.5");
  EXPECT_EQ(Tessaran::address::LastIpv4(list.head()), "10.0.0.5");
}

TEST(GetIpAddress, IsEmptyWithoutIpv4) {
  AddressList list;
  list.AddV6("fe80::1");
  list.AddV6("::1");
  EXPECT_EQ(Tessaran::address::LastIpv4(list.head()), "");
  // A null head is also what AddressList gives when nothing was added.
  EXPECT_EQ(Tessaran::address::LastIpv4(nullptr), "");
}

// Numeric names resolve without asking any name service.
TEST(GetIpAddress, ResolvesLoopbackNames) {
  EXPECT_EQ(Tessaran::address::ResolveLastIpv4("127.0.0.1", AI_NUMERICHOST), "127.0.0.1");
  // An IPv6-only answer is a successful lookup with an empty result, unlike the failed lookup
  // below, which throws.
  EXPECT_EQ(Tessaran::address::ResolveLastIpv4("::1", AI_NUMERICHOST), "");
}

TEST(GetIpAddress, FailedLookupThrowsSystemError) {
  try {
    Tessaran::address::ResolveLastIpv4("not an address", AI_NUMERICHOST);
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    // EAI codes are not errno values, so the number means something only together with its
    // category.
    EXPECT_EQ(e.code().value(), EAI_NONAME);
    EXPECT_STREQ(e.code().category().name(), "getaddrinfo");
  }
}

// Whether the hosts file lists `name`, so that looking it up asks no name server.
bool HostsFileLists(const std::string& name) {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    // Without a '#', find gives npos and substr keeps the whole line.
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string field;
    fields >> field;  // the address
    while (fields >> field) {
      if (field == name) return true;
    }
  }
  // An unreadable hosts file also ends here, so the caller skips its test.
  return false;
}

// The local host's own name resolves to an IPv4 address in plain form. Run only where the
// hosts file answers for that name: anywhere else the lookup would ask a name server.
TEST(GetIpAddress, LocalHostAnswerIsPlainIpv4) {
  // The array is zeroed and its last byte withheld from gethostname, so a cut-off name still ends
  // in a null.
  std::array<char, HOST_NAME_MAX + 1> name{};
  ASSERT_EQ(gethostname(name.data(), name.size() - 1), 0);
  if (!HostsFileLists(name.data())) {
    GTEST_SKIP() << "/etc/hosts does not list " << name.data() << "; no name server is asked";
  }
  const std::string address = ClsUtility::GetIpAddress();
  if (address.empty()) GTEST_SKIP() << name.data() << " has only IPv6 addresses here";
  in_addr parsed{};
  ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  std::array<char, INET_ADDRSTRLEN> text{};
  ASSERT_NE(inet_ntop(AF_INET, &parsed, text.data(), text.size()), nullptr);
  EXPECT_EQ(address, text.data());  // no leading zeros, nothing around it
}

}  // namespace
