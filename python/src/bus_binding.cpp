#include "bus_binding.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "bindings.h"
#include "controller_link.h"
#include "observer.h"
#include "outcome.h"

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

std::chrono::milliseconds Timeout(double seconds, const char* what) {
  if (!(seconds > 0)) throw py::value_error(std::string(what) + " must be positive");
  return std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
}

ControllerOptions MakeBusOptions(const LinkPlace& place, const Timing& timing) {
  const Address address = ReadPlace(place);
  if (address.id) {
    throw py::value_error("a bus address takes no #ID: give each controller its eia485_id");
  }
  ControllerOptions o = timing.Options();
  ApplyAddress(address, o);
  return o;
}

// The bus's own connect and disconnect, waited for without the GIL.
PyOutcome Wait(PyBus& bus, Outcome (ControllerBus::*call)()) {
  std::optional<Outcome> outcome;
  {
    py::gil_scoped_release unlocked;
    outcome.emplace(((*bus.get()).*call)());
  }
  return MakeOutcome(std::move(*outcome));
}

}  // namespace

ControllerOptions Timing::Options() const {
  if (writesPerCommand < 1 || writesPerCommand > 10) {
    throw py::value_error("writes_per_command must be 1 to 10");
  }
  ControllerOptions o;
  o.connectTimeout = Timeout(connectTimeout, "connect_timeout");
  o.replyTimeout = Timeout(replyTimeout, "reply_timeout");
  o.writesPerCommand = writesPerCommand;
  o.reconnect = reconnect;
  if (!observer.is_none()) o.observer = MakeObserver(observer);
  return o;
}

PyBus::~PyBus() {
  py::gil_scoped_release unlocked;
  bus_.reset();
}

void BindBus(py::module_& m) {
  py::class_<PyBus, std::shared_ptr<PyBus>>(
      m, "ControllerBus", "One EIA-485 bus: a serial line or a gateway, shared by controllers.")
      .def(
          py::init([](py::object host, py::object port, py::object address, py::object device,
                      py::object baud, py::object dataBits, py::object parity, py::object stopBits,
                      py::object flow, py::object rs485, double connectTimeout, double replyTimeout,
                      int writes, bool reconnect, const py::object& observer) {
            const LinkPlace place{host,     port,   address,  device, baud,
                                  dataBits, parity, stopBits, flow,   rs485};
            const Timing timing{connectTimeout, replyTimeout, writes, reconnect, observer};
            return std::make_shared<PyBus>(MakeBusOptions(place, timing));
          }),
          py::arg("host") = py::none(), py::arg("port") = py::none(), py::kw_only(),
          py::arg("address") = py::none(), py::arg("device") = py::none(),
          py::arg("baud") = py::none(), py::arg("data_bits") = py::none(),
          py::arg("parity") = py::none(), py::arg("stop_bits") = py::none(),
          py::arg("flow") = py::none(), py::arg("rs485") = py::none(),
          py::arg("connect_timeout") = 3.0, py::arg("reply_timeout") = 1.0,
          py::arg("writes_per_command") = 3, py::arg("reconnect") = true,
          py::arg("observer") = py::none())
      .def("connect", [](PyBus& b) { return Wait(b, &ControllerBus::Connect); })
      .def("disconnect", [](PyBus& b) { return Wait(b, &ControllerBus::Disconnect); })
      .def("__enter__",
           [](py::object self) {
             Wait(self.cast<PyBus&>(), &ControllerBus::Connect);
             return self;
           })
      .def("__exit__", [](PyBus& b, const py::args&) { Wait(b, &ControllerBus::Disconnect); })
      .def_property_readonly("connected", [](PyBus& b) { return b.get()->connected(); })
      .def_property_readonly("address",
                             [](PyBus& b) { return ToString(AddressOf(b.get()->options())); });
}

}  // namespace Tessaran::Python
