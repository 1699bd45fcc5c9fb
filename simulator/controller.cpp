/*
 * Turns one received command into one reply line by way of a verdict. Handle sends a text with
 * inner CR LF pairs to HandleGroup and any other to HandleLine; both check the frame, and
 * HandleLine then passes a matched table row to Execute, which picks the handler for the series or
 * the network settings. Refusals and results alike end in Answer, which alone formats replies, so
 * the handlers deal in verdicts and data. The configuration decides how a frame is read and how
 * its reply is built, while accepted commands change only the state.
 */
#include "simulator/controller.h"

#include <algorithm>
#include <stdexcept>

#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::Simulator {
namespace {

// What a table row does once its letters have matched. NetAddress and NetPort each serve several
// commands, which ExecuteNetwork tells apart by the last digit of the row's letters.
enum class Op {
  Dimmer,
  Light,
  Power,
  Status,
  OverCurrent,
  Init,
  Knob,
  CommandSetting,
  Version,
  PfbrStatus,
  NetAddress,
  NetPort
};

// The result of checking a command, kept free of wire numbers because the number for one refusal
// differs between two tables; see RefusalNumber.
enum class Verdict { Ok, BadCommand, BadChecksum, OutOfRange, Garbled };

// Bytes from 0x80 up fail whether char is signed or not: they are either negative, and so below
// 0x20, or above 0x7E.
bool IsPrintable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Empty text is refused explicitly, since all_of is true for an empty range. That is also why a
// lone "-" is not a number.
bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits, or a minus sign and digits: the only number forms an encoder writes.
std::optional<int> Number(std::string_view s) {
  const std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
  if (!IsDigits(digits)) return std::nullopt;
  return text::ParseInt32(s);
}

// A value that must be a number within [lo, hi].
Verdict InRange(std::optional<int> value, int lo, int hi) {
  // Text that is no number is a bad command, and a number outside the limits is out of range: for
  // a level, "12x" gives the first and "-05" the second.
  if (!value) return Verdict::BadCommand;
  return *value < lo || *value > hi ? Verdict::OutOfRange : Verdict::Ok;
}

// The channel field as an index: two digits up to maxIndex, or "FF" (all channels, index
// kChannels) where allowed. A field that is no channel notation at all is a bad command.
struct ChannelPick {
  Verdict verdict;
  int index;
};

// The field must hold exactly two characters; callers take it from a line already known to be long
// enough. The index may be used on an array only when the verdict is Ok, as a refused "42" still
// returns 42, and kChannels lies one past the last channel.
ChannelPick PickChannel(std::string_view field, int maxIndex, bool allowAll) {
  if (field == "FF") return {allowAll ? Verdict::Ok : Verdict::OutOfRange, kChannels};
  if (!IsDigits(field)) return {Verdict::BadCommand, 0};
  const int index = (field[0] - '0') * 10 + (field[1] - '0');
  return {index <= maxIndex ? Verdict::Ok : Verdict::OutOfRange, index};
}

// "ddd.ddd.ddd.ddd", each part at most 255.
Verdict CheckShapedAddress(std::string_view s) {
  if (s.size() != 15) return Verdict::BadCommand;
  Verdict verdict = Verdict::Ok;
  for (std::size_t part = 0; part < 4; ++part) {
    const std::string_view digits = s.substr(part * 4, 3);
    if (part < 3 && s[part * 4 + 3] != '.') return Verdict::BadCommand;
    if (!IsDigits(digits)) return Verdict::BadCommand;
    if (*text::ParseInt32(digits) > 255) verdict = Verdict::OutOfRange;
  }
  return verdict;
}

// Echoes a well-formed field even when no such channel exists, so a refusal of channel "42" comes
// back under "42". Text too short or without "@" is answered under "00".
std::string_view ReplyChannel(std::string_view line) {
  if (line.size() < 4 || line[0] != '@') return "00";
  const std::string_view field = line.substr(1, 2);
  return IsDigits(field) || field == "FF" ? field : "00";
}

// PFBR over EIA-485 numbers its refusals by a table of its own.
std::string_view RefusalNumber(Verdict verdict, bool busTable) {
  // The default case is BadCommand; Answer does not ask for a number when the verdict is Ok.
  // Outside the bus table, garbled and bad commands share "01", so a host cannot tell them apart
  // there.
  switch (verdict) {
    case Verdict::BadChecksum:
      return busTable ? "01" : "02";
    case Verdict::OutOfRange:
      return "03";
    case Verdict::Garbled:
      return busTable ? "02" : "01";
    default:
      return busTable ? "00" : "01";
  }
}

// Points into `net` itself, so the caller can assign through it. The result is null for '4' and
// '6', which are ports; the NetAddress rows carry just the four digits handled here.
std::string* NetworkAddressField(NetworkSettings& net, char which) {
  switch (which) {
    case '1':
      return &net.ipAddress;
    case '2':
      return &net.subnetMask;
    case '3':
      return &net.defaultGateway;
    case '5':
      return &net.returnAddress;
    default:
      return nullptr;
  }
}

}  // namespace

// One command a controller knows: its letters and how many data characters follow them. A default
// Row has empty letters, which is how HandleLine sees that nothing matched; op is no help there,
// as its zero value is Dimmer.
struct Controller::Row {
  std::string_view letters;
  std::size_t width;
  Op op;
  bool network() const { return op == Op::NetAddress || op == Op::NetPort; }
};

// The defaults mean success without data, so a handler's `return {}` becomes a plain "O" reply.
struct Controller::Outcome {
  Verdict verdict = Verdict::Ok;
  std::string data;
};

// Returns the first problem found, in the order of the checks. Configure relies on it to keep out
// values that would break the fixed widths of replies, such as a version of more than three
// digits.
std::optional<std::string> CheckConfig(const ControllerConfig& c) {
  if (c.series < ClsData::PowerSeriesPD3 || c.series > ClsData::PowerSeriesPFBR)
    return "series must be PD3, PSB3, PSCC or PFBR";
  if (c.id < 0 || c.id > 99) return "EIA-485 ID must be 0 to 99";
  if (c.unit != ClsData::_10bit && c.unit != ClsData::_8bit) return "unit must be 8 or 10 bit";
  if (c.knob < 0 || c.knob > 1023) return "knob value must be 0 to 1023";
  if (c.version < 0 || c.version > 999) return "version must be 0 to 999";
  if (c.status < 0 || c.status > 9999) return "status must be 0 to 9999";
  return std::nullopt;
}

std::string Describe(const ControllerConfig& c) {
  static constexpr std::string_view kNames[] = {"PD3", "PSB3", "PSCC", "PFBR"};
  // Guards the array index, since a configuration may be described without having passed
  // CheckConfig. The names are indexed by the enum value and must stay in its order.
  const bool known = c.series >= ClsData::PowerSeriesPD3 && c.series <= ClsData::PowerSeriesPFBR;
  std::string out(known ? kNames[c.series] : "unknown series");
  if (c.series == ClsData::PowerSeriesPFBR)
    out.append(c.unit == ClsData::_8bit ? ", 8 bit" : ", 10 bit");
  if (c.eia485) {
    out.append(", EIA-485 ID ");
    text::AppendDecimal(out, c.id, 2);
  } else {
    out.append(", TCP/IP");
  }
  out.append(c.replyChecksum ? ", reply checksum on" : ", reply checksum off");
  return out;
}

Controller::Controller(ControllerConfig config) {
  Configure(config);
}

void Controller::Configure(const ControllerConfig& config) {
  // Checked before the assignment, so a refused configuration leaves the one in force untouched.
  if (auto problem = CheckConfig(config)) throw std::invalid_argument(*problem);
  config_ = config;
}

// The unit counts for PFBR alone; any other series stays at 255 even though its default unit is 10
// bit.
int Controller::MaxLevel() const {
  return Pfbr() && config_.unit == ClsData::_10bit ? 1023 : 255;
}

std::string Controller::Handle(std::string_view command) {
  if (command.empty()) return {};
  // A single line arrives without its final CR LF, so a pair inside the text marks the network
  // group command.
  if (command.find("\r\n") != std::string_view::npos) return HandleGroup(command);
  return HandleLine(command);
}

std::string Controller::HandleOverlong() {
  // With no line to read, the reply goes out under channel "00". It is not marked as a network
  // reply, so the EIA-485 pair and the PFBR bus numbers still apply.
  return Answer({}, {Verdict::Garbled, {}}, false);
}

std::string Controller::HandleLine(std::string_view line) {
  if (!IsPrintable(line)) return Answer(line, {Verdict::Garbled, {}}, false);
  static constexpr Row kPd3Rows[] = {{"F", 3, Op::Dimmer},      {"S", 2, Op::Light},
                                     {"L", 1, Op::Power},       {"M", 0, Op::Status},
                                     {"C", 0, Op::OverCurrent}, {"R", 0, Op::Init}};
  static constexpr Row kPfbrRows[] = {{"F", 4, Op::Dimmer},  {"L", 1, Op::Power},
                                      {"QV", 0, Op::Knob},   {"QF", 0, Op::CommandSetting},
                                      {"V", 0, Op::Version}, {"QS", 0, Op::PfbrStatus}};
  static constexpr Row kNetworkRows[] = {{"E01", 15, Op::NetAddress}, {"E02", 15, Op::NetAddress},
                                         {"E03", 15, Op::NetAddress}, {"E04", 5, Op::NetPort},
                                         {"E05", 15, Op::NetAddress}, {"E06", 5, Op::NetPort}};
  // The shortest command is "@", two channel characters and one letter. The substr calls below
  // depend on this check.
  if (line.size() < 4 || line[0] != '@') return Answer(line, {Verdict::BadCommand, {}}, false);

  const std::string_view letters = line.substr(3);
  // A copy rather than a pointer into the table, because the width may be changed below for the
  // unit in force.
  Row row{};
  const auto pick = [&](const auto& rows) {
    for (const Row& r : rows)
      if (letters.starts_with(r.letters)) row = r;
  };
  // Network commands are looked up first and work for every series. No letters in a table begin
  // with those of another row in it, so at most one row matches and the order of rows does not
  // matter.
  pick(kNetworkRows);
  if (row.letters.empty()) Pfbr() ? pick(kPfbrRows) : pick(kPd3Rows);
  if (row.letters.empty()) return Answer(line, {Verdict::BadCommand, {}}, false);
  // The table holds the 10-bit width. At 8 bit the level takes three digits, so "@00F0255" is a
  // bare command at 10 bit and "@00F255" at 8 bit.
  if (Pfbr() && row.op == Op::Dimmer && config_.unit == ClsData::_8bit) row.width = 3;

  const bool network = row.network();
  const std::size_t idWidth = network || !config_.eia485 ? 0 : (Pfbr() ? 1 : 2);
  // For a PD3 dimmer command on EIA-485 this is 3 + 1 + 3 + 2 = 9, as in "@02F12805" with ID 05,
  // and 11 characters with a checksum. Without EIA-485 the two lengths are 7 and 9.
  const std::size_t bare = 3 + row.letters.size() + row.width + idWidth;
  if (line.size() != bare && line.size() != bare + 2)
    return Answer(line, {Verdict::BadCommand, {}}, network);
  // The checksum covers everything before it, the ID field included, and is compared as text.
  if (line.size() == bare + 2 && frame::Checksum(line.substr(0, bare)) != line.substr(bare))
    return Answer(line, {Verdict::BadChecksum, {}}, network);
  if (idWidth > 0) {
    const std::optional<int> id = Number(line.substr(bare - idWidth, idWidth));
    if (!id) return Answer(line, {Verdict::BadCommand, {}}, network);
    // Empty text means silence. This comes after the checksum, so a damaged ID is refused rather
    // than taken for another controller's, and before Execute, so a frame for another controller
    // changes nothing here.
    if (*id != (Pfbr() ? 0 : config_.id)) return {};
  }
  const std::string_view data = line.substr(3 + row.letters.size(), row.width);
  return Answer(line, Execute(row, line.substr(1, 2), data), network);
}

// "@00E01" address, "E02" mask, "E04" port, "E03" gateway, joined by CR LF; the checksum, when
// present, follows the gateway and covers everything before it, inner CR LF pairs included.
std::string Controller::HandleGroup(std::string_view text) {
  static constexpr std::string_view kSep = "\r\n";
  std::array<std::string_view, 4> parts{};
  std::size_t count = 0;
  for (std::size_t begin = 0;;) {
    const std::size_t end = text.find(kSep, begin);
    // A fifth part is refused before it could be written past the array. A trailing CR LF counts
    // too, as it leaves an empty last part.
    if (count == parts.size()) return Answer(text, {Verdict::BadCommand, {}}, true);
    parts[count++] = text.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (end == std::string_view::npos) break;
    begin = end + kSep.size();
  }
  const std::string_view head = parts[0];
  for (std::size_t i = 0; i < count; ++i)
    if (!IsPrintable(parts[i])) return Answer(head, {Verdict::Garbled, {}}, true);
  // The sizes are 1 + 2 + 3 + 15 = 21 for the first line, 3 + 15 = 18 for mask and gateway, and 3
  // + 5 = 8 for the port; a gateway line of 20 ends in a checksum. Fixing them here lets the
  // substr calls below cut fields without further checks.
  const bool shaped =
      count == 4 && head.size() == 21 && head.starts_with('@') && head.substr(3, 3) == "E01" &&
      parts[1].size() == 18 && parts[1].starts_with("E02") && parts[2].size() == 8 &&
      parts[2].starts_with("E04") && (parts[3].size() == 18 || parts[3].size() == 20) &&
      parts[3].starts_with("E03");
  if (!shaped) return Answer(head, {Verdict::BadCommand, {}}, true);
  if (parts[3].size() == 20) {
    // Summed over the original text and not the parts, because the parts have lost the CR LF pairs
    // that the checksum covers.
    const std::string_view summed = text.substr(0, text.size() - 2);
    if (frame::Checksum(summed) != text.substr(summed.size()))
      return Answer(head, {Verdict::BadChecksum, {}}, true);
  }

  // All four or none: check every value before any is stored.
  const std::string_view address = head.substr(6);
  const std::string_view mask = parts[1].substr(3);
  const std::string_view port = parts[2].substr(3);
  const std::string_view gateway = parts[3].substr(3, 15);
  // The group is accepted on channel "00" alone. The first failure in the order channel, address,
  // mask, port, gateway decides the refusal number.
  Verdict verdict = PickChannel(head.substr(1, 2), 0, false).verdict;
  for (const Verdict v : {CheckShapedAddress(address), CheckShapedAddress(mask),
                          InRange(Number(port), 1, 65535), CheckShapedAddress(gateway)}) {
    if (verdict == Verdict::Ok) verdict = v;
  }
  if (verdict != Verdict::Ok) return Answer(head, {verdict, {}}, true);
  NetworkSettings& net = state_.network;
  net.ipAddress = address;
  net.subnetMask = mask;
  // The port was parsed and range-checked in the loop above, so the result is present here.
  net.receivePort = *Number(port);
  net.defaultGateway = gateway;
  return Answer(head, {}, true);
}

Controller::Outcome Controller::Execute(const Row& row, std::string_view channel,
                                        std::string_view data) {
  // Network rows are split off first because they mean the same for every series and would fall
  // into the default case of the other two handlers.
  if (row.network()) return ExecuteNetwork(row, channel, data);
  return Pfbr() ? ExecutePfbr(row, channel, data) : ExecutePd3(row, channel, data);
}

Controller::Outcome Controller::ExecutePd3(const Row& row, std::string_view channel,
                                           std::string_view data) {
  const bool power = row.op == Op::Power;
  const bool wide = row.op == Op::OverCurrent || row.op == Op::Init;
  // The power command also takes "08", as the library's own analyser reads it.
  const ChannelPick ch =
      PickChannel(channel, wide ? 0 : (power ? kChannels : kChannels - 1), power);
  if (ch.verdict != Verdict::Ok) return {ch.verdict, {}};
  const auto index = static_cast<std::size_t>(ch.index);
  switch (row.op) {
    case Op::Dimmer: {
      const std::optional<int> level = Number(data);
      if (Verdict v = InRange(level, 0, MaxLevel()); v != Verdict::Ok) return {v, {}};
      state_.channels[index].level = *level;
      return {};
    }
    case Op::Light: {
      const std::optional<int> mode = Number(data);
      if (Verdict v = InRange(mode, ClsData::Always, ClsData::_40ms); v != Verdict::Ok)
        return {v, {}};
      state_.channels[index].lightMode = *mode;
      return {};
    }
    case Op::Power: {
      const std::optional<int> onoff = Number(data);
      if (Verdict v = InRange(onoff, 0, 1); v != Verdict::Ok) return {v, {}};
      if (ch.index == kChannels) {
        for (ChannelState& c : state_.channels) c.on = *onoff == 1;
      } else {
        state_.channels[index].on = *onoff == 1;
      }
      return {};
    }
    case Op::Status: {
      // Positions 5-7, 10-11 and 14 of the reply are what a host reads; the letters of the
      // commands that set each value fill the rest.
      const ChannelState& c = state_.channels[index];
      // Level 128, light mode 1 and power on give "F128,S01,L1". Behind "@00O" the level lands at
      // positions 5-7, the mode at 10-11 and the power digit at 14, so changing any width here
      // moves what a host reads.
      std::string out = "F";
      text::AppendDecimal(out, c.level, 3);
      out.append(",S");
      text::AppendDecimal(out, c.lightMode, 2);
      out.append(",L");
      out.push_back(c.on ? '1' : '0');
      return {Verdict::Ok, std::move(out)};
    }
    case Op::OverCurrent:
      return {Verdict::Ok, "00"};
    case Op::Init:
      // Resets level, light mode and power of all channels; the network settings stay.
      state_.channels = {};
      return {};
    default:
      return {Verdict::BadCommand, {}};
  }
}

Controller::Outcome Controller::ExecutePfbr(const Row& row, std::string_view channel,
                                            std::string_view data) {
  // One channel exists, so anything but "00" is refused, "FF" included.
  const ChannelPick ch = PickChannel(channel, 0, false);
  if (ch.verdict != Verdict::Ok) return {ch.verdict, {}};
  ChannelState& only = state_.channels[0];
  const bool tenBit = config_.unit == ClsData::_10bit;
  const int width = tenBit ? 4 : 3;
  // A value taken at 10 bit is reported within the range of the unit in force.
  const auto unitValue = [&](int value) {
    // The clamp matters because Configure keeps the state: a level of 1000 stored at 10 bit reads
    // "0255"-free as plain "255" after a change to 8 bit. The stored level itself is not changed,
    // so going back to 10 bit shows "1000" again.
    return text::FormatDecimal(std::min(value, MaxLevel()), width);
  };
  switch (row.op) {
    case Op::Dimmer: {
      const std::optional<int> level = Number(data);
      if (Verdict v = InRange(level, 0, MaxLevel()); v != Verdict::Ok) return {v, {}};
      only.level = *level;
      return {};
    }
    case Op::Power: {
      const std::optional<int> onoff = Number(data);
      if (Verdict v = InRange(onoff, 0, 1); v != Verdict::Ok) return {v, {}};
      only.on = *onoff == 1;
      return {};
    }
    case Op::Knob:
      return {Verdict::Ok, unitValue(config_.knob)};
    case Op::CommandSetting:
      return {Verdict::Ok, unitValue(only.level)};
    case Op::Version:
      return {Verdict::Ok, text::FormatDecimal(config_.version, 3)};
    case Op::PfbrStatus:
      return {Verdict::Ok, text::FormatDecimal(config_.status, 4)};
    default:
      return {Verdict::BadCommand, {}};
  }
}

Controller::Outcome Controller::ExecuteNetwork(const Row& row, std::string_view channel,
                                               std::string_view data) {
  const ChannelPick ch = PickChannel(channel, 0, false);
  if (ch.verdict != Verdict::Ok) return {ch.verdict, {}};
  NetworkSettings& net = state_.network;
  // The last digit of "E01" to "E06", which says which setting is meant.
  const char which = row.letters[2];
  if (row.op == Op::NetPort) {
    const std::optional<int> port = Number(data);
    // Five digits can hold more than a port, so "00000" and "70000" are both refused as out of
    // range.
    if (Verdict v = InRange(port, 1, 65535); v != Verdict::Ok) return {v, {}};
    (which == '4' ? net.receivePort : net.returnPort) = *port;
    return {};
  }
  // Checked before the store, so a refused address leaves the old one in place. The text is kept
  // with its leading zeros, as it arrived.
  if (Verdict v = CheckShapedAddress(data); v != Verdict::Ok) return {v, {}};
  *NetworkAddressField(net, which) = data;
  return {};
}

std::string Controller::Answer(std::string_view line, const Outcome& outcome, bool network) const {
  std::string out;
  frame::Begin(out, ReplyChannel(line));
  if (outcome.verdict == Verdict::Ok) {
    out.push_back('O');
    out.append(outcome.data);
  } else {
    out.push_back('N');
    // The bus table applies when all three hold: PFBR, EIA-485 on, and not a network command. A
    // bad checksum is thus "01" there and "02" everywhere else.
    out.append(RefusalNumber(outcome.verdict, Pfbr() && config_.eia485 && !network));
  }
  // The pair carries the configured ID even for PFBR, whose commands are addressed with "0".
  // Network replies leave it out, just as network commands have no ID field.
  const bool pair = config_.eia485 && !network;
  frame::Finish(out, pair ? text::FormatDecimal(config_.id, 2) : std::string(),
                config_.replyChecksum);
  return out;
}

}  // namespace Tessaran::Simulator
