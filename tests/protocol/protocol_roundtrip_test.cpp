// Every command the analyser reads, built by the library's own encoders and read back.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <array>
#include <string>
#include <tuple>

namespace {

using Tessaran::ClsData;

using IntSetter = void (ClsData::*)(int32_t);
using OnOffSetter = void (ClsData::*)(ClsData::OnOffType);

// Indexed by channel number from 0 to 7, so the order of the entries is the mapping. A swapped
// pair would set one channel's level and read back another's.
constexpr std::array<IntSetter, 8> kDimmers = {
    &ClsData::setDimmer,  &ClsData::setDimmer2, &ClsData::setDimmer3, &ClsData::setDimmer4,
    &ClsData::setDimmer5, &ClsData::setDimmer6, &ClsData::setDimmer7, &ClsData::setDimmer8};
// Same index rule as the dimmers: entry 0 belongs to channel 1 and entry 7 to channel 8.
constexpr std::array<IntSetter, 8> kLightModes = {&ClsData::setLightMode,  &ClsData::setLightMode2,
                                                  &ClsData::setLightMode3, &ClsData::setLightMode4,
                                                  &ClsData::setLightMode5, &ClsData::setLightMode6,
                                                  &ClsData::setLightMode7, &ClsData::setLightMode8};
// All channels (8) take channel 1's power state.
constexpr std::array<OnOffSetter, 9> kPowerStates = {
    &ClsData::setPowerOnOff,  &ClsData::setPowerOnOff2, &ClsData::setPowerOnOff3,
    &ClsData::setPowerOnOff4, &ClsData::setPowerOnOff5, &ClsData::setPowerOnOff6,
    &ClsData::setPowerOnOff7, &ClsData::setPowerOnOff8, &ClsData::setPowerOnOff};

// Fields a read-back must leave alone hold values no command carries.
ClsData::CmdSetting Sentinel() {
  // Designated initializers must follow the order in which the struct declares its fields. The
  // power value 33 is neither TypeOff nor TypeOn, so a written state always shows.
  return {.mode = 77,
          .channel = 66,
          .dimmer = -55,
          .lightMode = 44,
          .powerOnOff = static_cast<ClsData::OnOffType>(33)};
}

using Params = std::tuple<int32_t, ClsData::ProtcolType, bool>;

// Runs the same test body for each combination of series, connection kind and checksum switch.
// SetUp stores the combination in data_, the body changes mode, channel and values there, and
// ReadsBack encodes and analyses whatever data_ holds at that moment. Expected settings start from
// Sentinel, so a comparison covers both the fields that must change and those that must not.
class RoundTrip : public testing::TestWithParam<Params> {
 protected:
  void SetUp() override {
    data_.setPowerSeries(std::get<0>(GetParam()));
    data_.setProtcol(std::get<1>(GetParam()));
    data_.setSumCheckEnable(std::get<2>(GetParam()));
    data_.setIdSetting(37);  // a two-digit ID that is not all zeros
  }

  // Builds the current command, reads it back with the same connection kind, and compares
  // with the setting it was built from and the encoder's comment.
  testing::AssertionResult ReadsBack(const ClsData::CmdSetting& expected) {
    std::string frame;
    std::string comment;
    // The failure is returned rather than asserted here, so ASSERT_TRUE at the call reports the
    // loop that was running and stops the test body.
    if (data_.MakeSendCommand(frame, comment) != ClsData::NoError) {
      return testing::AssertionFailure() << "encoder refused mode " << data_.mode();
    }
    ClsData::CmdSetting read = Sentinel();
    // An analyser that left the comment alone would leave this word, which then fails the
    // comparison with the encoder's comment.
    std::string readComment = "stale";
    const ClsData::ErrorCode result =
        data_.AnalyzeSendCommand(frame, read, readComment, data_.protcol());
    if (result != ClsData::NoError) {
      return testing::AssertionFailure() << frame << " gave " << result << " " << readComment;
    }
    // The whole setting is compared, so a field written by mistake fails just like a wrong value.
    if (!(read == expected)) {
      return testing::AssertionFailure()
             << frame << " read as mode " << read.mode << " channel " << read.channel << " dimmer "
             << read.dimmer << " light " << read.lightMode << " power " << read.powerOnOff;
    }
    if (readComment != comment) {
      return testing::AssertionFailure()
             << frame << " comment " << readComment << " vs " << comment;
    }
    return testing::AssertionSuccess();
  }

  static ClsData::CmdSetting Expect(int32_t mode, int32_t channel) {
    // Only mode and channel are filled in. The caller adds the one value its command carries, and
    // the rest must still hold the sentinel numbers after reading.
    ClsData::CmdSetting s = Sentinel();
    s.mode = mode;
    s.channel = channel;
    return s;
  }

  ClsData data_;
};

TEST_P(RoundTrip, EveryCommandReadsBack) {
  if (data_.powerSeries() == ClsData::PowerSeriesPFBR) {
    // PFBR frames always address "00", whatever the record's channel says.
    data_.setMode(ClsData::ModeDimmer);
    data_.setUnit(ClsData::_10bit);
    // Every level is tried, 0 to 1023 here and 0 to 255 in the 8-bit loop below, so a lost digit
    // or a wrong bound cannot hide between samples.
    for (int32_t level = 0; level <= 1023; ++level) {
      data_.setDimmer(level);
      ClsData::CmdSetting expected = Expect(ClsData::ModeDimmer, 0);
      expected.dimmer = level;
      ASSERT_TRUE(ReadsBack(expected));
    }
    data_.setUnit(ClsData::_8bit);
    for (int32_t level = 0; level <= 255; ++level) {
      data_.setDimmer(level);
      ClsData::CmdSetting expected = Expect(ClsData::ModeDimmer, 0);
      expected.dimmer = level;
      ASSERT_TRUE(ReadsBack(expected));
    }
    data_.setMode(ClsData::ModePowerOnOff);
    for (int32_t channel = 0; channel <= ClsData::ChAll; ++channel) {
      data_.setChannel(channel);
      for (const auto state : {ClsData::TypeOff, ClsData::TypeOn}) {
        // Only channel 1's setter is used while the channel runs from 0 to 8. Both states must
        // still read back, so for this series the frame has to take its state from there at every
        // channel.
        data_.setPowerOnOff(state);
        ClsData::CmdSetting expected = Expect(ClsData::ModePowerOnOff, 0);
        expected.powerOnOff = state;
        ASSERT_TRUE(ReadsBack(expected));
      }
    }
    // The rest of the body uses per-channel setters and expects the channel number back, which
    // does not hold for this series.
    return;
  }

  // The bound excludes ChAll because the dimmer and light-mode tables have eight entries; index 8
  // would read past their end.
  for (int32_t channel = 0; channel < ClsData::ChAll; ++channel) {
    data_.setChannel(channel);
    data_.setMode(ClsData::ModeDimmer);
    for (int32_t level = 0; level <= 255; ++level) {
      (data_.*kDimmers[channel])(level);
      ClsData::CmdSetting expected = Expect(ClsData::ModeDimmer, channel);
      expected.dimmer = level;
      ASSERT_TRUE(ReadsBack(expected));
    }
    data_.setMode(ClsData::ModeLight);
    for (int32_t light = 0; light <= ClsData::_40ms; ++light) {
      (data_.*kLightModes[channel])(light);
      ClsData::CmdSetting expected = Expect(ClsData::ModeLight, channel);
      expected.lightMode = light;
      ASSERT_TRUE(ReadsBack(expected));
    }
    data_.setMode(ClsData::ModeCheckSettingStatus);
    // A status query carries no value, so dimmer, light mode and power must all keep their
    // sentinel numbers.
    ASSERT_TRUE(ReadsBack(Expect(ClsData::ModeCheckSettingStatus, channel)));
  }
  data_.setMode(ClsData::ModePowerOnOff);
  // ChAll is included this time, as the power table has a ninth entry for it.
  for (int32_t channel = 0; channel <= ClsData::ChAll; ++channel) {
    data_.setChannel(channel);
    for (const auto state : {ClsData::TypeOff, ClsData::TypeOn}) {
      (data_.*kPowerStates[channel])(state);
      ClsData::CmdSetting expected = Expect(ClsData::ModePowerOnOff, channel);
      expected.powerOnOff = state;
      ASSERT_TRUE(ReadsBack(expected));
    }
  }
  // Controller-wide commands carry no channel, so the setting keeps the caller's.
  data_.setChannel(ClsData::Ch5);
  data_.setMode(ClsData::ModeCheckOverCurrent);
  // The expected channel stays 66 although the record is set to Ch5, so an analyser that wrote the
  // record's channel into the setting would be caught.
  ClsData::CmdSetting overCurrent = Sentinel();
  overCurrent.mode = ClsData::ModeCheckOverCurrent;
  ASSERT_TRUE(ReadsBack(overCurrent));
  data_.setMode(ClsData::ModeInitAllChannel);
  ClsData::CmdSetting init = Sentinel();
  init.mode = ClsData::ModeInitAllChannel;
  ASSERT_TRUE(ReadsBack(init));
}

// Two series, two connection kinds and two checksum choices give eight runs of the whole body.
INSTANTIATE_TEST_SUITE_P(
    AllForms, RoundTrip,
    testing::Combine(testing::Values(ClsData::PowerSeriesPD3, ClsData::PowerSeriesPFBR),
                     testing::Values(ClsData::ProtcolTcpIp, ClsData::ProtcolEia485),
                     testing::Bool()),
    [](const testing::TestParamInfo<Params>& info) {
      // Test names must be unique and free of punctuation. The three parts join into names such as
      // "Pd3TcpIpBare" or "PfbrEia485Checksum".
      std::string name = std::get<0>(info.param) == ClsData::PowerSeriesPFBR ? "Pfbr" : "Pd3";
      name += std::get<1>(info.param) == ClsData::ProtcolEia485 ? "Eia485" : "TcpIp";
      name += std::get<2>(info.param) ? "Checksum" : "Bare";
      return name;
    });

}  // namespace
