// tessaran.Station: the station file as the command and C++ hosts read it. Plain values only;
// StationController.controller() makes a tessaran.Controller from one entry.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <chrono>
#include <string>
#include <utility>

#include <tessaran/tessaran.h>

#include "bindings.h"
#include "docs.h"

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

// Python takes times as float seconds, so 1500 ms becomes 1.5.
double Seconds(std::chrono::milliseconds ms) {
  return std::chrono::duration<double>(ms).count();
}

// StationError(ValueError) with `problems`: (file, line, column, message) for each.
template <class Read>
Station Checked(const py::object& errorType, Read read) {
  // Only StationFileError is translated here. Other exceptions pass through to pybind11's usual
  // conversion.
  try {
    return read();
  } catch (const StationFileError& e) {
    py::list problems;
    for (const StationProblem& p : e.problems()) {
      problems.append(py::make_tuple(p.file, p.place.line, p.place.column, p.message));
    }
    // The exception object is made by hand, since the problems attribute has to be on it before it
    // is raised.
    py::object error = errorType(e.what());
    error.attr("problems") = problems;
    // Must come before the throw: error_already_set picks up the Python error that is set at that
    // moment and carries it through the C++ frames.
    PyErr_SetObject(errorType.ptr(), error.ptr());
    throw py::error_already_set();
  }
}

// Each alternative of the variant becomes its natural Python type. The py::object around the cast
// gives all of them the one return type that std::visit requires.
py::object Value(const StationValue& v) {
  return std::visit([](const auto& x) { return py::object(py::cast(x)); }, v.value);
}

// Builds a new dict at each read, so changing it in Python leaves the entry as it was.
py::dict Labels(const StationController& c) {
  py::dict labels;
  for (const StationLabel& l : c.labels) labels[py::str(l.name)] = l.channel;
  return labels;
}

// tessaran.Controller with the keywords that the entry fixes.
py::object MakeController(const StationController& c, bool reconnect, const py::object& observer) {
  // Everything up to writes_per_command comes from the station entry. reconnect and observer are
  // the caller's choice and are passed on as given, None included.
  py::dict kwargs;
  kwargs["address"] = c.address;
  kwargs["series"] = SeriesNameOf(c.options.series);
  kwargs["checksum"] = c.options.checksum;
  // Controller takes the number of bits, not the enum. Anything but _8bit counts as 10.
  kwargs["unit"] = c.options.unit == ClsData::_8bit ? 8 : 10;
  kwargs["connect_timeout"] = Seconds(c.options.connectTimeout);
  kwargs["reply_timeout"] = Seconds(c.options.replyTimeout);
  kwargs["writes_per_command"] = c.options.writesPerCommand;
  kwargs["reconnect"] = reconnect;
  kwargs["observer"] = observer;
  // Looked up when called, not when this module loads, so the extension can be imported before the
  // package has defined Controller.
  return py::module_::import("tessaran").attr("Controller")(**kwargs);
}

void BindParts(py::module_& m) {
  // The properties use the same conversions as MakeController, so what Python reads here is what
  // the Controller is given. A change to one, such as the 8 or 10 of unit, belongs in the other
  // too.
  py::class_<StationController>(m, "StationController", Doc("StationController"))
      .def_readonly("name", &StationController::name)
      .def_readonly("address", &StationController::address)
      .def_property_readonly(
          "series", [](const StationController& c) { return SeriesNameOf(c.options.series); })
      .def_property_readonly("checksum",
                             [](const StationController& c) { return c.options.checksum; })
      .def_property_readonly(
          "unit",
          [](const StationController& c) { return c.options.unit == ClsData::_8bit ? 8 : 10; })
      .def_property_readonly(
          "connect_timeout",
          [](const StationController& c) { return Seconds(c.options.connectTimeout); })
      .def_property_readonly(
          "reply_timeout",
          [](const StationController& c) { return Seconds(c.options.replyTimeout); })
      .def_property_readonly("writes_per_command",
                             [](const StationController& c) { return c.options.writesPerCommand; })
      .def_property_readonly("channels", &Labels)
      .def_property_readonly("line", [](const StationController& c) { return c.place.line; })
      .def("channel", &StationController::Channel, py::arg("text"),
           Doc("StationController.channel"))
      .def("controller", &MakeController, py::kw_only(), py::arg("reconnect") = true,
           py::arg("observer") = py::none(), Doc("StationController.controller"))
      .def("__repr__", [](const StationController& c) {
        return "<StationController " + c.name + " " + c.address + ">";
      });
  py::class_<StationRecipe>(m, "StationRecipe", Doc("StationRecipe"))
      .def_readonly("name", &StationRecipe::name)
      .def_property_readonly("levels", [](const StationRecipe& r) {
        // Gives one (controller, channel, level) tuple per entry, in the order the recipe holds
        // them. The list is built anew at each read.
        py::list levels;
        for (const StationLevel& l : r.levels) {
          levels.append(py::make_tuple(l.controller, l.channel, l.level));
        }
        return levels;
      });
}

// None means the station has no gateway section. When there is one, all three keys are present,
// and token is None if none was set.
py::object Gateway(const Station& s) {
  if (!s.gateway()) return py::none();
  py::dict g;
  g["listen"] = s.gateway()->listen;
  g["token"] = s.gateway()->token ? py::object(py::str(*s.gateway()->token)) : py::none();
  g["open_reads"] = s.gateway()->openReads;
  return g;
}

// A missing table gives None and an empty one gives {}, so test with "is None" to tell them apart.
py::object Table(const Station& s, const std::string& name) {
  const StationTable* table = s.Table(name);
  if (table == nullptr) return py::none();
  py::dict values;
  for (const auto& [key, value] : table->values) values[py::str(key)] = Value(value);
  return values;
}

}  // namespace

void BindStation(py::module_& m) {
  // PyErr_NewException returns a new reference, which is stolen so that it is counted once.
  // ValueError is the base, so "except ValueError" catches it too.
  const py::object error = py::reinterpret_steal<py::object>(
      PyErr_NewException("tessaran._core.StationError", PyExc_ValueError, nullptr));
  // The lambdas below capture this same object. Were another class published under the name,
  // "except StationError" would miss what Checked raises.
  m.attr("StationError") = error;
  // Done before Station is bound, so that the signatures pybind11 writes for its methods show the
  // Python names of these types.
  BindParts(m);
  py::class_<Station>(m, "Station", Doc("Station"))
      .def_static(
          "load",
          [error](const std::filesystem::path& path) {
            // Capturing by reference is fine, as Checked calls the lambda before it returns.
            return Checked(error, [&] { return Station::Load(path); });
          },
          py::arg("path"), Doc("Station.load"))
      .def_static(
          "parse",
          [error](const std::string& text, const std::string& source) {
            return Checked(error, [&] { return Station::Parse(text, source); });
          },
          py::arg("text"), py::arg("source") = "station", Doc("Station.parse"))
      .def_property_readonly("name", &Station::name)
      .def_property_readonly("source", &Station::source)
      .def_property_readonly("controllers", &Station::controllers)
      .def_property_readonly("recipes", &Station::recipes)
      .def_property_readonly("gateway", &Gateway)
      .def(
          "controller",
          [](const Station& s, const std::string& name) -> const StationController& {
            // The pointer leads into the Station. The copy policy gives Python its own entry,
            // which stays valid after the Station is gone. An unknown name raises KeyError.
            const StationController* c = s.FindController(name);
            if (c == nullptr) throw py::key_error(name);
            return *c;
          },
          py::arg("name"), py::return_value_policy::copy, Doc("Station.controller"))
      .def(
          "recipe",
          [](const Station& s, const std::string& name) -> const StationRecipe& {
            // Looked up and copied in the same way as a controller.
            const StationRecipe* r = s.FindRecipe(name);
            if (r == nullptr) throw py::key_error(name);
            return *r;
          },
          py::arg("name"), py::return_value_policy::copy, Doc("Station.recipe"))
      .def("table", &Table, py::arg("name"), Doc("Station.table"));
}

}  // namespace Tessaran::Python
