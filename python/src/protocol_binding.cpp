// The offline protocol: frames and comments of any command, a frame read back into what it
// asks, and a reply checked against the command it answers. Nothing here opens a socket.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bindings.h"
#include "command.h"
#include "docs.h"
#include "link_settings.h"

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

// accepted() compares the decision with this text byte for byte. For plain commands that text is
// written by ClsData, so this constant has to equal the mark CheckReceiveCommand writes.
constexpr char kAccept[] = "○";
constexpr char kRefuse[] = "×";

// Analyze fills one of these per call. A frame that can't be read is told by error, so a caller
// has to look at error before relying on setting.
struct Analysis {
  ClsData::ErrorCode error = ClsData::NoError;
  std::string comment;
  ClsData::CmdSetting setting;
};

// A reply can be well formed and still refuse the command. That is why accepted() needs both
// NoError and the accept mark, and why error alone doesn't settle it.
struct ReplyCheck {
  ClsData::ErrorCode error = ClsData::NoError;
  std::string reply;  // without CR LF
  std::string comment;
  std::string decision;
  bool accepted() const { return error == ClsData::NoError && decision == kAccept; }
};

// Works on its own copy and drops every CR and LF, wherever they stand, not just a pair at the
// end.
std::string WithoutLineEnd(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// An answer letter "O" at its place, in a line already freed of CR and LF.
bool AnsweredO(const std::string& line) {
  // The size test comes first, so a line of three characters or fewer counts as not answered
  // instead of being read past its end. In "@01O" the letter at index 3 is 'O', which gives true.
  return line.size() > 3 && line[3] == 'O';
}

// Judges a reply by the kind of command it answers. The three cases call different checkers, but
// each leaves error, comment and decision filled.
ReplyCheck CheckReply(std::string reply, const Command& cmd) {
  ClsData data;
  // The command brings the link settings it was built with. They must be applied before
  // data.protcol() is read below, or the reply would be judged by default settings.
  Apply(cmd.link, data);
  ReplyCheck out;
  switch (cmd.kind) {
    // The only case where ClsData itself writes the decision. The other two derive it from the
    // error and the answer letter.
    case ReplyKind::Command:
      out.error =
          data.CheckReceiveCommand(reply, out.comment, cmd.sent, data.protcol(), out.decision);
      break;
    case ReplyKind::Query: {
      // The checker gets a copy, and what it leaves there becomes the comment. The decision is
      // read from reply, which keeps the text as received.
      std::string line = reply;
      // Compares with bareQuery, where the case above compares with the frame as sent.
      out.error = data.CheckReceiveCommand_settingcheck(line, cmd.bareQuery, data.protcol());
      out.comment = line;
      out.decision =
          out.error == ClsData::NoError && AnsweredO(WithoutLineEnd(reply)) ? kAccept : kRefuse;
      break;
    }
    // This checker is given neither the sent frame nor the protocol, so the reply is judged by its
    // own content alone.
    case ReplyKind::NetworkSetting:
      out.error = data.CheckReceiveCommandComSet(reply, out.comment);
      out.decision =
          out.error == ClsData::NoError && AnsweredO(WithoutLineEnd(reply)) ? kAccept : kRefuse;
      break;
  }
  // Line ends are taken off last, because the checkers above are handed the reply with them.
  out.reply = WithoutLineEnd(reply);
  return out;
}

// py::arithmetic lets Python compare members with plain integers. The names aren't exported to the
// module, so they are reached through the enum, as in ErrorCode.TIMEOUT.
void BindErrorCode(py::module_& m) {
  py::enum_<ClsData::ErrorCode>(m, "ErrorCode", py::arithmetic(), Doc("ErrorCode"))
      .value("NO_ERROR", ClsData::NoError)
      .value("INVALID_CH_DIMMER", ClsData::InvalidChDimmer)
      .value("INVALID_CH_FLASH", ClsData::InvalidChFlash)
      .value("INVALID_CH_CHECK_STATUS", ClsData::InvalidChCheckStatus)
      .value("INVALID_RCV_LENGTH", ClsData::InvalidRcvLength)
      .value("INVALID_RCV_COMMAND", ClsData::InvalidRcvCommand)
      .value("INVALID_RCV_CHECKSUM", ClsData::InvalidRcvChecksum)
      .value("INVALID_RCV_OUT_RANGE", ClsData::InvalidRcvOutRange)
      .value("TIMEOUT", ClsData::Timeout)
      .value("NO_DATA", ClsData::NoData)
      .value("INVALID_SND_COMMAND", ClsData::InvalidSndCommand);
}

void BindEnums(py::module_& m) {
  BindErrorCode(m);
  py::enum_<ClsData::ModeType>(m, "Mode", py::arithmetic(), Doc("Mode"))
      .value("DIMMER", ClsData::ModeDimmer)
      .value("LIGHT", ClsData::ModeLight)
      .value("POWER", ClsData::ModePowerOnOff)
      .value("SETTING_STATUS", ClsData::ModeCheckSettingStatus)
      .value("OVER_CURRENT", ClsData::ModeCheckOverCurrent)
      .value("INIT_ALL_CHANNELS", ClsData::ModeInitAllChannel)
      .value("KNOB_STATUS", ClsData::ModeKnobStatus)
      .value("COMMAND_STATUS", ClsData::ModeCommandStatus)
      .value("VERSION", ClsData::ModeVersionCheck)
      .value("STATUS", ClsData::ModeStatusCheck)
      .value("ERROR_RESET", ClsData::ModeErrorReset);
  // A Python name can't begin with a digit, so the unit comes first: _40us becomes US_40 and _1ms
  // becomes MS_1.
  py::enum_<ClsData::LightType>(m, "LightMode", py::arithmetic(), Doc("LightMode"))
      .value("ALWAYS", ClsData::Always)
      .value("US_40", ClsData::_40us)
      .value("US_80", ClsData::_80us)
      .value("US_120", ClsData::_120us)
      .value("US_200", ClsData::_200us)
      .value("US_600", ClsData::_600us)
      .value("MS_1", ClsData::_1ms)
      .value("MS_4", ClsData::_4ms)
      .value("MS_10", ClsData::_10ms)
      .value("MS_20", ClsData::_20ms)
      .value("MS_40", ClsData::_40ms);
}

void BindResults(py::module_& m) {
  // The holder must be shared_ptr because Encode returns one. Fields are read-only, so a frame
  // stays matched with the link settings that check_reply takes from the same object.
  py::class_<Command, std::shared_ptr<Command>>(m, "Encoded", Doc("Encoded"))
      .def_readonly("command", &Command::name)
      .def_readonly("frame", &Command::frame)
      .def_readonly("comment", &Command::comment)
      .def("__repr__", [](const Command& c) {
        // Each text goes through Python's own repr, so quotes and control characters such as CR
        // and LF show up escaped.
        return "Encoded(command=" + py::repr(py::str(c.name)).cast<std::string>() +
               ", frame=" + py::repr(py::str(c.frame)).cast<std::string>() +
               ", comment=" + py::repr(py::str(c.comment)).cast<std::string>() + ")";
      });
  // The parsed setting is turned into Python values only when a property is read. power is True
  // for TypeOn and False for anything else.
  py::class_<Analysis>(m, "Analysis", Doc("Analysis"))
      .def_readonly("error", &Analysis::error)
      .def_readonly("comment", &Analysis::comment)
      .def_property_readonly(
          "mode", [](const Analysis& a) { return static_cast<ClsData::ModeType>(a.setting.mode); })
      .def_property_readonly("channel",
                             [](const Analysis& a) { return ChannelObject(a.setting.channel); })
      .def_property_readonly("level", [](const Analysis& a) { return a.setting.dimmer; })
      .def_property_readonly(
          "light_mode",
          [](const Analysis& a) { return static_cast<ClsData::LightType>(a.setting.lightMode); })
      .def_property_readonly(
          "power", [](const Analysis& a) { return a.setting.powerOnOff == ClsData::TypeOn; });
  // Truth follows accepted(), so "if check_reply(...)" is false for a refusal even though an
  // object came back.
  py::class_<ReplyCheck>(m, "ReplyCheck", Doc("ReplyCheck"))
      .def_property_readonly("accepted", &ReplyCheck::accepted)
      .def_readonly("error", &ReplyCheck::error)
      .def_readonly("reply", &ReplyCheck::reply)
      .def_readonly("comment", &ReplyCheck::comment)
      .def_readonly("decision", &ReplyCheck::decision)
      .def("__bool__", &ReplyCheck::accepted);
}

// ClsData is made anew for each call, so no setting or channel carries over from an earlier one.
std::shared_ptr<Command> Encode(const std::string& command, const py::object& value,
                                const py::object& channel, const std::string& series,
                                const py::object& eia485Id, bool checksum, int unit) {
  ClsData data;
  return std::make_shared<Command>(BuildCommand(data, command, value, ParseChannel(channel),
                                                ParseLink(series, eia485Id, checksum, unit)));
}

// The link settings tell the parser how to read the frame, so they should be those it was encoded
// with. The defaults match those of encode.
Analysis Analyze(const std::string& frame, const std::string& series, const py::object& eia485Id,
                 bool checksum, int unit) {
  ClsData data;
  Apply(ParseLink(series, eia485Id, checksum, unit), data);
  Analysis out;
  out.error = data.AnalyzeSendCommand(frame, out.setting, out.comment, data.protcol());
  return out;
}

}  // namespace

void BindProtocol(py::module_& m) {
  BindEnums(m);
  BindResults(m);
  m.attr("COMMANDS") = py::tuple(py::cast(CommandNames()));
  m.def("encode", &Encode, py::arg("command"), py::arg("value") = py::none(), py::kw_only(),
        py::arg("channel") = 1, py::arg("series") = "pd3", py::arg("eia485_id") = py::none(),
        py::arg("checksum") = true, py::arg("unit") = 10, Doc("encode"));
  m.def("analyze", &Analyze, py::arg("frame"), py::kw_only(), py::arg("series") = "pd3",
        py::arg("eia485_id") = py::none(), py::arg("checksum") = true, py::arg("unit") = 10,
        Doc("analyze"));
  // sent has to be what encode returned. It carries its link settings, so none are asked for here.
  m.def(
      "check_reply",
      [](const std::string& reply, const Command& sent) { return CheckReply(reply, sent); },
      py::arg("reply"), py::arg("sent"), Doc("check_reply"));
}

}  // namespace Tessaran::Python
