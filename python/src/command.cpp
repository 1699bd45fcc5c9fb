/*
 * Turns a command name and a Python value into a frame, with a record of what was sent.
 * BuildCommand finds the name's row in a static table, checks that a value is present exactly when
 * the row takes one, fills the ClsData record from the link, mode, channel and value, and lets
 * that record make the frame. Wrong types raise TypeError; values out of range and unusable names
 * raise ValueError. Number and Switch also serve the bus's timing keywords.
 */
#include "command.h"

#include <array>
#include <functional>
#include <map>

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

// The series a command belongs to. Pd3 covers every series other than PFBR, since FindRow compares
// only with that one.
enum class Family { Pd3, Pfbr, Any };

// Stores a command's Python value in the property of the channel at the given index.
using ValueSetter = std::function<void(ClsData&, const py::object&, std::size_t)>;

// What one name does to the settings record; `value` is the Python argument.
struct Row {
  const char* name;
  Family family;
  // The network rows carry ModeDimmer; what tells them apart is the communication setting that
  // Network stores in the record.
  ClsData::ModeType mode;
  ReplyKind kind;
  // Filled only in the Query rows, and copied unchanged into the Command.
  const char* bareQuery;
  ValueSetter apply;  // empty: the command takes no value
};

// The value of the channel's own property; PFBR and "all" keep theirs in channel 1's.
std::size_t PropertyIndex(const ClsData& data) {
  const int32_t ch = data.channel();
  // The range test also keeps the index inside the record's arrays. Channel 2 gives index 2 on
  // other series but 0 on PFBR, and a negative channel gives 0.
  if (data.powerSeries() == ClsData::PowerSeriesPFBR || ch < 0 || ch >= ClsData::kChannels) {
    return 0;
  }
  return static_cast<std::size_t>(ch);
}

std::string Text(const py::object& value, const char* what) {
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error(std::string(what) + " must be a str, not " +
                         py::repr(value).cast<std::string>());
  }
  return value.cast<std::string>();
}

int32_t Port(const py::object& value) {
  return Number(value, 1, 65535, "port");
}

void SetNetwork(ClsData& data, const py::object& value) {
  // A Python str is itself a sequence, so without its own test a text of four characters would
  // pass the length check.
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
      py::len(value) != 4) {
    throw py::type_error("network takes (ip_address, subnet_mask, receive_port, default_gateway)");
  }
  const py::sequence v = value;
  data.setIpAddressSet(Text(v[0], "ip_address"));
  data.setSubNetMask(Text(v[1], "subnet_mask"));
  data.setReceivePortNo(Port(v[2]));
  data.setDefaultGateway(Text(v[3], "default_gateway"));
}

// Wraps a setter as a row's action; these settings belong to the whole controller, so the channel
// index is ignored. The value is stored first, so one that is refused throws before the setting
// type changes.
ValueSetter Network(ClsData::CommunicationSettingType type,
                    std::function<void(ClsData&, const py::object&)> set) {
  return [type, set](ClsData& d, const py::object& v, std::size_t) {
    set(d, v);
    d.setCommunicationSetting(type);
  };
}

const ValueSetter kNothing = nullptr;

// Long because it is the table: one row per command name.
const std::vector<Row>& Rows() {
  using C = ClsData;
  // Kept for the life of the process, so FindRow can return references into it. The order of the
  // rows is the order in which CommandNames lists them.
  static const std::vector<Row> rows = {
      {"level", Family::Any, C::ModeDimmer, ReplyKind::Command, "",
       [](C& d, const py::object& v, std::size_t i) {
         SetChannelDimmer(d, i, Number(v, 0, 9999, "level"));
       }},
      {"light_mode", Family::Pd3, C::ModeLight, ReplyKind::Command, "",
       [](C& d, const py::object& v, std::size_t i) {
         SetChannelLightMode(d, i, Number(v, C::Always, C::_40ms, "light mode"));
       }},
      {"power", Family::Any, C::ModePowerOnOff, ReplyKind::Command, "",
       [](C& d, const py::object& v, std::size_t i) {
         SetChannelPower(d, i, Switch(v, "power") ? C::TypeOn : C::TypeOff);
       }},
      {"status", Family::Pd3, C::ModeCheckSettingStatus, ReplyKind::Command, "", kNothing},
      {"over_current", Family::Pd3, C::ModeCheckOverCurrent, ReplyKind::Command, "", kNothing},
      {"init", Family::Pd3, C::ModeInitAllChannel, ReplyKind::Command, "", kNothing},
      {"query_knob", Family::Pfbr, C::ModeKnobStatus, ReplyKind::Query, "@00QV", kNothing},
      {"query_command_setting", Family::Pfbr, C::ModeCommandStatus, ReplyKind::Query, "@00QF",
       kNothing},
      {"query_version", Family::Pfbr, C::ModeVersionCheck, ReplyKind::Query, "@00V", kNothing},
      {"query_status", Family::Pfbr, C::ModeStatusCheck, ReplyKind::Query, "@00QS", kNothing},
      {"ip_address", Family::Any, C::ModeDimmer, ReplyKind::NetworkSetting, "",
       Network(C::IpAddress,
               [](C& d, const py::object& v) { d.setIpAddressSet(Text(v, "ip_address")); })},
      {"subnet_mask", Family::Any, C::ModeDimmer, ReplyKind::NetworkSetting, "",
       Network(C::SubnetMask,
               [](C& d, const py::object& v) { d.setSubNetMask(Text(v, "subnet_mask")); })},
      {"receive_port", Family::Any, C::ModeDimmer, ReplyKind::NetworkSetting, "",
       Network(C::ReceivePort, [](C& d, const py::object& v) { d.setReceivePortNo(Port(v)); })},
      {"default_gateway", Family::Any, C::ModeDimmer, ReplyKind::NetworkSetting, "",
       Network(C::DefaultGatWay,
               [](C& d, const py::object& v) { d.setDefaultGateway(Text(v, "default_gateway")); })},
      {"return_address", Family::Any, C::ModeDimmer, ReplyKind::NetworkSetting, "",
       Network(C::ReturnAddress,
               [](C& d, const py::object& v) { d.setReturnIpAddress(Text(v, "return_address")); })},
      {"return_port", Family::Any, C::ModeDimmer, ReplyKind::NetworkSetting, "",
       Network(C::ReturnPort, [](C& d, const py::object& v) { d.setReturnPortNo(Port(v)); })},
      {"network", Family::Any, C::ModeDimmer, ReplyKind::NetworkSetting, "",
       Network(C::IpSubnetGateWay, SetNetwork)},
  };
  return rows;
}

const Row& FindRow(const std::string& name, ClsData::PowerType series) {
  for (const Row& row : Rows()) {
    if (name != row.name) continue;
    const bool pfbr = series == ClsData::PowerSeriesPFBR;
    // A known name used with the wrong series gets its own message instead of being reported as
    // unknown.
    if ((row.family == Family::Pd3 && pfbr) || (row.family == Family::Pfbr && !pfbr)) {
      throw py::value_error("the " + SeriesName(series) + " series has no command '" + name + "'");
    }
    return row;
  }
  // The list holds the names of both families, including those the given series would refuse.
  std::string known;
  for (const std::string& n : CommandNames()) known += (known.empty() ? "" : ", ") + n;
  throw py::value_error("unknown command '" + name + "'; commands: " + known);
}

// Only None counts as no value, so 0 and False are values like others, and passing None is the
// same as leaving the value out.
void CheckValue(const Row& row, const py::object& value) {
  const bool wants = row.apply != nullptr;
  if (wants && value.is_none()) throw py::type_error(std::string(row.name) + " needs a value");
  if (!wants && !value.is_none()) throw py::type_error(std::string(row.name) + " takes no value");
}

}  // namespace

int32_t Number(const py::object& value, long lo, long hi, const char* what) {
  // A bool has __index__ too, so it is refused by name. Asking for __index__ lets in integer types
  // other than int and keeps out floats, even 3.0.
  if (py::isinstance<py::bool_>(value) || !py::hasattr(value, "__index__")) {
    throw py::type_error(std::string(what) + " must be an int, not " +
                         py::repr(value).cast<std::string>());
  }
  const py::int_ number(value);
  // Compared as Python ints, so that 2**40 is out of range rather than out of a C++ type.
  if (number < py::int_(lo) || number > py::int_(hi)) {
    throw py::value_error(std::string(what) + " must be from " + std::to_string(lo) + " to " +
                          std::to_string(hi) + ", not " + py::repr(number).cast<std::string>());
  }
  // The narrowing keeps the value as long as the caller's bounds fit in 32 bits; the largest used
  // here is 65535.
  return static_cast<int32_t>(number.cast<long>());
}

// Takes no truth values: 0, 1 and None raise TypeError.
bool Switch(const py::object& value, const char* what) {
  if (!py::isinstance<py::bool_>(value)) {
    throw py::type_error(std::string(what) + " takes True or False, not " +
                         py::repr(value).cast<std::string>());
  }
  return value.cast<bool>();
}

const std::vector<std::string>& CommandNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Row& row : Rows()) v.emplace_back(row.name);
    return v;
  }();
  return names;
}

Command BuildCommand(ClsData& data, const std::string& name, const py::object& value,
                     int32_t channel, const LinkSettings& link) {
  // The name and the presence of a value are checked before the record is touched. A refusal later
  // on, by the row's setter or the frame maker, leaves the record partly filled.
  const Row& row = FindRow(name, link.series);
  CheckValue(row, value);
  Apply(link, data);
  data.setMode(row.mode);
  data.setChannel(channel);
  // Reads the channel back from the record, so it must come after setChannel.
  const std::size_t index = PropertyIndex(data);
  if (row.apply) row.apply(data, value, index);

  Command cmd{name, link, row.kind, "", "", row.bareQuery, {}};
  const ClsData::ErrorCode rc = row.kind == ReplyKind::NetworkSetting
                                    ? data.MakeSendCommandComSet(cmd.frame, cmd.comment)
                                    : data.MakeSendCommand(cmd.frame, cmd.comment);
  if (rc != ClsData::NoError) throw py::value_error(name + " cannot address all channels");
  // Read from the record after the frame is made, so that they are the values the record holds and
  // not the Python argument.
  cmd.sent = ChannelValues(data, index);
  cmd.sent.mode = data.mode();
  cmd.sent.channel = data.channel();
  return cmd;
}

}  // namespace Tessaran::Python
