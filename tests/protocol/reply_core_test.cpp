// The reply core: which lines answer which command, and the typed values read from them by
// character position.

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <string>
#include <vector>

#include "support/oracle.h"
#include "tessaran/protocol/internal/reply_core.h"

namespace {

using Tessaran::ClsData;
using tessaran_test::Line;
namespace reply = Tessaran::reply;
using M = reply::Mismatch;

// The line must have at least two characters: on a shorter one the subtraction wraps around and
// resize throws.
std::string Bare(std::string line) {
  line.resize(line.size() - 2);  // without CR LF
  return line;
}

TEST(ReplyCore, ClassifiesEachLineForEachCommand) {
  // One row is a command, given by series, mode, channel and EIA-485 ID, with a line that may
  // answer it. An empty ID stands for a reply without the trailing ID pair.
  struct Case {
    const char* what;
    int32_t series;
    int32_t mode;
    const char* channel;
    const char* id;
    std::string line;
    M expected;
  };
  const int32_t pd3 = ClsData::PowerSeriesPD3;
  const int32_t pfbr = ClsData::PowerSeriesPFBR;
  // The rows separate the kinds of mismatch. "@01O" fails on the channel for a command to "00",
  // "@00O08" on the ID when "07" is due, and "@02OF128,S99,L1" has the right length but a light
  // mode out of range, so it fails on the data.
  const std::vector<Case> cases = {
      {"dimmer acceptance", pd3, ClsData::ModeDimmer, "00", "", Bare(Line("@00O")), M::None},
      {"dimmer refusal", pd3, ClsData::ModeDimmer, "00", "", Bare(Line("@00N03")), M::None},
      {"dimmer, other channel", pd3, ClsData::ModeDimmer, "00", "", "@01O", M::Channel},
      {"dimmer, status-sized", pd3, ClsData::ModeDimmer, "00", "", "@00OF128,S00,L0", M::Length},
      {"over-current code", pd3, ClsData::ModeCheckOverCurrent, "00", "", "@00O11", M::None},
      {"over-current, an acceptance with checksum is no code", pd3, ClsData::ModeCheckOverCurrent,
       "00", "", Bare(Line("@00O")), M::Data},
      {"status fields", pd3, ClsData::ModeCheckSettingStatus, "02", "", "@02OF128,S02,L1", M::None},
      {"status, light mode out of range", pd3, ClsData::ModeCheckSettingStatus, "02", "",
       "@02OF128,S99,L1", M::Data},
      {"status, power neither 0 nor 1", pd3, ClsData::ModeCheckSettingStatus, "02", "",
       "@02OF128,S02,LX", M::Data},
      {"status, two-byte character counted once", pd3, ClsData::ModeCheckSettingStatus, "00", "",
       "@00O\xC3\xA9"
       "100,S00,L0",
       M::None},
      {"EIA-485 pair of another ID", pd3, ClsData::ModeDimmer, "00", "07", "@00O08", M::Id},
      {"EIA-485 pair of this ID", pd3, ClsData::ModeDimmer, "00", "07", "@00O07", M::None},
      {"PFBR version digits", pfbr, ClsData::ModeVersionCheck, "00", "", "@00O123", M::None},
      {"PFBR version, no digits", pfbr, ClsData::ModeVersionCheck, "00", "", "@00Oabc", M::Data},
  };
  // EXPECT lets the remaining rows run after a failure, and the row's text tells which one failed.
  for (const auto& c : cases) {
    const auto shape = reply::ShapeFor(c.series, c.mode, ClsData::_10bit, c.channel, c.id);
    EXPECT_EQ(reply::Classify(shape, c.line), c.expected) << c.what;
  }
}

TEST(ReplyCore, TypedValuesCountCharacters) {
  // The two-byte character stands where "F" would, so the level starts at character 5 but at byte
  // 6. Counting bytes would take the second half of that character and "10". The literal is split
  // because a hex escape would otherwise swallow the digits after it.
  const auto status = reply::ReadStatus(
      "@00O\xC3\xA9"
      "100,S02,L1");
  // The lines below dereference the optional, so an empty one has to stop the test here.
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->level, 100);
  EXPECT_EQ(status->light, ClsData::_80us);
  EXPECT_TRUE(status->on);
  // An empty optional does not equal false, so this also requires that a value was read.
  EXPECT_EQ(reply::ReadOverCurrent("@00O00"), false);
  EXPECT_EQ(reply::ReadOverCurrent("@00O11"), true);
  // EF is the checksum of "@00O" (40 + 30 + 30 + 4F in hex), so this is an acceptance with
  // checksum and not a code.
  EXPECT_EQ(reply::ReadOverCurrent("@00OEF"), std::nullopt);
  EXPECT_EQ(reply::ReadDigits("@00O0512", 4), 512);
}

// The fence's choice rests on these: refusals of one channel and ID look alike whatever the
// command; acceptances differ by length.
TEST(ReplyCore, ShapesClashOnChannelAndId) {
  const auto level = reply::ShapeFor(ClsData::PowerSeriesPD3, ClsData::ModeDimmer, 0, "00", "");
  const auto status1 =
      reply::ShapeFor(ClsData::PowerSeriesPD3, ClsData::ModeCheckSettingStatus, 0, "00", "");
  const auto status8 =
      reply::ShapeFor(ClsData::PowerSeriesPD3, ClsData::ModeCheckSettingStatus, 0, "07", "");
  // Both address channel "00", so a refusal such as "@00N03" could belong to either command.
  EXPECT_TRUE(reply::Clash(level, status1));
  // A dimmer acceptance "@00O" has 4 characters and a status reply such as "@00OF128,S00,L0" has
  // 15, so acceptances can still be told apart.
  EXPECT_FALSE(reply::SameAcceptance(level, status1));
  EXPECT_FALSE(reply::Clash(level, status8));
  EXPECT_TRUE(reply::SameAcceptance(status1, status1));
}

}  // namespace
