/*
 * Turns Python's link and timing keywords into ControllerOptions and exposes the shared bus to
 * Python. ReadTiming looks keywords up in a table of readers that check and store the values;
 * MakeBusOptions then adds the address, and PyBus is made from the result. Connect, disconnect and
 * the with statement go through Wait, which runs the C++ call without the GIL. PyBus also
 * remembers the process generation it was made in, because its destructor must act differently in
 * a forked child.
 */
#include "bus_binding.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "command.h"
#include "controller_link.h"
#include "docs.h"
#include "fork.h"
#include "observer.h"
#include "outcome.h"

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

using Seconds = std::chrono::duration<double>;

double SecondsArg(const py::handle& value, const std::string& what) {
  // Python's bool is a subclass of int, so it is refused first; otherwise True would pass as one
  // second.
  if (py::isinstance<py::bool_>(value) ||
      !(py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value))) {
    throw py::type_error(what + " must be a number of seconds, not " +
                         py::repr(value).cast<std::string>());
  }
  const auto seconds = value.cast<double>();
  // Written as a negated test so that NaN, for which the comparison is false, is refused too.
  if (!(seconds > 0) || seconds > 86400) {
    throw py::value_error(what + " must be more than 0 and at most 86400 seconds");
  }
  return seconds;
}

template <class Duration>
Duration Time(const py::handle& value, const std::string& what) {
  // Rounds to the nearest whole unit but never below one, so that a small positive time does not
  // turn into zero: 0.0002 s is 1 ms, and 0.3 s for a keyword kept in seconds is 1 s. A tie goes
  // to the even unit, so 2.5 s becomes 2 s there.
  return std::max(Duration(1), std::chrono::round<Duration>(Seconds(SecondsArg(value, what))));
}

// One keyword: where it goes in the options.
using Reader = void (*)(ControllerOptions&, const py::handle&, const std::string&);

const std::vector<std::pair<std::string, Reader>>& Readers() {
  using O = ControllerOptions;
  using ms = std::chrono::milliseconds;
  // Built on first use and kept. The lambdas capture nothing, which is what lets them convert to
  // the plain function pointer.
  static const std::vector<std::pair<std::string, Reader>> readers = {
      {"connect_timeout",
       [](O& o, const py::handle& v, const std::string& w) { o.connectTimeout = Time<ms>(v, w); }},
      {"reply_timeout",
       [](O& o, const py::handle& v, const std::string& w) { o.replyTimeout = Time<ms>(v, w); }},
      {"writes_per_command",
       [](O& o, const py::handle& v, const std::string& w) {
         o.writesPerCommand = Number(py::reinterpret_borrow<py::object>(v), 1, 10, w.c_str());
       }},
      {"reconnect",
       [](O& o, const py::handle& v, const std::string& w) {
         o.reconnect = Switch(py::reinterpret_borrow<py::object>(v), w.c_str());
       }},
      {"reconnect_delay_min", [](O& o, const py::handle& v,
                                 const std::string& w) { o.reconnectDelayMin = Time<ms>(v, w); }},
      {"reconnect_delay_max", [](O& o, const py::handle& v,
                                 const std::string& w) { o.reconnectDelayMax = Time<ms>(v, w); }},
      {"keepalive",
       [](O& o, const py::handle& v, const std::string& w) {
         o.keepalive.enabled = Switch(py::reinterpret_borrow<py::object>(v), w.c_str());
       }},
      {"keepalive_idle",
       [](O& o, const py::handle& v, const std::string& w) {
         o.keepalive.idle = Time<std::chrono::seconds>(v, w);
       }},
      {"keepalive_interval",
       [](O& o, const py::handle& v, const std::string& w) {
         o.keepalive.interval = Time<std::chrono::seconds>(v, w);
       }},
      {"keepalive_probes",
       [](O& o, const py::handle& v, const std::string& w) {
         o.keepalive.probes = Number(py::reinterpret_borrow<py::object>(v), 1, 100, w.c_str());
       }},
      {"observer",
       [](O& o, const py::handle& v, const std::string&) {
         if (!v.is_none()) o.observer = MakeObserver(py::reinterpret_borrow<py::object>(v));
       }},
  };
  return readers;
}

ControllerOptions MakeBusOptions(const LinkPlace& place, const Timing& timing) {
  const Address address = ReadPlace(place);
  // Several controllers share a bus, so an ID in its address would name just one of them.
  if (address.id) {
    throw py::value_error("a bus address takes no #ID: give each controller its eia485_id");
  }
  ControllerOptions o = timing.options;
  ApplyAddress(address, o);
  return o;
}

// The bus's own connect and disconnect, waited for without the GIL.
PyOutcome Wait(PyBus& bus, Outcome (ControllerBus::*call)()) {
  // The optional lets the outcome be made inside the unlocked scope and outlive it; MakeOutcome
  // runs once the GIL is held again.
  std::optional<Outcome> outcome;
  {
    py::gil_scoped_release unlocked;
    outcome.emplace(((*bus.get()).*call)());
  }
  return MakeOutcome(std::move(*outcome));
}

}  // namespace

std::chrono::milliseconds Duration(const py::handle& seconds, const std::string& what) {
  return Time<std::chrono::milliseconds>(seconds, what);
}

Timing ReadTiming(const py::kwargs& keywords) {
  Timing t;
  for (const auto& [key, value] : keywords) {
    const auto name = py::str(key).cast<std::string>();
    const auto& readers = Readers();
    const auto reader = std::find_if(readers.begin(), readers.end(),
                                     [&](const auto& r) { return r.first == name; });
    if (reader == readers.end()) throw py::type_error("unexpected keyword argument '" + name + "'");
    reader->second(t.options, value, name);
  }
  // Checked after the loop because keywords come in any order and one may be given alone: it is
  // then compared with the other's default. Equal values pass.
  if (t.options.reconnectDelayMax < t.options.reconnectDelayMin) {
    throw py::value_error("reconnect_delay_max must not be less than reconnect_delay_min");
  }
  return t;
}

PyBus::PyBus(ControllerOptions link)
    : bus_(std::make_shared<ControllerBus>(std::move(link), Engine())), generation_(Generation()) {}

PyBus::~PyBus() {
  // Moving the pointer to the heap and letting go of it keeps the reference count from falling, so
  // the bus's destructor does not run in a forked child, which has none of the parent's other
  // threads to wait for.
  if (!SameProcess(generation_)) {  // its engine is the parent's: kept, never run
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    static_cast<void>(std::make_unique<std::shared_ptr<ControllerBus>>(std::move(bus_)).release());
    return;
  }
  // Reset by hand while the GIL is released: left to the member's own destruction, it would happen
  // after this scope ends, with the GIL held, and an engine thread wanting the GIL would block the
  // wait.
  py::gil_scoped_release unlocked;
  bus_.reset();
}

void BindBus(py::module_& m) {
  py::class_<PyBus, std::shared_ptr<PyBus>>(m, "ControllerBus", Doc("ControllerBus"))
      .def(py::init([](py::object host, py::object port, py::object address, py::object device,
                       py::object baud, py::object dataBits, py::object parity, py::object stopBits,
                       py::object flow, py::object rs485, const py::kwargs& timing) {
             const LinkPlace place{host,     port,   address,  device, baud,
                                   dataBits, parity, stopBits, flow,   rs485};
             // ReadTiming runs first, so a bad keyword is reported before a bad address.
             return std::make_shared<PyBus>(MakeBusOptions(place, ReadTiming(timing)));
           }),
           py::arg("host") = py::none(), py::arg("port") = py::none(), py::kw_only(),
           py::arg("address") = py::none(), py::arg("device") = py::none(),
           py::arg("baud") = py::none(), py::arg("data_bits") = py::none(),
           py::arg("parity") = py::none(), py::arg("stop_bits") = py::none(),
           py::arg("flow") = py::none(), py::arg("rs485") = py::none())
      .def(
          "connect", [](PyBus& b) { return Wait(b, &ControllerBus::Connect); },
          Doc("ControllerBus.connect"))
      .def(
          "disconnect", [](PyBus& b) { return Wait(b, &ControllerBus::Disconnect); },
          Doc("ControllerBus.disconnect"))
      .def(
          "__enter__",
          [](py::object self) {
            // Takes the Python object itself so that the with statement binds the same one.
            Wait(self.cast<PyBus&>(), &ControllerBus::Connect);
            return self;
          },
          Doc("ControllerBus.__enter__"))
      .def(
          "__exit__", [](PyBus& b, const py::args&) { Wait(b, &ControllerBus::Disconnect); },
          Doc("ControllerBus.__exit__"))
      .def_property_readonly("connected", [](PyBus& b) { return b.get()->connected(); })
      .def_property_readonly("address",
                             [](PyBus& b) { return ToString(AddressOf(b.get()->options())); });
}

}  // namespace Tessaran::Python
