#pragma once

// The module's docstrings, written in tessaran/__init__.pyi and built into a table
// (docstrings.py): methods and functions take theirs when they are bound, Doc("Class.name");
// classes, properties and enum members get theirs from ApplyDocs once everything is bound.

#include <pybind11/pybind11.h>

#include <string>

namespace Tessaran::Python {

// The docstring of `key` ("encode", "Controller.set_level"); empty when the stubs have none.
const char* Doc(const std::string& key);

// Sets the docstrings of the bound classes, properties and enum members, and puts the whole
// table in the module as _docs for the Python-defined names.
void ApplyDocs(pybind11::module_& m);

}  // namespace Tessaran::Python
