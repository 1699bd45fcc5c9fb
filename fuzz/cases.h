#pragma once

// How each harness reads the choice bytes at the front of its input. The seed generator writes
// its seeds through the same Prefix functions, so harness and seeds cannot drift apart.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tessaran/protocol/cls_data.h"

namespace tessaran_fuzz {

inline char Byte(int32_t value) {
  return static_cast<char>(static_cast<unsigned char>(value));
}

// CheckReceiveCommand: the record's series (4: a number that names no series), the mode of the
// command sent (-1 and 11: no mode), the protocol, the record's channel (9: out of range).
struct ReplyCase {
  int32_t series;
  int32_t mode;
  int32_t protcol;
  int32_t channel;

  static ReplyCase Read(Input& in) {
    const auto series = static_cast<int32_t>(in.Choose(5));
    const auto mode = static_cast<int32_t>(in.Choose(13)) - 1;
    const auto protcol = static_cast<int32_t>(in.Choose(3));
    return {series, mode, protcol, static_cast<int32_t>(in.Choose(10))};
  }
  std::string Prefix() const {
    return {Byte(series), Byte(mode + 1), Byte(protcol), Byte(channel)};
  }
  // CheckReceiveCommand of a record of this case on `rcvcmd`.
  Tessaran::ClsData::ErrorCode Check(std::string& rcvcmd, std::string& comment,
                                     std::string& decision) const {
    Tessaran::ClsData record;
    record.setPowerSeries(series);
    record.setChannel(channel);
    Tessaran::ClsData::CmdSetting sent;
    sent.mode = mode;
    return record.CheckReceiveCommand(
        rcvcmd, comment, sent, static_cast<Tessaran::ClsData::ProtcolType>(protcol), decision);
  }
};

// CheckReceiveCommand_settingcheck: the query sent (the last two match none), the record's unit
// (2: neither), the record's protocol and the protocol argument.
inline constexpr std::string_view kQueryCommands[] = {"@00QV", "@00QF",     "@00V",
                                                      "@00QS", "@00QV\r\n", "@01QV"};

struct QueryCase {
  int32_t query;
  int32_t unit;
  int32_t recordProtcol;
  int32_t protcolSet;

  static QueryCase Read(Input& in) {
    const auto query = static_cast<int32_t>(in.Choose(std::size(kQueryCommands)));
    const auto unit = static_cast<int32_t>(in.Choose(3));
    const auto record = static_cast<int32_t>(in.Choose(3));
    return {query, unit, record, static_cast<int32_t>(in.Choose(3))};
  }
  std::string Prefix() const {
    return {Byte(query), Byte(unit), Byte(recordProtcol), Byte(protcolSet)};
  }
};

// CheckReceiveCommandComSet: the record's communicationSetting, -1 to 7 (-1 and 7 name none).
struct ComSetCase {
  int32_t setting;

  static ComSetCase Read(Input& in) { return {static_cast<int32_t>(in.Choose(9)) - 1}; }
  std::string Prefix() const { return {Byte(setting + 1)}; }
};

// AnalyzeSendCommand: the record's series and the protocol argument.
struct AnalyzeCase {
  int32_t series;
  int32_t protcol;

  static AnalyzeCase Read(Input& in) {
    const auto series = static_cast<int32_t>(in.Choose(5));
    return {series, static_cast<int32_t>(in.Choose(3))};
  }
  std::string Prefix() const { return {Byte(series), Byte(protcol)}; }
};

// ShapeIpAddress: whether the network command built from the address carries a checksum, and
// which address it sets (IpAddress, SubnetMask, DefaultGatWay, ReturnAddress).
struct AddressCase {
  bool checksum;
  int32_t field;

  static AddressCase Read(Input& in) {
    const bool checksum = in.Choose(2) == 1;
    return {checksum, static_cast<int32_t>(in.Choose(4))};
  }
  std::string Prefix() const { return {Byte(checksum ? 1 : 0), Byte(field)}; }
};

// Text helpers: a character index and a field width used against the text.
struct TextCase {
  int32_t index;
  int32_t width;

  static TextCase Read(Input& in) {
    const auto index = static_cast<int32_t>(in.Choose(256));
    return {index, static_cast<int32_t>(in.Choose(12))};
  }
  std::string Prefix() const { return {Byte(index), Byte(width)}; }
};

// Simulator: series, EIA-485 / reply checksum / 8-bit unit flags, EIA-485 ID, and the size of
// the pieces the stream is fed in (0: whole).
struct SimulatorCase {
  int32_t series;
  int32_t flags;
  int32_t id;
  int32_t piece;

  static constexpr int32_t kEia485 = 1;
  static constexpr int32_t kReplyChecksum = 2;
  static constexpr int32_t k8bit = 4;

  static SimulatorCase Read(Input& in) {
    const auto series = static_cast<int32_t>(in.Choose(4));
    const auto flags = static_cast<int32_t>(in.Choose(8));
    const auto id = static_cast<int32_t>(in.Choose(100));
    return {series, flags, id, static_cast<int32_t>(in.Choose(17))};
  }
  std::string Prefix() const { return {Byte(series), Byte(flags), Byte(id), Byte(piece)}; }
};

// The classic reply-line reader: the size of the pieces the stream delivers (1 to 256, as one
// read takes at most 256 bytes) and how the stream ends after its last byte.
struct ReplyLineCase {
  int32_t piece;
  int32_t ending;  // 0 the peer closes, 1 a read fails, 2 the stream is closed, 3 abort

  static ReplyLineCase Read(Input& in) {
    const auto piece = static_cast<int32_t>(in.Choose(256)) + 1;
    return {piece, static_cast<int32_t>(in.Choose(4))};
  }
  std::string Prefix() const { return {Byte(piece - 1), Byte(ending)}; }
};

}  // namespace tessaran_fuzz
