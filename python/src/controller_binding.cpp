// tessaran.Controller: one controller, every call returning an Outcome. Blocking calls release
// the GIL while they wait; each has an asyncio form named with "_async".

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "async_call.h"
#include "bindings.h"
#include "bus_binding.h"
#include "command.h"
#include "controller_link.h"
#include "link_settings.h"
#include "observer.h"
#include "outcome.h"

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

// The C++ controller, dropped without the GIL: its destructor waits for the engine to finish
// every command in flight, and the engine's callbacks may be queued behind Python code.
class PyController {
 public:
  explicit PyController(ControllerOptions options)
      : controller_(std::make_unique<Controller>(std::move(options))) {}
  PyController(ControllerOptions options, std::shared_ptr<ControllerBus> bus)
      : controller_(std::make_unique<Controller>(std::move(options), bus)), bus_(std::move(bus)) {}
  ~PyController() {
    py::gil_scoped_release unlocked;
    controller_.reset();
    bus_.reset();
  }
  PyController(const PyController&) = delete;
  PyController& operator=(const PyController&) = delete;

  Controller& get() { return *controller_; }
  // Where the controller is: on a bus, the bus's link with the controller's ID.
  Address Place() const {
    Address a = AddressOf(bus_ ? bus_->options() : controller_->options());
    if (bus_) a.id = controller_->options().id;
    return a;
  }
  py::object connectOutcome = py::none();  // of the connect made by a with block

 private:
  std::unique_ptr<Controller> controller_;
  std::shared_ptr<ControllerBus> bus_;  // empty: a link of its own
};

using Class = py::class_<PyController>;

// Where the controller is, its frames and its timing, every value checked before anything is
// built: an ID in both eia485_id and the address ("#5") is one too many.
ControllerOptions MakeOptions(const LinkPlace& place, bool onBus, const std::string& series,
                              py::object eia485Id, bool checksum, int unit, const Timing& timing) {
  ControllerOptions o = timing.Options();
  if (onBus && Given(place)) {
    throw py::value_error("a controller on a bus takes no link of its own");
  }
  if (!onBus) {
    const Address address = ReadPlace(place);
    if (address.id && !eia485Id.is_none()) {
      throw py::value_error("give the EIA-485 ID as eia485_id or as the address's #ID, not both");
    }
    if (address.id) eia485Id = py::int_(*address.id);
    ApplyAddress(address, o);
  }
  const LinkSettings link = ParseLink(series, eia485Id, checksum, unit);
  if (onBus && !link.eia485Id) throw py::value_error("a controller on a bus needs its eia485_id");
  o.series = link.series;
  o.protocol = link.eia485Id ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp;
  o.id = link.eia485Id.value_or(0);
  o.checksum = checksum;
  o.unit = link.unit;
  return o;
}

LinkSettings LinkOf(const ControllerOptions& o) {
  LinkSettings link;
  link.series = o.series;
  if (o.protocol == ClsData::ProtcolEia485) link.eia485Id = o.id;
  link.checksum = o.checksum;
  link.unit = o.unit;
  return link;
}

// Waits for the C++ call without the GIL, then builds the Python outcome with it.
template <class Call>
PyOutcome Blocking(Call call) {
  std::optional<std::invoke_result_t<Call>> result;
  {
    py::gil_scoped_release unlocked;
    result.emplace(call());
  }
  return MakeOutcome(std::move(*result));
}

template <class T>
py::object ToPython(T result) {
  return py::cast(MakeOutcome(std::move(result)));
}

// Binds `name` and `name_async` to a blocking method and its completion-callback form.
template <class T, class... Args, class... Extra>
void Def(Class& cls, const std::string& name, T (Controller::*sync)(Args...),
         std::type_identity_t<void (Controller::*)(Args..., Completion<T>)> async,
         const Extra&... extra) {
  cls.def(
      name.c_str(),
      [sync](PyController& self, Args... args) {
        return Blocking([&] { return (self.get().*sync)(args...); });
      },
      extra...);
  cls.def((name + "_async").c_str(),
          [async](PyController& self, Args... args) {
            return StartAsync<T>(
                [&](Completion<T> done) { (self.get().*async)(args..., std::move(done)); },
                &ToPython<T>);
          },
          extra...);
}

// A network value by its own typed method, and asynchronously through the general form.
template <class Value>
void DefNetwork(Class& cls, const std::string& name, Outcome (Controller::*sync)(Value),
                ClsData::CommunicationSettingType which, const char* arg) {
  using Plain = std::decay_t<Value>;
  cls.def(
      name.c_str(),
      [sync](PyController& self, Plain value) {
        return Blocking([&] { return (self.get().*sync)(value); });
      },
      py::arg(arg));
  cls.def((name + "_async").c_str(),
          [which](PyController& self, Plain value) {
            std::string text;
            if constexpr (std::is_same_v<Plain, int>) {
              text = std::to_string(value);
            } else {
              text = value;
            }
            return StartAsync<Outcome>(
                [&](Completion<Outcome> done) {
                  self.get().SetNetworkValueAsync(which, text, std::move(done));
                },
                &ToPython<Outcome>);
          },
          py::arg(arg));
}

// What execute() sends: a command by the names encode() knows, for the controller's own link.
ClsData::CmdSetting ExecuteSetting(PyController& self, const std::string& command,
                                   const py::object& value, const py::object& channel) {
  ClsData data;
  const Command cmd =
      BuildCommand(data, command, value, ParseChannel(channel), LinkOf(self.get().options()));
  if (cmd.kind == ReplyKind::NetworkSetting) {
    throw py::value_error(command + " is a network setting: use set_" + command + "()");
  }
  return cmd.sent;
}

NetworkSettings MakeNetwork(std::string ip, std::string mask, std::string gateway, int port) {
  return {std::move(ip), std::move(mask), std::move(gateway), port};
}

void BindConnection(Class& cls) {
  Def(cls, "connect", &Controller::Connect, &Controller::ConnectAsync);
  Def(cls, "disconnect", &Controller::Disconnect, &Controller::DisconnectAsync);
  cls.def("__enter__", [](py::object self) {
    auto& c = self.cast<PyController&>();
    c.connectOutcome = py::cast(Blocking([&] { return c.get().Connect(); }));
    return self;
  });
  cls.def("__exit__", [](PyController& self, const py::args&) {
    Blocking([&] { return self.get().Disconnect(); });
  });
  cls.def("__aenter__", [](py::object self) {
    auto& c = self.cast<PyController&>();
    auto ref = std::make_shared<SharedRef>(self);
    return StartAsync<Outcome>(
        [&](Completion<Outcome> done) { c.get().ConnectAsync(std::move(done)); },
        [ref](Outcome o) {
          py::object me = ref->get();
          me.cast<PyController&>().connectOutcome = ToPython(std::move(o));
          return me;
        });
  });
  cls.def("__aexit__", [](PyController& self, const py::args&) {
    return StartAsync<Outcome>(
        [&](Completion<Outcome> done) { self.get().DisconnectAsync(std::move(done)); },
        [](Outcome) { return py::object(py::none()); });
  });
  cls.def_readonly("connect_outcome", &PyController::connectOutcome);
  cls.def_property_readonly("connected", [](PyController& c) { return c.get().connected(); });
  cls.def_property_readonly("host", [](PyController& c) { return c.get().options().host; });
  cls.def_property_readonly("port", [](PyController& c) { return c.get().options().port; });
  cls.def_property_readonly("device", [](PyController& c) -> py::object {
    const Address a = c.Place();
    if (a.kind == Address::Kind::Tcp) return py::none();
    return py::str(a.serial.device);
  });
  cls.def_property_readonly("address", [](PyController& c) { return ToString(c.Place()); });
  cls.def_property_readonly("eia485_id", [](PyController& c) -> py::object {
    const ControllerOptions& o = c.get().options();
    return o.protocol == ClsData::ProtcolEia485 ? py::int_(o.id) : py::object(py::none());
  });
  cls.def_property_readonly("series",
                            [](PyController& c) { return SeriesName(c.get().options().series); });
}

void BindLighting(Class& cls) {
  Def(cls, "set_level", &Controller::SetLevel, &Controller::SetLevelAsync, py::arg("channel"),
      py::arg("level"));
  Def(cls, "set_light_mode", &Controller::SetLightMode, &Controller::SetLightModeAsync,
      py::arg("channel"), py::arg("mode"));
  Def(cls, "set_power", &Controller::SetPower, &Controller::SetPowerAsync, py::arg("channel"),
      py::arg("on"));
  Def(cls, "set_power_all", &Controller::SetPowerAll, &Controller::SetPowerAllAsync, py::arg("on"));
  Def(cls, "status", &Controller::Status, &Controller::StatusAsync, py::arg("channel"));
  Def(cls, "check_over_current", &Controller::CheckOverCurrent, &Controller::CheckOverCurrentAsync);
  Def(cls, "init_all_channels", &Controller::InitAllChannels, &Controller::InitAllChannelsAsync);
  Def(cls, "query_knob", &Controller::KnobValue, &Controller::KnobValueAsync);
  Def(cls, "query_command_setting", &Controller::CommandValue, &Controller::CommandValueAsync);
  Def(cls, "query_version", &Controller::Version, &Controller::VersionAsync);
  Def(cls, "query_status", &Controller::StatusWord, &Controller::StatusWordAsync);
}

void BindNetwork(Class& cls) {
  DefNetwork(cls, "set_ip_address", &Controller::SetIpAddress, ClsData::IpAddress, "address");
  DefNetwork(cls, "set_subnet_mask", &Controller::SetSubnetMask, ClsData::SubnetMask, "mask");
  DefNetwork(cls, "set_default_gateway", &Controller::SetDefaultGateway, ClsData::DefaultGatWay,
             "gateway");
  DefNetwork(cls, "set_receive_port", &Controller::SetReceivePort, ClsData::ReceivePort, "port");
  DefNetwork(cls, "set_return_address", &Controller::SetReturnAddress, ClsData::ReturnAddress,
             "address");
  DefNetwork(cls, "set_return_port", &Controller::SetReturnPort, ClsData::ReturnPort, "port");
  cls.def(
      "set_network",
      [](PyController& self, std::string ip, std::string mask, std::string gateway, int port) {
        const NetworkSettings n =
            MakeNetwork(std::move(ip), std::move(mask), std::move(gateway), port);
        return Blocking([&] { return self.get().SetNetwork(n); });
      },
      py::kw_only(), py::arg("ip_address"), py::arg("subnet_mask"), py::arg("default_gateway"),
      py::arg("receive_port"));
  cls.def(
      "set_network_async",
      [](PyController& self, std::string ip, std::string mask, std::string gateway, int port) {
        const NetworkSettings n =
            MakeNetwork(std::move(ip), std::move(mask), std::move(gateway), port);
        return StartAsync<Outcome>(
            [&](Completion<Outcome> done) { self.get().SetNetworkAsync(n, std::move(done)); },
            &ToPython<Outcome>);
      },
      py::kw_only(), py::arg("ip_address"), py::arg("subnet_mask"), py::arg("default_gateway"),
      py::arg("receive_port"));
}

void BindExecute(Class& cls) {
  cls.def(
      "execute",
      [](PyController& self, const std::string& command, const py::object& value,
         const py::object& channel) {
        const ClsData::CmdSetting s = ExecuteSetting(self, command, value, channel);
        return Blocking([&] { return self.get().Execute(s); });
      },
      py::arg("command"), py::arg("value") = py::none(), py::kw_only(), py::arg("channel") = 1);
  cls.def(
      "execute_async",
      [](PyController& self, const std::string& command, const py::object& value,
         const py::object& channel) {
        const ClsData::CmdSetting s = ExecuteSetting(self, command, value, channel);
        return StartAsync<Outcome>(
            [&](Completion<Outcome> done) { self.get().ExecuteAsync(s, std::move(done)); },
            &ToPython<Outcome>);
      },
      py::arg("command"), py::arg("value") = py::none(), py::kw_only(), py::arg("channel") = 1);
}

}  // namespace

void BindController(py::module_& m) {
  py::implicitly_convertible<py::int_, ClsData::LightType>();
  Class cls(m, "Controller",
            "One controller on TCP, a serial line or a bus; every call returns an Outcome.");
  cls.def(
      py::init([](py::object host, py::object port, const std::string& series, py::object eia485Id,
                  bool checksum, py::object address, py::object device, py::object baud,
                  py::object dataBits, py::object parity, py::object stopBits, py::object flow,
                  py::object rs485, const std::optional<std::shared_ptr<PyBus>>& bus, int unit,
                  double connectTimeout, double replyTimeout, int writes, bool reconnect,
                  const py::object& observer) {
        const LinkPlace place{host,     port,   address,  device, baud,
                              dataBits, parity, stopBits, flow,   rs485};
        const Timing timing{connectTimeout, replyTimeout, writes, reconnect, observer};
        ControllerOptions o = MakeOptions(place, bus.has_value(), series, std::move(eia485Id),
                                          checksum, unit, timing);
        if (bus) return std::make_unique<PyController>(std::move(o), (*bus)->get());
        return std::make_unique<PyController>(std::move(o));
      }),
      py::arg("host") = py::none(), py::arg("port") = py::none(), py::arg("series") = "pd3",
      py::arg("eia485_id") = py::none(), py::arg("checksum") = true, py::kw_only(),
      py::arg("address") = py::none(), py::arg("device") = py::none(), py::arg("baud") = py::none(),
      py::arg("data_bits") = py::none(), py::arg("parity") = py::none(),
      py::arg("stop_bits") = py::none(), py::arg("flow") = py::none(),
      py::arg("rs485") = py::none(), py::arg("bus") = py::none(), py::arg("unit") = 10,
      py::arg("connect_timeout") = 3.0, py::arg("reply_timeout") = 1.0,
      py::arg("writes_per_command") = 3, py::arg("reconnect") = true,
      py::arg("observer") = py::none());
  BindConnection(cls);
  BindLighting(cls);
  BindNetwork(cls);
  BindExecute(cls);
}

}  // namespace Tessaran::Python
