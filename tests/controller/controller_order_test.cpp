// A controller that answers in order but late: some replies prompt, some after the reply
// timeout, some after several commands, some never. Every outcome must carry its own command's
// reply or none. Status replies carry a token naming the line they answer, so a reply taken by
// the wrong command shows; dimmer replies accept odd levels and refuse even ones.
//
// TESSARAN_ORDER_SEED=n repeats a run (the seed is printed); the figures are printed too.

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_controller.h"
#include "support/oracle.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Tessaran::Controller;
using Tessaran::ControllerOptions;
using tessaran_test::Chunk;
using tessaran_test::FakeController;
using tessaran_test::Line;

constexpr auto kTimeout = 30ms;
constexpr int kTokens = 1000;  // status levels are the answered line's index modulo this

struct Mix {
  int prompt, late, veryLate, missing;  // weights
};

// Answers every line with one of the fates, never before a reply it answered earlier.
class InOrderController {
 public:
  InOrderController(unsigned seed, Mix mix)
      : rng_(seed),
        fate_({double(mix.prompt), double(mix.late), double(mix.veryLate), double(mix.missing)}),
        fake_([this](const std::string& line, std::size_t index) { return Answer(line, index); }) {
    fake_.KeepOrder();
  }

  FakeController& fake() { return fake_; }
  std::array<int, 4> fates() {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  std::vector<Chunk> Answer(const std::string& line, std::size_t index) {
    std::lock_guard lock(mutex_);
    const int fate = fate_(rng_);
    ++counts_[fate];
    if (fate == 3) return {};
    // Late: after the reply timeout; very late: after a command's every write.
    const std::array<std::pair<int, int>, 3> ms = {{{0, 3}, {35, 50}, {100, 160}}};
    const auto delay = std::chrono::milliseconds(
        std::uniform_int_distribution(ms[fate].first, ms[fate].second)(rng_));
    const auto now = Clock::now();
    // A millisecond after the previous reply at least, so that no two trade places.
    last_ = std::max(now + delay, last_ + 1ms);
    return {
        {Reply(line, index), std::chrono::duration_cast<std::chrono::milliseconds>(last_ - now)}};
  }

  static std::string Reply(const std::string& line, std::size_t index) {
    const std::string channel = line.substr(0, 3);
    if (line[3] == 'M') {
      char token[4];
      std::snprintf(token, sizeof token, "%03d", static_cast<int>(index % kTokens));
      return Line(channel + "OF" + token + ",S00,L0");
    }
    const int level = std::stoi(line.substr(4, 3));
    return Line(channel + (level % 2 == 1 ? "O" : "N03"));
  }

  std::mutex mutex_;
  std::mt19937 rng_;
  std::discrete_distribution<int> fate_;
  std::array<int, 4> counts_{};
  Clock::time_point last_;
  FakeController fake_;
};

struct Record {
  bool status;
  int channel;
  int level;  // dimmer commands
  Tessaran::Outcome out;
  std::optional<int> token;
};

unsigned Seed() {
  if (const char* s = std::getenv("TESSARAN_ORDER_SEED"))
    return static_cast<unsigned>(std::stoul(s));
  return std::random_device{}();
}

// Whether `r`, whose writes are the lines [first, first + writes), got its own reply or none.
bool OwnReply(const Record& r, std::size_t first) {
  if (r.out.reply.empty()) return true;
  if (!r.status) {
    const bool accepted = r.out.accepted;
    return accepted == (r.level % 2 == 1) && r.out.reply.substr(1, 2) == r.out.frame.substr(1, 2);
  }
  if (!r.token) return false;
  for (std::size_t i = first; i < first + static_cast<std::size_t>(r.out.writes); ++i) {
    if (static_cast<int>(i % kTokens) == *r.token) return true;
  }
  return false;
}

// Matches each command to its writes in the line log (fences are the lines between: status
// queries of the last channels, which the commands here never use) and counts the outcomes that
// carry another command's reply.
int Misattributed(const std::vector<Record>& records, const std::vector<std::string>& lines) {
  int wrong = 0;
  std::size_t p = 0;
  for (const Record& r : records) {
    if (r.out.writes == 0) {
      EXPECT_TRUE(r.out.reply.empty());
      continue;
    }
    while (p < lines.size() && lines[p] != r.out.frame) {
      EXPECT_EQ(lines[p][3], 'M') << "a line that is neither a command's nor a fence: " << lines[p];
      ++p;
    }
    const std::size_t first = p;
    for (int w = 0; w < r.out.writes; ++w, ++p) {
      EXPECT_LT(p, lines.size());
      if (p < lines.size()) {
        EXPECT_EQ(lines[p], r.out.frame) << "writes out of call order";
      }
    }
    if (!OwnReply(r, first)) {
      ++wrong;
      ADD_FAILURE() << "lines " << first << "+" << r.out.writes << " " << r.out.frame << " got "
                    << r.out.reply << " (" << r.out.error.message() << ")";
    }
  }
  return wrong;
}

void Soak(Mix mix, int writes, int commands) {
  const unsigned seed = Seed();
  std::printf("seed %u\n", seed);
  InOrderController controller(seed, mix);
  ControllerOptions o;
  o.port = controller.fake().port();
  o.replyTimeout = kTimeout;
  o.writesPerCommand = writes;
  Controller host(o);
  ASSERT_TRUE(host.Connect());
  std::mt19937 rng(seed + 1);
  std::vector<Record> records;
  for (int k = 0; k < commands; ++k) {
    Record r{};
    r.channel = std::uniform_int_distribution(1, 3)(rng);
    r.status = k % 3 != 2;
    if (r.status) {
      auto result = host.Status(r.channel);
      if (result.value) r.token = result.value->level;
      r.out = std::move(result.outcome);
    } else {
      r.level = 1 + k % 200;
      r.out = host.SetLevel(r.channel, r.level);
    }
    records.push_back(std::move(r));
  }
  std::size_t written = 0;
  int answered = 0;
  for (const Record& r : records) {
    written += static_cast<std::size_t>(r.out.writes);
    if (!r.out.reply.empty()) ++answered;
  }
  // Every command's writes, and the fences among them, have reached the controller: the last
  // line the host wrote is the last command's, as often as it was written (a retry write may
  // still be on its way when the first has come).
  std::string lastFrame;
  std::size_t lastWrites = 0;
  for (const Record& r : records) {
    if (r.out.writes > 0) {
      lastFrame = r.out.frame;
      lastWrites = static_cast<std::size_t>(r.out.writes);
    }
  }
  const auto lastArrived = [&](const std::vector<std::string>& lines) {
    if (lines.size() < written || lines.size() < lastWrites) return false;
    return std::all_of(lines.end() - static_cast<std::ptrdiff_t>(lastWrites), lines.end(),
                       [&](const std::string& line) { return line == lastFrame; });
  };
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline && !lastArrived(controller.fake().Lines())) {
    std::this_thread::sleep_for(10ms);
  }
  const int wrong = Misattributed(records, controller.fake().Lines());
  const auto fates = controller.fates();
  std::printf(
      "commands %d, lines %zu: prompt %d, late %d, very late %d, missing %d; "
      "answered %d, misattributed %d\n",
      commands, controller.fake().Lines().size(), fates[0], fates[1], fates[2], fates[3], answered,
      wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(fates[1], 0);
  EXPECT_GT(fates[2], 0);
  EXPECT_GT(fates[3], 0);
  // A run in which every command timed out shows nothing. While a very late reply holds up
  // those after it, the fences before the next commands time out too and those commands end
  // unwritten, so with one write per command only a small part is answered, fewer on a loaded
  // machine.
  EXPECT_GT(answered, 0);
}

TEST(InOrderSoak, LateVeryLateAndMissingRepliesGoToTheirOwnCommands) {
  Soak({55, 20, 10, 15}, 1, 200);
}

TEST(InOrderSoak, RepliesToRetryWritesGoToTheirOwnCommands) {
  Soak({50, 30, 10, 10}, 3, 120);
}

// On a bus, a silent controller's retry writes let the other controllers' commands go between
// them: each controller's commands stay in call order, and the answering controller waits for
// one reply timeout at most, not for every write of the silent one.
TEST(BusOrder, OtherControllersGoBetweenASilentOnesRetryWrites) {
  // The ID pair stands before the checksum: answer ID 2, stay silent for ID 1.
  FakeController fake([](const std::string& line, std::size_t) {
    const std::string id = line.substr(line.size() - 6, 2);
    return id == "02" ? std::vector<Chunk>{{Line("@00O02")}} : std::vector<Chunk>{};
  });
  ControllerOptions link;
  link.port = fake.port();
  link.replyTimeout = 300ms;
  link.writesPerCommand = 3;
  auto bus = std::make_shared<Tessaran::ControllerBus>(link);
  ASSERT_TRUE(bus->Connect());
  ControllerOptions o;
  o.protocol = Tessaran::ClsData::ProtcolEia485;
  o.id = 1;
  Controller silent(o, bus);
  o.id = 2;
  Controller answering(o, bus);
  auto silentOne = silent.SetLevelAsync(1, 11);
  const auto asked = Clock::now();
  auto first = answering.SetLevelAsync(1, 13);
  auto second = answering.SetLevelAsync(1, 15);
  const Tessaran::Outcome b1 = first.get();
  const Tessaran::Outcome b2 = second.get();
  const auto waited = Clock::now() - asked;
  EXPECT_TRUE(b1) << b1.error.message();
  EXPECT_TRUE(b2) << b2.error.message();
  EXPECT_EQ(b1.writes, 1);
  EXPECT_EQ(b2.writes, 1);
  // Before: the three writes of the silent controller's command first, 900 ms.
  EXPECT_LT(waited, 600ms);
  const Tessaran::Outcome a = silentOne.get();
  EXPECT_EQ(a.error, Tessaran::Errc::Timeout);
  EXPECT_EQ(a.writes, 3);
  // The dimmer frames in the order they went: the answering controller's in call order between
  // the silent one's retry writes.
  std::vector<std::string> frames;
  for (const auto& line : fake.Lines()) {
    if (line[3] == 'F') frames.push_back(line);
  }
  const std::vector<std::string> expected = {a.frame, b1.frame, b2.frame, a.frame, a.frame};
  EXPECT_EQ(frames, expected);
}

}  // namespace
