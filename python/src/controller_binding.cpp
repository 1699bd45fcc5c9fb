// tessaran._core.Controller: one controller, every call returning an Outcome (call.h says how a
// call runs). The package's tessaran.Controller derives from it in Python for what Python does
// best: the with blocks, the observer kept by a weak reference, and the logging.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bindings.h"
#include "bus_binding.h"
#include "call.h"
#include "command.h"
#include "controller_link.h"
#include "docs.h"
#include "fork.h"
#include "link_settings.h"
#include "observer.h"
#include "outcome.h"

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

using Seconds = std::chrono::duration<double>;

// The C++ controller, dropped without the GIL: its destructor waits for the engine to finish
// every command in flight, and the engine's callbacks may be queued behind Python code. In a
// child after os.fork() it is left alone, as its engine is.
class PyController {
 public:
  // Members initialise in declaration order, and this list depends on it: the controller is built
  // from a copy of `bus` first, then `bus` is moved into bus_, and the reply timeout is read from
  // the finished controller's options. A null `bus` puts the controller on the shared Engine()
  // instead.
  PyController(ControllerOptions options, std::shared_ptr<ControllerBus> bus)
      : controller_(bus ? std::make_unique<Controller>(std::move(options), bus)
                        : std::make_unique<Controller>(std::move(options), Engine())),
        bus_(std::move(bus)),
        generation_(Generation()),
        replyTimeout_(controller_->options().replyTimeout) {}
  ~PyController() {
    // In a forked child neither member may run its destructor, so both handles are given up on
    // purpose and their memory stays allocated until the process ends.
    if (!SameProcess(generation_)) {
      static_cast<void>(controller_.release());  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks)
      // A shared_ptr has no release() of its own. Moving bus_ into a heap copy that is never
      // deleted keeps its count from dropping, and leaves bus_ empty for the member destructor
      // that follows.
      static_cast<void>(                         // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks)
          std::make_unique<std::shared_ptr<ControllerBus>>(std::move(bus_)).release());
      return;
    }
    py::gil_scoped_release unlocked;
    // Both resets are explicit because members are otherwise destroyed after this body, when
    // `unlocked` has already taken the GIL back, and the wait would then happen with it held. The
    // controller goes before this object's share of the bus.
    controller_.reset();
    bus_.reset();
  }
  PyController(const PyController&) = delete;
  PyController& operator=(const PyController&) = delete;

  // Every path that reaches the engine goes through here, so a controller inherited over os.fork()
  // raises instead of using the parent's engine. options() and Place() skip the check, as they
  // only read configuration.
  Controller& get() {
    CheckSameProcess(generation_, "Controller");
    return *controller_;
  }
  [[nodiscard]] const ControllerOptions& options() const { return controller_->options(); }
  // Where the controller is: on a bus, the bus's link with the controller's ID.
  [[nodiscard]] Address Place() const {
    Address a = AddressOf(bus_ ? bus_->options() : controller_->options());
    // The bus's own options describe the line and not this controller, so the ID has to be put in
    // from the controller's options.
    if (bus_) a.id = controller_->options().id;
    return a;
  }
  [[nodiscard]] std::chrono::milliseconds replyTimeout() const { return replyTimeout_; }
  void setReplyTimeout(std::chrono::milliseconds t) { replyTimeout_ = t; }

 private:
  // Keep this the first member: the constructor reads replyTimeout_ from it and moves the bus only
  // after building it.
  std::unique_ptr<Controller> controller_;
  std::shared_ptr<ControllerBus> bus_;  // empty: a link of its own
  // The value of Generation() at construction. SameProcess() compares it later to tell the
  // creating process from a forked child.
  unsigned generation_;
  std::chrono::milliseconds replyTimeout_;  // for calls without timeout=; read with the GIL
};

using Class = py::class_<PyController>;

// None means the controller's current reply timeout, read at this moment, so a later change of
// reply_timeout does not touch a call already prepared. Each call gets a new `withdrawn` flag, and
// copies of the settings share that one flag through the pointer.
CallSettings Settings(const PyController& self, const py::object& timeout) {
  CallSettings s;
  s.replyTimeout = timeout.is_none() ? self.replyTimeout() : Duration(timeout, "timeout");
  s.withdrawn = std::make_shared<std::atomic<bool>>(false);
  return s;
}

// Built once and handed out by reference, since it holds no arguments. RunBlocking uses it for the
// implicit connect and Connect() copies it for the explicit one.
const Call<Outcome>& ConnectCall() {
  static const Call<Outcome> call{
      [](Controller& c) { return c.Connect(); },
      [](Controller& c, Completion<Outcome> done) { c.ConnectAsync(std::move(done)); }};
  return call;
}

// Blocking; a controller not connected connects first, and a failed connect is the outcome.
template <class T>
PyOutcome RunBlocking(PyController& self, const Call<T>& call, const py::object& timeout,
                      bool connectFirst = true) {
  // get() comes first, so that a forked child fails before any setting is read or anything is
  // waited for.
  Controller& c = self.get();
  RefreshLogThreshold();
  const CallSettings settings = Settings(self, timeout);
  // The implicit connect and the command share one settings object, and therefore the same reply
  // timeout value and the same `withdrawn` flag.
  if (connectFirst && !c.connected()) {
    Outcome connected = Wait(c, ConnectCall(), settings);
    // Connecting yields a plain Outcome while the call may yield a Result. AsResult<T> gives the
    // failed connect the call's own type, so a status() that could not connect still returns
    // through the same MakeOutcome path, and the command is never started.
    if (!connected.accepted) return MakeOutcome(AsResult<T>(std::move(connected)));
  }
  return MakeOutcome(Wait(c, call, settings));
}

// Imported at the first coroutine call and kept after that. Call it with the GIL held.
py::module_& Aio() {
  static py::module_ aio = py::module_::import("tessaran._aio");
  return aio;
}

// A coroutine that connects first when needed (tessaran/_aio.py) and awaits the call.
template <class T>
py::object RunCoroutine(const py::object& self, const Call<T>& call, const py::object& timeout,
                        bool connectFirst = true) {
  // The result of get() below is not needed; the call is there for its process check, which makes
  // a forked child raise at the method call and not later at the await.
  auto& c = self.cast<PyController&>();
  c.get();
  RefreshLogThreshold();
  const CallSettings settings = Settings(c, timeout);
  // Nothing is started here: StartFuture runs only when `start` is called. The lambda holds `self`
  // as a Python reference, which keeps the controller alive until then, and copies `call` and
  // `settings` because this function's arguments are gone by that time.
  py::cpp_function start([self, call, settings] {
    return StartFuture(self.cast<PyController&>().get(), call, settings);
  });
  return Aio().attr("run")(self, start, connectFirst);
}

// Registers a blocking method and its _async twin from one `make` function, whose signature
// supplies T and the argument types A. `extra` must name those arguments in the same order.
// `timeout` is appended last, so set_level becomes set_level(channel, level, *, timeout=None).
template <class T, class... A, class... Extra>
void DefCall(Class& cls, const std::string& name, Call<T> (*make)(PyController&, A...),
             const Extra&... extra) {
  cls.def(
      name.c_str(),
      [make](PyController& self, A... a, const py::object& timeout) {
        return RunBlocking<T>(self, make(self, a...), timeout);
      },
      extra..., py::arg("timeout") = py::none(), Doc("Controller." + name));
  // `self` arrives as a Python object, not as a PyController&, because the coroutine has to hold a
  // reference to it. `make` runs right here, so a bad argument raises from the call itself and not
  // from the await.
  cls.def((name + "_async").c_str(),
          [make](const py::object& self, A... a, const py::object& timeout) {
            return RunCoroutine<T>(self, make(self.cast<PyController&>(), a...), timeout);
          },
          extra..., py::arg("timeout") = py::none(), Doc("Controller." + name + "_async"));
}

// ---- arguments, each checked strictly before anything is sent ----

int ChannelArg(const py::object& channel) {
  // Channels count from 1 and both ends are included, so 0 is refused.
  return Number(channel, 1, ClsData::kChannels, "channel");
}

int LevelArg(const PyController& self, const py::object& level) {
  const ControllerOptions& o = self.options();
  // Ten-bit levels need both the PFBR series and the 10-bit unit; any other combination stops at
  // 255. A level of 300 therefore passes on a PFBR controller with the 10-bit unit and raises
  // ValueError everywhere else.
  const bool wide = o.series == ClsData::PowerSeriesPFBR && o.unit == ClsData::_10bit;
  return Number(level, 0, wide ? 1023 : 255, "level");
}

// Takes a LightMode member or a plain int. Only the two ends are tested, so the enumerators
// between Always and _40ms have to be contiguous: a gap would let a value without a name through
// the cast.
ClsData::LightType LightModeArg(const py::object& mode) {
  return static_cast<ClsData::LightType>(Number(mode, ClsData::Always, ClsData::_40ms, "mode"));
}

std::string TextArg(const py::object& value, const char* what) {
  // The explicit test is needed because pybind11's cast to std::string also takes bytes, and
  // reports other types as a cast error and not as TypeError. Whether the text is a usable address
  // is not decided here.
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error(std::string(what) + " must be a str, not " +
                         py::repr(value).cast<std::string>());
  }
  return value.cast<std::string>();
}

// ---- the calls ----

template <class T, class... P>
Call<T> Both(T (Controller::*sync)(P...),
             std::type_identity_t<void (Controller::*)(P..., Completion<T>)> async,
             std::decay_t<P>... args) {
  // T and P are deduced from `sync` alone; the type_identity_t around `async` keeps it out of
  // deduction and makes it match. The arguments are captured by value, as an asynchronous call
  // runs after the caller's own have gone, and are passed on without being moved, so the same Call
  // can be invoked again.
  return {[=](Controller& c) { return (c.*sync)(args...); },
          [=](Controller& c, Completion<T> done) { (c.*async)(args..., std::move(done)); }};
}

// The allowed level depends on the controller's series and unit, hence `self`. C++ leaves the
// order of these two checks open, so with both arguments bad either error may be the one raised.
Call<Outcome> SetLevel(PyController& self, const py::object& channel, const py::object& level) {
  return Both(&Controller::SetLevel, &Controller::SetLevelAsync, ChannelArg(channel),
              LevelArg(self, level));
}
Call<Outcome> SetLightMode(PyController&, const py::object& channel, const py::object& mode) {
  return Both(&Controller::SetLightMode, &Controller::SetLightModeAsync, ChannelArg(channel),
              LightModeArg(mode));
}
Call<Outcome> SetPower(PyController&, const py::object& channel, const py::object& on) {
  return Both(&Controller::SetPower, &Controller::SetPowerAsync, ChannelArg(channel),
              Switch(on, "on"));
}
Call<Outcome> SetPowerAll(PyController&, const py::object& on) {
  return Both(&Controller::SetPowerAll, &Controller::SetPowerAllAsync, Switch(on, "on"));
}
Call<Result<ChannelStatus>> Status(PyController&, const py::object& channel) {
  return Both(&Controller::Status, &Controller::StatusAsync, ChannelArg(channel));
}
Call<Result<OverCurrent>> OverCurrentCheck(PyController&) {
  return Both(&Controller::CheckOverCurrent, &Controller::CheckOverCurrentAsync);
}
Call<Outcome> InitAll(PyController&) {
  return Both(&Controller::InitAllChannels, &Controller::InitAllChannelsAsync);
}
Call<Result<int>> Knob(PyController&) {
  return Both(&Controller::KnobValue, &Controller::KnobValueAsync);
}
Call<Result<int>> CommandSetting(PyController&) {
  return Both(&Controller::CommandValue, &Controller::CommandValueAsync);
}
Call<Result<int>> Version(PyController&) {
  return Both(&Controller::Version, &Controller::VersionAsync);
}
Call<Result<int>> StatusWord(PyController&) {
  return Both(&Controller::StatusWord, &Controller::StatusWordAsync);
}
Call<Outcome> Connect(PyController&) {
  return ConnectCall();
}
Call<Outcome> Disconnect(PyController&) {
  return Both(&Controller::Disconnect, &Controller::DisconnectAsync);
}

// Network settings travel as text whatever they hold, so one function serves both addresses and
// ports.
Call<Outcome> NetworkValue(ClsData::CommunicationSettingType which, std::string text) {
  return Both(&Controller::SetNetworkValue, &Controller::SetNetworkValueAsync, which,
              std::move(text));
}

// The setting is a template argument so that each instantiation is a plain function with the
// signature DefCall expects from `make`.
template <ClsData::CommunicationSettingType Which>
Call<Outcome> NetworkText(PyController&, const py::object& value) {
  return NetworkValue(Which, TextArg(value, "address"));
}
// The port is checked as a number first and only then written in decimal: 8000 becomes "8000",
// while 0 and 65536 raise ValueError.
template <ClsData::CommunicationSettingType Which>
Call<Outcome> NetworkPort(PyController&, const py::object& port) {
  return NetworkValue(Which, std::to_string(Number(port, 1, 65535, "port")));
}

Call<Outcome> Network(PyController&, const py::object& ip, const py::object& mask,
                      const py::object& gateway, const py::object& port) {
  // The braces fix the order of the checks from left to right, so with several bad arguments the
  // error names the first of address, mask, gateway and port.
  return Both(
      &Controller::SetNetwork, &Controller::SetNetworkAsync,
      NetworkSettings{TextArg(ip, "ip_address"), TextArg(mask, "subnet_mask"),
                      TextArg(gateway, "default_gateway"), Number(port, 1, 65535, "receive_port")});
}

LinkSettings LinkOf(const ControllerOptions& o) {
  LinkSettings link;
  link.series = o.series;
  // The ID counts only under the EIA-485 protocol. Otherwise MakeOptions has stored a filler 0,
  // which must not turn into a real ID here, so the optional stays empty.
  if (o.protocol == ClsData::ProtcolEia485) link.eia485Id = o.id;
  link.checksum = o.checksum;
  link.unit = o.unit;
  return link;
}

// execute(): the read-back commands go through their named methods, so that `value` is filled
// just as there; the others as the settings record that encode() builds.
template <class Run>
py::object Execute(PyController& self, const std::string& command, const py::object& value,
                   const py::object& channel, Run run) {
  // `run` is called with Call objects of different result types, so it has to be a generic
  // callable that returns a Python object for each. The frame built into `data` is not what gets
  // sent from here: BuildCommand serves as the check of name, value and channel, and supplies the
  // settings record used at the end.
  ClsData data;
  const Command cmd =
      BuildCommand(data, command, value, ParseChannel(channel), LinkOf(self.options()));
  if (cmd.kind == ReplyKind::NetworkSetting) {
    // The message builds the method's name from the command's, so "network" points to
    // set_network().
    throw py::value_error(command + " is a network setting: use set_" + command + "()");
  }
  // BuildCommand has checked the value and the channel.
  if (command == "status") return run(Status(self, channel));
  if (command == "over_current") return run(OverCurrentCheck(self));
  if (command == "query_knob") return run(Knob(self));
  if (command == "query_command_setting") return run(CommandSetting(self));
  if (command == "query_version") return run(Version(self));
  if (command == "query_status") return run(StatusWord(self));
  // Only the record is copied out, so the lambdas carry neither the frame nor the other strings of
  // `cmd`. They need a copy of their own because execute_async runs them after this function has
  // returned.
  const ClsData::CmdSetting sent = cmd.sent;
  return run(Call<Outcome>{
      [sent](Controller& c) { return c.Execute(sent); },
      [sent](Controller& c, Completion<Outcome> done) { c.ExecuteAsync(sent, std::move(done)); }});
}

void BindCalls(Class& cls) {
  // This marker must stay last in each list: DefCall adds `timeout` right behind it, which makes
  // that argument keyword-only.
  const auto timeout = py::kw_only();
  DefCall(cls, "set_level", &SetLevel, py::arg("channel"), py::arg("level"), timeout);
  DefCall(cls, "set_light_mode", &SetLightMode, py::arg("channel"), py::arg("mode"), timeout);
  DefCall(cls, "set_power", &SetPower, py::arg("channel"), py::arg("on"), timeout);
  DefCall(cls, "set_power_all", &SetPowerAll, py::arg("on"), timeout);
  DefCall(cls, "status", &Status, py::arg("channel"), timeout);
  DefCall(cls, "check_over_current", &OverCurrentCheck, timeout);
  DefCall(cls, "init_all_channels", &InitAll, timeout);
  DefCall(cls, "query_knob", &Knob, timeout);
  DefCall(cls, "query_command_setting", &CommandSetting, timeout);
  DefCall(cls, "query_version", &Version, timeout);
  DefCall(cls, "query_status", &StatusWord, timeout);
  DefCall(cls, "set_ip_address", &NetworkText<ClsData::IpAddress>, py::arg("address"), timeout);
  DefCall(cls, "set_subnet_mask", &NetworkText<ClsData::SubnetMask>, py::arg("mask"), timeout);
  DefCall(cls, "set_default_gateway", &NetworkText<ClsData::DefaultGatWay>, py::arg("gateway"),
          timeout);
  DefCall(cls, "set_receive_port", &NetworkPort<ClsData::ReceivePort>, py::arg("port"), timeout);
  DefCall(cls, "set_return_address", &NetworkText<ClsData::ReturnAddress>, py::arg("address"),
          timeout);
  DefCall(cls, "set_return_port", &NetworkPort<ClsData::ReturnPort>, py::arg("port"), timeout);
  // The marker comes first here, so all four settings are keyword-only and cannot be swapped by
  // position. It covers the appended `timeout` as well.
  DefCall(cls, "set_network", &Network, py::kw_only(), py::arg("ip_address"),
          py::arg("subnet_mask"), py::arg("default_gateway"), py::arg("receive_port"));
  cls.def(
      "execute",
      [](PyController& self, const std::string& command, const py::object& value,
         const py::object& channel, const py::object& timeout) {
        // Capturing by reference is fine because Execute calls the lambda before it returns. The
        // cast gives the result the py::object type that the asynchronous variant returns too.
        return Execute(self, command, value, channel, [&](const auto& call) {
          return py::cast(RunBlocking(self, call, timeout));
        });
      },
      py::arg("command"), py::arg("value") = py::none(), py::kw_only(), py::arg("channel") = 1,
      py::arg("timeout") = py::none(), Doc("Controller.execute"));
  cls.def(
      "execute_async",
      [](const py::object& self, const std::string& command, const py::object& value,
         const py::object& channel, const py::object& timeout) {
        return Execute(self.cast<PyController&>(), command, value, channel,
                       [&](const auto& call) { return RunCoroutine(self, call, timeout); });
      },
      py::arg("command"), py::arg("value") = py::none(), py::kw_only(), py::arg("channel") = 1,
      py::arg("timeout") = py::none(), Doc("Controller.execute_async"));
}

void BindConnection(Class& cls) {
  // The final `false` turns off the implicit connect, which would otherwise run the same call
  // twice. Passing None selects the controller's own reply timeout, as this method takes no
  // timeout argument.
  cls.def(
      "connect",
      [](PyController& self) { return RunBlocking(self, Connect(self), py::none(), false); },
      Doc("Controller.connect"));
  cls.def(
      "connect_async",
      [](const py::object& self) {
        return RunCoroutine(self, Connect(self.cast<PyController&>()), py::none(), false);
      },
      Doc("Controller.connect_async"));
  // Without the `false`, disconnecting an unconnected controller would first open the link just to
  // close it.
  cls.def(
      "disconnect",
      [](PyController& self) { return RunBlocking(self, Disconnect(self), py::none(), false); },
      Doc("Controller.disconnect"));
  cls.def(
      "disconnect_async",
      [](const py::object& self) {
        return RunCoroutine(self, Disconnect(self.cast<PyController&>()), py::none(), false);
      },
      Doc("Controller.disconnect_async"));
}

std::string Repr(PyController& c) {
  // Python's own repr quotes the address, so backslashes or quotes in a device name come out
  // escaped. The connected state is read through get(), so in a forked child even repr() raises.
  return "Controller(" + py::repr(py::str(ToString(c.Place()))).cast<std::string>() + ", series='" +
         SeriesName(c.options().series) +
         "', connected=" + (c.get().connected() ? "True" : "False") + ")";
}

void BindState(Class& cls) {
  cls.def_property_readonly("connected", [](PyController& c) { return c.get().connected(); });
  cls.def_property_readonly("host", [](PyController& c) { return c.options().host; });
  cls.def_property_readonly("port", [](PyController& c) { return c.options().port; });
  // Goes through Place(), so a controller on a serial bus reports the bus's device; on TCP the
  // answer is None.
  cls.def_property_readonly("device", [](PyController& c) -> py::object {
    const Address a = c.Place();
    if (a.kind == Address::Kind::Tcp) return py::none();
    return py::str(a.serial.device);
  });
  cls.def_property_readonly("address", [](PyController& c) { return ToString(c.Place()); });
  cls.def_property_readonly("eia485_id", [](PyController& c) -> py::object {
    const ControllerOptions& o = c.options();
    // Outside EIA-485 the stored ID is a filler 0, so the protocol decides whether there is one to
    // show. The py::object around None gives both branches a common type.
    return o.protocol == ClsData::ProtcolEia485 ? py::int_(o.id) : py::object(py::none());
  });
  cls.def_property_readonly("series",
                            [](PyController& c) { return SeriesName(c.options().series); });
  // Kept in milliseconds and shown as float seconds: 250 ms reads as 0.25. A new value applies to
  // calls made afterwards.
  cls.def_property(
      "reply_timeout", [](PyController& c) { return Seconds(c.replyTimeout()).count(); },
      [](PyController& c, const py::object& s) {
        c.setReplyTimeout(Duration(s, "reply_timeout"));
      });
  cls.def_property_readonly("connect_timeout", [](PyController& c) {
    return Seconds(c.options().connectTimeout).count();
  });
  cls.def_property_readonly("writes_per_command",
                            [](PyController& c) { return c.options().writesPerCommand; });
  cls.def_property_readonly("reconnect", [](PyController& c) { return c.options().reconnect; });
  cls.def("__repr__", &Repr);
}

// Where the controller is, its frames and its timing, every value checked before anything is
// built: an ID in both eia485_id and the address ("#5") is one too many.
ControllerOptions MakeOptions(const LinkPlace& place, bool onBus, const std::string& series,
                              py::object eia485Id, bool checksum, int unit, const Timing& timing) {
  // Starts from the timing values, and the link and frame fields are then filled in over them.
  ControllerOptions o = timing.options;
  if (onBus && Given(place)) {
    throw py::value_error("a controller on a bus takes no link of its own");
  }
  if (!onBus) {
    const Address address = ReadPlace(place);
    // Both at once is refused even when the numbers agree, as in "#5" together with eia485_id=5.
    if (address.id && !eia485Id.is_none()) {
      throw py::value_error("give the EIA-485 ID as eia485_id or as the address's #ID, not both");
    }
    // Turned back into a Python int so that an ID from the address passes through the same
    // ParseLink check as one given by keyword.
    if (address.id) eia485Id = py::int_(*address.id);
    ApplyAddress(address, o);
  }
  const LinkSettings link = ParseLink(series, eia485Id, checksum, unit);
  if (onBus && !link.eia485Id) throw py::value_error("a controller on a bus needs its eia485_id");
  o.series = link.series;
  // The presence of an ID alone selects the framing, not the kind of link: eia485_id=5 gives
  // ProtcolEia485 with ID 5, no ID gives ProtcolTcpIp with ID 0. Code reading `id` has to look at
  // `protocol` first.
  o.protocol = link.eia485Id ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp;
  o.id = link.eia485Id.value_or(0);
  o.checksum = checksum;
  o.unit = link.unit;
  // The library's own check, so that a host it cannot use fails here and not at the first call.
  if (std::string problem = OptionsProblem(o); !problem.empty()) throw py::value_error(problem);
  return o;
}

}  // namespace

void BindController(py::module_& m) {
  // Lets bound functions that take a LightType accept a plain int. pybind11 needs the target type
  // registered by now, so the enumeration has to be bound before this function runs.
  py::implicitly_convertible<py::int_, ClsData::LightType>();
  Class cls(m, "Controller");
  cls.def(
      py::init([](py::object host, py::object port, const std::string& series, py::object eia485Id,
                  bool checksum, py::object address, py::object device, py::object baud,
                  py::object dataBits, py::object parity, py::object stopBits, py::object flow,
                  py::object rs485, const std::optional<std::shared_ptr<PyBus>>& bus, int unit,
                  const py::kwargs& timingKeywords) {
        // The values are matched to LinkPlace's fields by position, and all of them are Python
        // objects, so a swapped pair would still compile. Keep this order in step with the struct.
        const LinkPlace place{host,     port,   address,  device, baud,
                              dataBits, parity, stopBits, flow,   rs485};
        ControllerOptions o = MakeOptions(place, bus.has_value(), series, std::move(eia485Id),
                                          checksum, unit, ReadTiming(timingKeywords));
        // Reached only once MakeOptions has accepted everything, so a bad argument never creates a
        // controller. A null bus makes the constructor use the shared engine.
        return std::make_unique<PyController>(std::move(o), bus ? (*bus)->get() : nullptr);
      }),
      py::arg("host") = py::none(), py::arg("port") = py::none(), py::arg("series") = "pd3",
      py::arg("eia485_id") = py::none(), py::arg("checksum") = true, py::kw_only(),
      py::arg("address") = py::none(), py::arg("device") = py::none(), py::arg("baud") = py::none(),
      py::arg("data_bits") = py::none(), py::arg("parity") = py::none(),
      py::arg("stop_bits") = py::none(), py::arg("flow") = py::none(),
      py::arg("rs485") = py::none(), py::arg("bus") = py::none(), py::arg("unit") = 10);
  BindConnection(cls);
  BindCalls(cls);
  BindState(cls);
}

}  // namespace Tessaran::Python
