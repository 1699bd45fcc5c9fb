#pragma once

// The stable path of a pseudo-terminal simulator: a symbolic link to whichever device the line
// is on now.

#include <string>

namespace Tessaran::Simulator {

// Throws std::invalid_argument when something other than a symbolic link is at `link`: the
// server replaces only links.
void CheckLinkPlace(const std::string& link);

// Makes `link` point at `target` in one step, so a host never finds it missing meanwhile;
// throws std::system_error.
void PointLink(const std::string& link, const std::string& target);

// Removes `link` if it still points at `target`; another server may have taken it over.
void RemoveLink(const std::string& link, const std::string& target);

}  // namespace Tessaran::Simulator
