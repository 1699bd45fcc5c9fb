/*
 * Gives Python the result of a command: the Error enum, ChannelStatus, OverCurrent and the Outcome
 * that carries them. A failed command normally stays an Outcome with its error set, while
 * RaiseUsageError turns the codes picked by IsUsageError into exceptions. ErrorObject is the one
 * translation from std::error_code to Python, used by the properties, the repr and pickling. State
 * and FromState define the pickled form, and equality compares the same State tuples.
 */
#include "outcome.h"

#include "docs.h"

#include <pybind11/operators.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

// Picks the codes that are raised instead of returned. A code added to Errc counts as an ordinary
// result until it is listed here.
bool IsUsageError(const std::error_code& error) {
  // Numbers mean something only within their category: a system error may share its number with an
  // Errc, so the category is compared before the cast. An empty error_code also leaves here, as
  // its category is the system's.
  if (error.category() != ErrorCategory()) return false;
  switch (static_cast<Errc>(error.value())) {
    case Errc::InvalidChannel:
    case Errc::InvalidLevel:
    case Errc::InvalidLightMode:
    case Errc::Unsupported:
    case Errc::InvalidOptions:
    case Errc::InvalidAddress:
    case Errc::WouldDeadlock:
    case Errc::InvalidPort:
      return true;
    default:
      return false;
  }
}

// Python's own repr adds the quotes and escapes control characters, so a carriage return in a
// frame shows as \r and the text stays on one line.
std::string Quoted(const std::string& text) {
  return py::repr(py::str(text)).cast<std::string>();
}

// Error and value appear only when set; the frame, the reply and the number of writes are shown
// even when empty or zero.
std::string Repr(const PyOutcome& o) {
  std::string text = "Outcome(accepted=" + std::string(o.outcome.accepted ? "True" : "False");
  if (o.outcome.error)
    text += ", error=" + py::str(ErrorObject(o.outcome.error)).cast<std::string>();
  text += ", frame=" + Quoted(o.outcome.frame) + ", reply=" + Quoted(o.outcome.reply);
  if (!o.value.is_none()) text += ", value=" + py::repr(o.value).cast<std::string>();
  return text + ", writes=" + std::to_string(o.outcome.writes) + ")";
}

void BindErrors(py::module_& m) {
  // These names are what Python code refers to, and the numbers behind them are what a pickled
  // Outcome stores, so changing either affects users of the module or their saved data.
  py::enum_<Errc>(m, "Error", py::arithmetic(), Doc("Error"))
      .value("INVALID_CH_DIMMER", Errc::InvalidChDimmer)
      .value("INVALID_CH_FLASH", Errc::InvalidChFlash)
      .value("INVALID_CH_CHECK_STATUS", Errc::InvalidChCheckStatus)
      .value("INVALID_RCV_LENGTH", Errc::InvalidRcvLength)
      .value("INVALID_RCV_COMMAND", Errc::InvalidRcvCommand)
      .value("INVALID_RCV_CHECKSUM", Errc::InvalidRcvChecksum)
      .value("INVALID_RCV_OUT_RANGE", Errc::InvalidRcvOutRange)
      .value("TIMEOUT", Errc::Timeout)
      .value("NO_DATA", Errc::NoData)
      .value("INVALID_SND_COMMAND", Errc::InvalidSndCommand)
      .value("CONTROLLER_REFUSED", Errc::ControllerRefused)
      .value("NOT_ACCEPTED", Errc::NotAccepted)
      .value("CONNECTION_REFUSED", Errc::ConnectionRefused)
      .value("HOST_UNREACHABLE", Errc::HostUnreachable)
      .value("CONNECT_TIMEOUT", Errc::ConnectTimeout)
      .value("CLOSED_BY_CONTROLLER", Errc::ClosedByController)
      .value("REPLY_WITHOUT_LINE_END", Errc::ReplyWithoutLineEnd)
      .value("REPLY_TOO_LONG", Errc::ReplyTooLong)
      .value("LINK_ERROR", Errc::LinkError)
      .value("NOT_CONNECTED", Errc::NotConnected)
      .value("CANCELLED", Errc::Cancelled)
      .value("TOO_MANY_OPEN_FILES", Errc::TooManyOpenFiles)
      .value("STOPPED_ANSWERING", Errc::StoppedAnswering)
      .value("NO_SUCH_DEVICE", Errc::NoSuchDevice)
      .value("DEVICE_BUSY", Errc::DeviceBusy)
      .value("RS485_REFUSED", Errc::Rs485Refused)
      .value("LINE_HUNG_UP", Errc::LineHungUp)
      .value("BUS_MISMATCH", Errc::BusMismatch)
      .value("INVALID_CHANNEL", Errc::InvalidChannel)
      .value("INVALID_LEVEL", Errc::InvalidLevel)
      .value("INVALID_LIGHT_MODE", Errc::InvalidLightMode)
      .value("UNSUPPORTED", Errc::Unsupported)
      .value("INVALID_OPTIONS", Errc::InvalidOptions)
      .value("INVALID_ADDRESS", Errc::InvalidAddress)
      .value("WOULD_DEADLOCK", Errc::WouldDeadlock)
      .value("INVALID_PORT", Errc::InvalidPort)
      .def_property_readonly("message", [](Errc e) { return make_error_code(e).message(); });
}

// Used by both the constructor and unpickling. The braces fill ChannelStatus by position, so the
// order here must follow the order of its members.
ChannelStatus MakeStatus(int level, ClsData::LightType mode, bool on) {
  return {level, mode, on};
}

void BindValues(py::module_& m) {
  // The default for light_mode is converted to a Python object while this definition runs, not at
  // the first call, so ClsData::LightType must already be bound by then.
  py::class_<ChannelStatus>(m, "ChannelStatus", Doc("ChannelStatus"))
      .def(py::init(&MakeStatus), py::kw_only(), py::arg("level") = 0,
           py::arg("light_mode") = ClsData::Always, py::arg("on") = false)
      .def_readonly("level", &ChannelStatus::level)
      .def_readonly("light_mode", &ChannelStatus::lightMode)
      .def_readonly("on", &ChannelStatus::on)
      .def(py::self == py::self)  // NOLINT(misc-redundant-expression)
      .def(py::pickle(
          [](const ChannelStatus& s) { return py::make_tuple(s.level, s.lightMode, s.on); },
          [](const py::tuple& t) {
            // Reads the tuple by position, in the order the lambda above writes it: level, light
            // mode, on. A new field needs both lambdas changed together.
            return MakeStatus(t[0].cast<int>(), t[1].cast<ClsData::LightType>(), t[2].cast<bool>());
          }))
      .def("__repr__", [](const ChannelStatus& s) {
        return "ChannelStatus(level=" + std::to_string(s.level) +
               ", light_mode=" + py::str(py::cast(s.lightMode)).cast<std::string>() +
               ", on=" + (s.on ? "True" : "False") + ")";
      });
  py::enum_<OverCurrent>(m, "OverCurrent", Doc("OverCurrent"))
      .value("NORMAL", OverCurrent::Normal)
      .value("ABNORMAL", OverCurrent::Abnormal)
      .value("UNKNOWN", OverCurrent::Unknown);
}

}  // namespace

// The library reports its own category only; anything else would be the link's failure, and
// its own message stays with the outcome.
py::object ErrorObject(const std::error_code& error) {
  // An error_code is false when its value is 0, so success reaches Python as None and not as an
  // Error member.
  if (!error) return py::none();
  // Casting a foreign number straight to Errc could name an unrelated error, or none of the bound
  // members, so all foreign errors become LINK_ERROR.
  if (error.category() != ErrorCategory()) return py::cast(Errc::LinkError);
  return py::cast(static_cast<Errc>(error.value()));
}

// Returns quietly for success and for failures of the link or the controller; the caller then
// still has the outcome to hand on.
void RaiseUsageError(const Outcome& outcome) {
  if (!IsUsageError(outcome.error)) return;
  // pybind11 turns std::runtime_error into RuntimeError, which keeps this code apart from the
  // ValueError that the other usage errors become.
  if (outcome.error == Errc::WouldDeadlock) throw std::runtime_error(outcome.error.message());
  // The outcome's own problem text is preferred when there is one; the category's fixed message
  // for the code is the fallback.
  throw py::value_error(outcome.problem.empty() ? outcome.error.message() : outcome.problem);
}

// What pickling keeps of an outcome: every field, the error as its tessaran.Error value.
py::tuple State(const PyOutcome& p) {
  const Outcome& o = p.outcome;
  // An error of a foreign category is reduced to LINK_ERROR at this point, so its original number
  // and message do not survive pickling, and two different foreign errors compare as equal.
  const py::object error = ErrorObject(o.error);
  // 0 stands for no error, which FromState relies on. The unended input is stored as bytes because
  // it need not be valid UTF-8, which a Python str would require.
  return py::make_tuple(o.accepted, error.is_none() ? py::int_(0) : py::int_(error), o.frame,
                        o.commandComment, o.reply, o.comment, o.decision, py::bytes(o.unended),
                        o.writes, o.elapsed.count(), p.value, o.problem);
}

PyOutcome FromState(const py::tuple& t) {
  // The count must match the tuple made by State, and the indexes below its order. A field added
  // to one side only makes each unpickling fail here or puts values in the wrong members.
  if (t.size() != 12) throw std::runtime_error("not the state of an Outcome");
  PyOutcome p;
  Outcome& o = p.outcome;
  o.accepted = t[0].cast<bool>();
  // A stored 0 skips the assignment and leaves the error empty, so an accepted outcome comes back
  // without one.
  if (const int error = t[1].cast<int>()) o.error = make_error_code(static_cast<Errc>(error));
  o.frame = t[2].cast<std::string>();
  o.commandComment = t[3].cast<std::string>();
  o.reply = t[4].cast<std::string>();
  o.comment = t[5].cast<std::string>();
  o.decision = t[6].cast<std::string>();
  o.unended = t[7].cast<std::string>();
  o.writes = t[8].cast<int>();
  // State stores a bare count without a unit, and this line reads it as microseconds; a change to
  // the type of elapsed has to be matched here.
  o.elapsed = std::chrono::microseconds(t[9].cast<long long>());
  p.value = t[10];
  o.problem = t[11].cast<std::string>();
  return p;
}

void BindOutcome(py::module_& m) {
  BindErrors(m);
  BindValues(m);
  using Seconds = std::chrono::duration<double>;
  // The properties read through to the wrapped Outcome, while value is a Python object kept beside
  // it in PyOutcome.
  py::class_<PyOutcome>(m, "Outcome", Doc("Outcome"))
      .def_property_readonly("accepted", [](const PyOutcome& o) { return o.outcome.accepted; })
      .def_property_readonly("error",
                             [](const PyOutcome& o) { return ErrorObject(o.outcome.error); })
      .def_property_readonly("message",
                             [](const PyOutcome& o) {
                               // An empty error_code still has a message of its own, such as
                               // "Success", so no error is turned into an empty string here.
                               return o.outcome.error ? o.outcome.error.message() : std::string();
                             })
      .def_property_readonly("frame", [](const PyOutcome& o) { return o.outcome.frame; })
      .def_property_readonly("command_comment",
                             [](const PyOutcome& o) { return o.outcome.commandComment; })
      .def_property_readonly("reply", [](const PyOutcome& o) { return o.outcome.reply; })
      .def_property_readonly("comment", [](const PyOutcome& o) { return o.outcome.comment; })
      .def_property_readonly("decision", [](const PyOutcome& o) { return o.outcome.decision; })
      .def_property_readonly("unended",
                             [](const PyOutcome& o) { return py::bytes(o.outcome.unended); })
      .def_property_readonly("problem", [](const PyOutcome& o) { return o.outcome.problem; })
      .def_property_readonly("writes", [](const PyOutcome& o) { return o.outcome.writes; })
      .def_property_readonly("elapsed",
                             [](const PyOutcome& o) { return Seconds(o.outcome.elapsed).count(); })
      .def_readonly("value", &PyOutcome::value)
      .def("__bool__", [](const PyOutcome& o) { return o.outcome.accepted; })
      .def("__eq__",
           [](const PyOutcome& a, const py::object& b) -> py::object {
             // NotImplemented lets Python try the other operand and then fall back to identity, so
             // comparing an Outcome with a string gives False and does not raise.
             if (!py::isinstance<PyOutcome>(b))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             // Compares the two tuples with Python's own ==, so the value objects are equal by
             // their own rules and not by identity.
             return py::bool_(State(a).equal(State(b.cast<const PyOutcome&>())));
           })
      .def(py::pickle(&State, &FromState))
      .def("__repr__", &Repr);
}

}  // namespace Tessaran::Python
