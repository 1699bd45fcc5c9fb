// tessaran.Simulator: the controller simulator in this process, on a free loopback port or a
// pseudo-terminal, so that station scripts can be tested without hardware. Its server thread
// never touches Python.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "docs.h"
#include "fork.h"
#include "link_settings.h"
#include "simulator/pty_server.h"
#include "simulator/server.h"

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

namespace Sim = Tessaran::Simulator;
using Seconds = std::chrono::duration<double>;

// Rounds to the nearest millisecond: 0.0026 s becomes 3 ms and 0.0004 s becomes 0. The sign is
// tested before rounding, so -0.0001 is refused although it would round to 0. what is the Python
// argument's name, for the message.
std::chrono::milliseconds Milliseconds(double seconds, const char* what) {
  if (seconds < 0) throw py::value_error(std::string(what) + " must not be negative");
  return std::chrono::round<std::chrono::milliseconds>(Seconds(seconds));
}

// The match is exact, so "Before" with a capital raises ValueError. Python's None arrives as an
// empty optional and means no garbage.
Sim::Garbage ParseGarbage(const std::optional<std::string>& garbage) {
  if (!garbage) return Sim::Garbage::None;
  if (*garbage == "before") return Sim::Garbage::Before;
  if (*garbage == "instead") return Sim::Garbage::Instead;
  throw py::value_error("garbage must be None, 'before' or 'instead', not '" + *garbage + "'");
}

// The reverse of ParseGarbage, so that a value read from Faults can be passed to a new one.
py::object GarbageName(Sim::Garbage garbage) {
  if (garbage == Sim::Garbage::Before) return py::str("before");
  if (garbage == Sim::Garbage::Instead) return py::str("instead");
  return py::none();
}

// The constructor of Faults in Python. The counts go through unchanged, and pybind11 has already
// refused negative ones with TypeError, as they don't fit an unsigned parameter.
Sim::Faults MakeFaults(double replyDelay, unsigned dropEvery, unsigned splitPieces,
                       double splitPause, unsigned closeAfter,
                       const std::optional<std::string>& garbage,
                       const std::optional<py::bytes>& garbageBytes) {
  Sim::Faults f;
  f.replyDelay = Milliseconds(replyDelay, "reply_delay");
  f.dropEvery = dropEvery;
  f.splitPieces = splitPieces;
  f.splitPause = Milliseconds(splitPause, "split_pause");
  f.closeAfter = closeAfter;
  f.garbage = ParseGarbage(garbage);
  // Left out, the bytes stay at the default of Sim::Faults. An empty bytes object is a value of
  // its own and replaces that default.
  if (garbageBytes) f.garbageBytes = *garbageBytes;
  return f;
}

// A pty serves commands with nothing but a reply delay: a line has no connections to drop.
Sim::Counters FromPty(const Sim::PtyCounters& c) {
  // Fields with no pty counterpart keep their initial values, so Python sees the same type for
  // both kinds of simulator.
  Sim::Counters out;
  out.commandsReceived = c.commandsReceived;
  out.repliesSent = c.repliesSent;
  return out;
}

// Empty ids mean a single controller, described by controller alone.
struct SimulatorConfig {
  Sim::ControllerConfig controller;
  std::vector<int> ids;
};

SimulatorConfig MakeConfig(const std::string& series, const py::object& eia485Id, bool checksum,
                           int unit, std::vector<int> ids) {
  const LinkSettings link = ParseLink(series, eia485Id, checksum, unit);
  // eia485_id names the lone controller and ids name several, so giving both would leave it
  // unclear which applies.
  if (!ids.empty() && link.eia485Id) throw py::value_error("give eia485_id or ids, not both");
  SimulatorConfig c;
  c.controller.series = link.series;
  // The flag tells a given ID 0 from no ID. Both leave id at 0, but only the first turns eia485
  // on.
  c.controller.eia485 = link.eia485Id.has_value();
  c.controller.id = link.eia485Id.value_or(0);
  c.controller.replyChecksum = checksum;
  c.controller.unit = link.unit;
  c.ids = std::move(ids);
  return c;
}

// The simulator stops with its Python object, or earlier by stop() or the end of a with block.
// A stopped one has let its port (or its pty) go and keeps what it knew last, for checks after
// the block. It serves on TCP, or with pty=True on a pseudo-terminal: a serial line.
class PySimulator {
 public:
  // Arguments are checked before a server is made, so a bad value raises without opening a port or
  // a pty. Exactly one of server_ and pty_ is set at the end.
  PySimulator(const std::string& series, const std::string& host, int port,
              const py::object& eia485Id, bool checksum, int unit, const Sim::Faults& faults,
              std::vector<int> ids, bool pty) {
    // Tested while still an int: the cast to uint16_t below would turn 65536 into 0, which asks
    // for a free port.
    if (port < 0 || port > 65535) throw py::value_error("port must be from 0 to 65535");
    SimulatorConfig config = MakeConfig(series, eia485Id, checksum, unit, std::move(ids));
    // Copied here because config.ids is moved into the options further down.
    ids_ = config.ids;
    loneId_ = config.controller.id;
    if (pty) {
      Sim::PtyOptions o;
      o.controller = config.controller;
      o.ids = std::move(config.ids);
      o.faults = faults;
      pty_ = std::make_unique<Sim::PtyServer>(o);
      // A pty has a path in place of a host and port, so address_ stays empty and port_ stays 0.
      endpoint_ = pty_->path();
      device_ = endpoint_;
      // Faults() has no pty to ask and returns lastFaults_ for it, so the value is stored at the
      // start instead of at the stop.
      lastFaults_ = faults;
      return;
    }
    Sim::Options o;
    o.address = host;
    o.port = static_cast<uint16_t>(port);
    o.controller = config.controller;
    o.ids = std::move(config.ids);
    o.faults = faults;
    server_ = std::make_unique<Sim::Server>(std::move(o));
    // Read back from the server instead of the arguments, since port 0 leaves the choice of the
    // real port to the system.
    address_ = server_->address();
    port_ = server_->port();
    endpoint_ = server_->endpoint();
  }

  // In the process that made it, the unique_ptr members end the server as usual. Only a forked
  // child takes the path below.
  ~PySimulator() {
    if (SameProcess(generation_)) return;
    // In a child after os.fork() the server's thread is the parent's: kept, never joined.
    static_cast<void>(server_.release());
    // At most one of the two pointers is set, and releasing an empty one does nothing.
    static_cast<void>(pty_.release());
  }
  PySimulator(const PySimulator&) = delete;
  PySimulator& operator=(const PySimulator&) = delete;

  // Can be called again at no cost: once the pointers are reset, running() is false. A with block
  // may therefore contain its own stop().
  void Stop() {
    if (!running()) return;
    // A forked child must not go on, because the server's thread doesn't exist there and the stop
    // could wait for it forever.
    CheckSameProcess(generation_, "Simulator");
    {
      // The stop may have to wait for the server's thread, and other Python threads can run
      // meanwhile. The inner block takes the GIL back before the members below are changed.
      py::gil_scoped_release unlocked;
      if (server_) server_->Stop();
      if (pty_) pty_->Stop();
    }
    // The last values are taken after the server has stopped, so they include its final replies,
    // and before the resets, because LiveState and Counters read through the pointers.
    for (int id : StateIds()) lastStates_.emplace_back(id, LiveState(id));
    lastCounters_ = Counters();
    lastFaults_ = Faults();
    // From here on running() is false and the accessors answer from the stored values.
    server_.reset();
    pty_.reset();
  }

  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  const std::string& endpoint() const { return endpoint_; }
  // An empty device_ means TCP and gives None. The explicit py::object gives both branches of the
  // conditional a common type.
  py::object device() const { return device_.empty() ? py::object(py::none()) : py::str(device_); }
  const std::vector<int>& ids() const { return ids_; }
  bool running() const { return server_ != nullptr || pty_ != nullptr; }

  // Of the controller with the lowest ID, or of the one with `id`.
  Sim::ControllerState State(const std::optional<int>& id = std::nullopt) const {
    // Only IDs from the ids argument are known here. With none given, any explicit id raises
    // ValueError, even the one passed as eia485_id.
    if (id && std::find(ids_.begin(), ids_.end(), *id) == ids_.end()) {
      throw py::value_error("the simulator has no controller with ID " + std::to_string(*id));
    }
    // With ids [3, 7] and no id asked for, this is 3. Without ids it is -1, the key that
    // StateIds() gives the lone controller.
    const int which = id.value_or(ids_.empty() ? -1 : ids_.front());
    if (running()) return LiveState(which);
    for (const auto& [stateId, state] : lastStates_) {
      if (stateId == which) return state;
    }
    return {};
  }
  // Inside the class the bare name Counters means this method, so the type has to be written
  // Sim::Counters. The same goes for Faults.
  Sim::Counters Counters() const {
    if (server_) return server_->counters();
    if (pty_) return FromPty(pty_->counters());
    return lastCounters_;
  }
  Sim::Faults Faults() const { return server_ ? server_->faults() : lastFaults_; }
  // A running pty raises ValueError. A stopped simulator of either kind has neither pointer and
  // gets the RuntimeError of Running().
  void SetFaults(const Sim::Faults& faults) {
    if (pty_) throw py::value_error("a pty simulator's faults are fixed when it starts");
    Running().SetFaults(faults);
  }

  // The result is a copy from one State() call, so later commands don't change a list that Python
  // already holds.
  std::vector<Sim::ChannelState> Channels(const std::optional<int>& id) const {
    const auto state = State(id);
    return {state.channels.begin(), state.channels.end()};
  }
  Sim::ChannelState Channel(int channel, const std::optional<int>& id) const {
    // Channels count from 1 in Python and from 0 in the array: channel 1 reads index 0 and channel
    // 8 reads index 7.
    if (channel < 1 || channel > Sim::kChannels) throw py::value_error("channel must be 1 to 8");
    return State(id).channels[static_cast<std::size_t>(channel - 1)];
  }
  std::vector<int> Levels(const std::optional<int>& id) const {
    std::vector<int> levels;
    // The loop binds to a member of the returned temporary, which keeps the whole state alive
    // until the loop ends. This holds because State() returns by value.
    for (const auto& c : State(id).channels) levels.push_back(c.level);
    return levels;
  }
  // Waits, without the GIL, until the simulator has sent `count` replies in all.
  bool WaitForReplies(uint64_t count, double timeout) {
    const auto bound = Milliseconds(timeout, "timeout");
    if (pty_) {
      // The predicate reads only C++ counters, so it may run without the GIL. It must not touch a
      // Python object.
      py::gil_scoped_release unlocked;
      return pty_->WaitFor([count](const Sim::PtyCounters& c) { return c.repliesSent >= count; },
                           bound);
    }
    // Fetched while the GIL is still held. A stopped simulator raises RuntimeError here, even if
    // it had sent enough replies before; counters still gives the last total.
    Sim::Server& server = Running();
    py::gil_scoped_release unlocked;
    return server.WaitFor([count](const Sim::Counters& c) { return c.repliesSent >= count; },
                          bound);
  }

 private:
  Sim::Server& Running() {
    if (!server_) throw std::runtime_error("the simulator has stopped");
    return *server_;
  }
  // -1: the lone controller.
  Sim::ControllerState LiveState(int id) const {
    if (server_) return id < 0 ? server_->state() : server_->state(id);
    return pty_->state(id < 0 ? loneId_ : id);
  }
  std::vector<int> StateIds() const { return ids_.empty() ? std::vector<int>{-1} : ids_; }

  // One of these two is set while the simulator runs, and neither after Stop().
  std::unique_ptr<Sim::Server> server_;
  std::unique_ptr<Sim::PtyServer> pty_;
  // Taken when the object is made. SameProcess compares it later to tell the maker's process from
  // a forked child.
  unsigned generation_ = Generation();
  std::vector<int> ids_;
  int loneId_ = 0;
  std::string address_;
  uint16_t port_ = 0;
  std::string endpoint_;
  std::string device_;
  // Filled once by Stop(), with one entry for each of StateIds().
  std::vector<std::pair<int, Sim::ControllerState>> lastStates_;
  Sim::Counters lastCounters_;
  Sim::Faults lastFaults_;
};

void BindFaults(py::module_& m) {
  // Read-only, because simulator.faults hands out a copy: changing one in place would not reach
  // the server. Assign a new Faults instead. Delays read back as rounded, so 0.0026 comes back as
  // 0.003.
  py::class_<Sim::Faults>(m, "Faults", Doc("Faults"))
      .def(py::init(&MakeFaults), py::kw_only(), py::arg("reply_delay") = 0.0,
           py::arg("drop_every") = 0, py::arg("split_pieces") = 0, py::arg("split_pause") = 0.0,
           py::arg("close_after") = 0, py::arg("garbage") = py::none(),
           py::arg("garbage_bytes") = py::none())
      .def_property_readonly("reply_delay",
                             [](const Sim::Faults& f) { return Seconds(f.replyDelay).count(); })
      .def_readonly("drop_every", &Sim::Faults::dropEvery)
      .def_readonly("split_pieces", &Sim::Faults::splitPieces)
      .def_property_readonly("split_pause",
                             [](const Sim::Faults& f) { return Seconds(f.splitPause).count(); })
      .def_readonly("close_after", &Sim::Faults::closeAfter)
      .def_property_readonly("garbage", [](const Sim::Faults& f) { return GarbageName(f.garbage); })
      .def_property_readonly("garbage_bytes",
                             [](const Sim::Faults& f) { return py::bytes(f.garbageBytes); });
}

void BindState(py::module_& m) {
  // Defining __eq__ without __hash__ makes these objects unhashable in Python, so they can't be
  // set members or dict keys.
  py::class_<Sim::ChannelState>(m, "ChannelState", Doc("ChannelState"))
      .def_readonly("level", &Sim::ChannelState::level)
      .def_property_readonly(
          "light_mode",
          [](const Sim::ChannelState& c) { return static_cast<ClsData::LightType>(c.lightMode); })
      .def_readonly("on", &Sim::ChannelState::on)
      .def("__eq__", [](const Sim::ChannelState& a, const Sim::ChannelState& b) { return a == b; })
      .def("__repr__", [](const Sim::ChannelState& c) {
        // light_mode is printed as its number here, while the property returns the LightMode
        // member.
        return "ChannelState(level=" + std::to_string(c.level) +
               ", light_mode=" + std::to_string(c.lightMode) + ", on=" + (c.on ? "True" : "False") +
               ")";
      });
  py::class_<Sim::NetworkSettings>(m, "SimulatedNetwork", Doc("SimulatedNetwork"))
      .def_readonly("ip_address", &Sim::NetworkSettings::ipAddress)
      .def_readonly("subnet_mask", &Sim::NetworkSettings::subnetMask)
      .def_readonly("default_gateway", &Sim::NetworkSettings::defaultGateway)
      .def_readonly("receive_port", &Sim::NetworkSettings::receivePort)
      .def_readonly("return_address", &Sim::NetworkSettings::returnAddress)
      .def_readonly("return_port", &Sim::NetworkSettings::returnPort);
  py::class_<Sim::Counters>(m, "SimulatorCounters", Doc("SimulatorCounters"))
      .def_readonly("connections_accepted", &Sim::Counters::connectionsAccepted)
      .def_readonly("connections_open", &Sim::Counters::connectionsOpen)
      .def_readonly("commands_received", &Sim::Counters::commandsReceived)
      .def_readonly("replies_sent", &Sim::Counters::repliesSent)
      .def_readonly("replies_dropped", &Sim::Counters::repliesDropped)
      .def_readonly("garbage_sent", &Sim::Counters::garbageSent);
}

void BindServer(py::module_& m) {
  // __enter__ returns a reference to an object Python already owns, so pybind11 hands back that
  // same object and no copy is made. __exit__ returns None, so an exception from the with block
  // goes on to the caller.
  py::class_<PySimulator>(m, "Simulator", Doc("Simulator"))
      .def(py::init<const std::string&, const std::string&, int, const py::object&, bool, int,
                    const Sim::Faults&, std::vector<int>, bool>(),
           py::arg("series") = "pd3", py::kw_only(), py::arg("host") = "127.0.0.1",
           py::arg("port") = 0, py::arg("eia485_id") = py::none(), py::arg("checksum") = true,
           py::arg("unit") = 10, py::arg("faults") = Sim::Faults{},
           py::arg("ids") = std::vector<int>{}, py::arg("pty") = false)
      .def(
          "__enter__", [](PySimulator& s) -> PySimulator& { return s; }, Doc("Simulator.__enter__"))
      .def(
          "__exit__", [](PySimulator& s, const py::args&) { s.Stop(); }, Doc("Simulator.__exit__"))
      .def("stop", &PySimulator::Stop, Doc("Simulator.stop"))
      .def_property_readonly("host", &PySimulator::address)
      .def_property_readonly("port", &PySimulator::port)
      .def_property_readonly("endpoint", &PySimulator::endpoint)
      .def_property_readonly("device", &PySimulator::device)
      .def_property_readonly("ids", &PySimulator::ids)
      .def_property_readonly("running", &PySimulator::running)
      .def_property("faults", &PySimulator::Faults, &PySimulator::SetFaults)
      .def_property_readonly("levels", [](PySimulator& s) { return s.Levels(std::nullopt); })
      .def_property_readonly("channels", [](PySimulator& s) { return s.Channels(std::nullopt); })
      .def("levels_of", &PySimulator::Levels, py::arg("id"), Doc("Simulator.levels_of"))
      .def("channel", &PySimulator::Channel, py::arg("channel"), py::kw_only(),
           py::arg("id") = py::none(), Doc("Simulator.channel"))
      .def_property_readonly("network", [](PySimulator& s) { return s.State().network; })
      .def_property_readonly("counters", &PySimulator::Counters)
      .def("wait_for_replies", &PySimulator::WaitForReplies, py::arg("count"),
           py::arg("timeout") = 5.0, Doc("Simulator.wait_for_replies"));
}

}  // namespace

// BindFaults has to come before BindServer: the default of the faults argument is turned into a
// Python object while the constructor is being bound, which fails if the type isn't registered
// yet.
void BindSimulator(py::module_& m) {
  BindFaults(m);
  BindState(m);
  BindServer(m);
}

}  // namespace Tessaran::Python
