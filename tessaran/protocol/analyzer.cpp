#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/comment_text.h"
#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

using ErrorCode = ClsData::ErrorCode;

constexpr std::string_view kNoData = "전송 데이터 없음";
constexpr std::string_view kMalformed = "전송 데이터 이상";
constexpr std::string_view kChecksumError = "전송 체크섬 오류";
constexpr std::size_t kHeader = frame::kHeaderLength;

// What may follow a command body: an ID field of some width, then perhaps a checksum.
struct Tail {
  std::size_t id;
  bool checksum;
};

constexpr std::size_t Length(Tail tail) {
  return tail.id + (tail.checksum ? 2 : 0);
}

constexpr Tail kPd3Tails[] = {{0, false}, {0, true}};
constexpr Tail kPd3Eia485Tails[] = {{2, false}, {2, true}};
// PFBR frames carry a one-character ID field. The forms the encoder builds for the connection
// come first, so a length that two forms share reads as the one this library builds: under
// TCP/IP ten characters are the 10-bit dimmer with checksum, not the 8-bit one with ID field.
constexpr Tail kPfbrTails[] = {{0, false}, {0, true}, {1, true}};
constexpr Tail kPfbrEia485Tails[] = {{1, false}, {1, true}, {0, false}};

std::span<const Tail> TailsFor(bool pfbr, bool eia485) {
  if (pfbr) return eia485 ? std::span<const Tail>(kPfbrEia485Tails) : kPfbrTails;
  return eia485 ? std::span<const Tail>(kPd3Eia485Tails) : kPd3Tails;
}

// The line as the rows see it: without CR and LF, measured in characters.
struct Analysis {
  std::string_view line;
  std::size_t length;
  bool pfbr;
  std::span<const Tail> tails;
};

enum class FieldTest { Pass, OutOfRange, Malformed };

// A numeric field of `width` characters at `pos`; malformed when the line ends first or the
// field is no number.
FieldTest ReadNumber(std::string_view line, std::size_t pos, std::size_t width, int32_t lo,
                     int32_t hi, int32_t& value) {
  const auto field = text::CharField(line, pos, width);
  if (!field) return FieldTest::Malformed;
  const auto number = text::ParseInt32(*field);
  if (!number) return FieldTest::Malformed;
  if (*number < lo || *number > hi) return FieldTest::OutOfRange;
  value = *number;
  return FieldTest::Pass;
}

ErrorCode Malformed(std::string& comment) {
  comment = kMalformed;
  return ClsData::InvalidSndCommand;
}

ErrorCode Fail(FieldTest test, ErrorCode outOfRange, std::string& comment) {
  return test == FieldTest::Malformed ? Malformed(comment) : outOfRange;
}

// A row's tests; on success it writes its fields and comment and names its body's length.
using RowFn = ErrorCode (*)(const Analysis&, ClsData::CmdSetting&, std::string&, std::size_t&);

// PFBR dimmers come in a 4-digit (10-bit) and a 3-digit (8-bit) form, told apart by length.
std::optional<std::size_t> PfbrDimmerWidth(const Analysis& a) {
  for (const Tail& tail : a.tails) {
    for (const std::size_t width : {4U, 3U}) {
      if (kHeader + width + Length(tail) == a.length) return width;
    }
  }
  return std::nullopt;
}

ErrorCode ReadDimmer(const Analysis& a, ClsData::CmdSetting& setting, std::string& comment,
                     std::size_t& bare) {
  int32_t channel = 0;
  if (auto t = ReadNumber(a.line, 1, 2, 0, 7, channel); t != FieldTest::Pass) {
    return Fail(t, ClsData::InvalidChDimmer, comment);
  }
  std::size_t width = 3;
  if (a.pfbr) {
    const auto chosen = PfbrDimmerWidth(a);
    if (!chosen) return Malformed(comment);
    width = *chosen;
  }
  int32_t level = 0;
  const int32_t max = width == 4 ? 1023 : 255;
  if (auto t = ReadNumber(a.line, kHeader, width, 0, max, level); t != FieldTest::Pass) {
    return Fail(t, ClsData::InvalidChDimmer, comment);
  }
  setting.mode = ClsData::ModeDimmer;
  setting.channel = channel;
  setting.dimmer = level;
  comment.append(phrase::ChannelLabel(channel)).append(phrase::kDimmer);
  text::AppendDecimal(comment, level, static_cast<int>(width));
  bare = kHeader + width;
  return ClsData::NoError;
}

ErrorCode ReadLight(const Analysis& a, ClsData::CmdSetting& setting, std::string& comment,
                    std::size_t& bare) {
  int32_t channel = 0;
  int32_t light = 0;
  if (auto t = ReadNumber(a.line, 1, 2, 0, 7, channel); t != FieldTest::Pass) {
    return Fail(t, ClsData::InvalidChFlash, comment);
  }
  if (auto t = ReadNumber(a.line, kHeader, 2, 0, 10, light); t != FieldTest::Pass) {
    return Fail(t, ClsData::InvalidChFlash, comment);
  }
  setting.mode = ClsData::ModeLight;
  setting.channel = channel;
  setting.lightMode = light;
  comment.append(phrase::ChannelLabel(channel))
      .append(phrase::kLight)
      .append(phrase::LightLabel(light));
  bare = kHeader + 2;
  return ClsData::NoError;
}

ErrorCode ReadPower(const Analysis& a, ClsData::CmdSetting& setting, std::string& comment,
                    std::size_t& bare) {
  // All channels may be written as the number 8 or as "FF".
  const std::string_view field = text::CharField(a.line, 1, 2).value_or(std::string_view{});
  const auto number = text::ParseInt32(field);
  int32_t channel = ClsData::ChAll;
  if (number && *number >= 0 && *number <= ClsData::ChAll) {
    channel = *number;
  } else if (number || field != "FF") {
    return ClsData::InvalidChFlash;
  }
  int32_t state = 0;
  if (auto t = ReadNumber(a.line, kHeader, 1, 0, 1, state); t != FieldTest::Pass) {
    return Fail(t, ClsData::InvalidChFlash, comment);
  }
  setting.mode = ClsData::ModePowerOnOff;
  setting.channel = channel;
  setting.powerOnOff = state == 1 ? ClsData::TypeOn : ClsData::TypeOff;
  comment.append(phrase::ChannelLabel(channel)).append(" ").append(phrase::OnOffLabel(state));
  bare = kHeader + 1;
  return ClsData::NoError;
}

ErrorCode ReadStatus(const Analysis& a, ClsData::CmdSetting& setting, std::string& comment,
                     std::size_t& bare) {
  int32_t channel = 0;
  if (auto t = ReadNumber(a.line, 1, 2, 0, 7, channel); t != FieldTest::Pass) {
    return Fail(t, ClsData::InvalidChFlash, comment);
  }
  setting.mode = ClsData::ModeCheckSettingStatus;
  setting.channel = channel;
  comment.append(phrase::ChannelLabel(channel)).append(phrase::kSettingStatus);
  bare = kHeader;
  return ClsData::NoError;
}

// Controller-wide commands: only channel field "00", and the setting's channel is left alone.
template <ClsData::ModeType Mode>
ErrorCode ReadControllerWide(const Analysis& a, ClsData::CmdSetting& setting, std::string& comment,
                             std::size_t& bare) {
  if (text::CharField(a.line, 1, 2) != "00") return ClsData::InvalidSndCommand;
  setting.mode = Mode;
  comment = Mode == ClsData::ModeCheckOverCurrent ? phrase::kOverCurrent : phrase::kInitAllChannels;
  bare = kHeader;
  return ClsData::NoError;
}

// Network-settings lines: taken as a dimmer with a body of "@" alone, so the frame check
// refuses every one of them but a five-character EIA-485 line.
ErrorCode ReadNetworkSetting(const Analysis&, ClsData::CmdSetting& setting, std::string& comment,
                             std::size_t& bare) {
  setting.mode = ClsData::ModeDimmer;
  comment = "비거주";
  bare = 1;
  return ClsData::NoError;
}

struct Row {
  std::string_view letter;
  RowFn read;
};

constexpr Row kPd3Rows[] = {
    {"F", ReadDimmer},
    {"S", ReadLight},
    {"L", ReadPower},
    {"M", ReadStatus},
    {"C", ReadControllerWide<ClsData::ModeCheckOverCurrent>},
    {"R", ReadControllerWide<ClsData::ModeInitAllChannel>},
    {"E", ReadNetworkSetting},
};
constexpr Row kPfbrRows[] = {{"F", ReadDimmer}, {"L", ReadPower}};

const Row* FindRow(std::span<const Row> rows, std::string_view letter) {
  for (const Row& row : rows) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

// The line without CR and LF. One that has them only at its end is read where it stands; one
// with them inside is read from `spare`, a copy without them.
std::string_view WithoutLineEnds(const std::string& sndcmd, std::string& spare) {
  std::string_view line = sndcmd;
  while (!line.empty() && frame::IsLineEnd(line.back())) line.remove_suffix(1);
  if (std::none_of(line.begin(), line.end(), frame::IsLineEnd)) return line;
  spare = sndcmd;
  frame::RemoveLineEnds(spare);
  return spare;
}

ErrorCode CheckFrame(const Analysis& a, std::size_t bare, std::string& comment) {
  for (const Tail& tail : a.tails) {
    if (bare + Length(tail) != a.length) continue;
    if (tail.checksum && !frame::EndsWithChecksum(a.line)) {
      comment = kChecksumError;
      return ClsData::InvalidRcvChecksum;
    }
    return ClsData::NoError;
  }
  return Malformed(comment);
}

}  // namespace

ClsData::ErrorCode ClsData::AnalyzeSendCommand(const std::string& sndcmd, CmdSetting& setting,
                                               std::string& comment, ProtcolType protcolSet) const {
  if (sndcmd.empty()) {
    comment = kNoData;
    return NoData;
  }
  comment.clear();
  // Tested before the line ends go, so a line that starts with CR or LF is malformed.
  if (sndcmd.front() != frame::kStart) return Malformed(comment);
  std::string spare;
  const std::string_view line = WithoutLineEnds(sndcmd, spare);
  const auto letter = text::CharField(line, 3, 1);
  if (!letter) return Malformed(comment);
  const bool pfbr = powerSeries() == PowerSeriesPFBR;
  const Analysis analysis{line, text::CharCount(line), pfbr,
                          TailsFor(pfbr, protcolSet == ProtcolEia485)};
  const Row* row = FindRow(pfbr ? std::span<const Row>(kPfbrRows) : kPd3Rows, *letter);
  if (row == nullptr) return InvalidSndCommand;
  std::size_t bare = 0;
  if (const ErrorCode result = row->read(analysis, setting, comment, bare); result != NoError) {
    return result;
  }
  return CheckFrame(analysis, bare, comment);
}

}  // namespace Tessaran
