// The network scenarios, run inside the host's namespace by tests/net/run, which makes the
// namespaces and the link and passes where they are:
//
//   net_scenarios --netns NS --address A --port P --link SCRIPT --id ID
//                 [--scale N] [--api NAME] [--only TEXT] [--table FILE]
//                 [--soak COMMANDS [--controllers N]]
//
// A scale above 1 (the long form) adds the soak of a million commands to 100 controllers;
// --soak N runs one of N commands instead (0: none) beside the scenarios chosen.
//
// Prints the figures table and every failed expectation; exits 1 when there is one.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "net/apis.h"
#include "net/soak.h"
#include "net/table.h"

namespace {

using namespace tessaran_net;

std::map<std::string, std::string> Arguments(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (!key.starts_with("--")) throw std::invalid_argument("unexpected " + key);
    args[key.substr(2)] = argv[i + 1];
  }
  return args;
}

std::string Need(const std::map<std::string, std::string>& args, const std::string& key) {
  const auto it = args.find(key);
  if (it == args.end()) throw std::invalid_argument("--" + key + " is needed");
  return it->second;
}

std::string Or(const std::map<std::string, std::string>& args, const std::string& key,
               const std::string& fallback) {
  const auto it = args.find(key);
  return it == args.end() ? fallback : it->second;
}

int Report(const std::vector<Row>& rows, const std::string& tableFile) {
  PrintTable(rows, std::cout);
  if (!tableFile.empty()) {
    std::ofstream file(tableFile);
    PrintTable(rows, file);
  }
  int failures = 0;
  for (const Row& r : rows) {
    for (const std::string& f : r.failures) {
      std::cout << "FAILED " << r.scenario << " (" << r.api << "): " << f << "\n";
      ++failures;
    }
  }
  std::cout << rows.size() << " rows, " << failures << " failed expectations\n";
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto args = Arguments(argc, argv);
    Setup setup;
    setup.controllerNetns = Need(args, "netns");
    setup.controllerAddress = Need(args, "address");
    setup.port = static_cast<uint16_t>(std::stoi(Or(args, "port", "40001")));
    setup.linkScript = Need(args, "link");
    setup.linkId = Need(args, "id");
    setup.scale = std::stoi(Or(args, "scale", "1"));
    const std::string api = Or(args, "api", "all");
    const std::string only = Or(args, "only", "");
    std::vector<Row> rows;
    for (const Scenario& scenario : Scenarios()) {
      if (!only.empty() && scenario.name.find(only) == std::string::npos) continue;
      for (const auto& [name, factory] : HostApis()) {
        if (api != "all" && api != name) continue;
        std::cout << "running " << scenario.name << " (" << name << ")" << std::endl;
        rows.push_back(Execute(scenario, setup, factory));
      }
    }
    SoakPlan plan;
    plan.commands = std::stol(Or(args, "soak", setup.scale > 1 ? "1000000" : "0"));
    plan.controllers = std::stoi(Or(args, "controllers", "100"));
    if (plan.commands > 0 && (api == "all" || api == "Controller")) {
      std::cout << "running the soak (Controller)" << std::endl;
      rows.push_back(Soak(setup, plan));
    }
    return Report(rows, Or(args, "table", ""));
  } catch (const std::exception& e) {
    std::cerr << "net_scenarios: " << e.what() << "\n";
    return 2;
  }
}
