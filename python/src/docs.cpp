/*
 * Looks up docstrings in a table built in from docstrings.inc and attaches them to Python objects.
 * Doc serves the bindings while they are made; ApplyDocs walks the same table later and skips
 * names it does not find in the module, so the classes must be bound before it runs.
 */
#include "docs.h"

#include <map>
#include <string_view>

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

const std::map<std::string, const char*, std::less<>>& Table() {
  static const std::map<std::string, const char*, std::less<>> table = {
#include "docstrings.inc"
  };
  return table;
}

// A member of a bound class: its property's text, or its enum entry's.
void ApplyMember(const py::object& cls, const std::string& name, const char* doc) {
  const py::dict members = cls.attr("__dict__");
  if (members.contains(name) &&
      py::isinstance(members[name.c_str()], py::module_::import("builtins").attr("property"))) {
    members[name.c_str()].attr("__doc__") = doc;
    return;
  }
  if (py::hasattr(cls, "__entries")) {
    py::dict entries = cls.attr("__entries");
    if (entries.contains(name)) {
      // An entry is a tuple with the enum value first and its text second; tuples cannot be
      // changed, so a new one keeps the value.
      entries[name.c_str()] = py::make_tuple(entries[name.c_str()].cast<py::tuple>()[0], doc);
    }
  }
}

}  // namespace

const char* Doc(const std::string& key) {
  const auto found = Table().find(key);
  return found == Table().end() ? "" : found->second;
}

void ApplyDocs(py::module_& m) {
  py::dict all;
  for (const auto& [key, doc] : Table()) {
    all[py::str(key)] = doc;
    // Without a dot, npos makes substr return the whole key, so "encode" is its own owner.
    const std::size_t dot = key.find('.');
    const std::string owner = key.substr(0, dot);
    if (!py::hasattr(m, owner.c_str())) continue;  // defined in Python
    const py::object cls = m.attr(owner.c_str());
    if (dot != std::string::npos) {
      ApplyMember(cls, key.substr(dot + 1), doc);
    } else if (py::isinstance<py::type>(cls) && !py::hasattr(cls, "__entries")) {
      cls.attr("__doc__") = doc;  // an enum's comes with its members
    }
  }
  m.attr("_docs") = all;
}

}  // namespace Tessaran::Python
