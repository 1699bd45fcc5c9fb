#pragma once

// Rows whose figure is no time per call (KiB, threads, milliseconds late), and the pieces the
// loopback benchmarks share.

#include <benchmark/benchmark.h>

#include <tessaran/tessaran.h>

#include <string>

#include "simulator/server.h"

namespace tessaran_bench {

// bench/table.py shows the counter "value" in place of the time, with the label as its unit.
inline void ReportFigure(benchmark::State& state, double value, const std::string& unit) {
  state.counters["value"] = value;
  state.SetLabel(unit);
}

// A simulated PD3 controller on 127.0.0.1 and a free port; a silent one never answers.
inline Tessaran::Simulator::Options SimulatorOptions(bool silent = false) {
  Tessaran::Simulator::Options o;
  o.address = "127.0.0.1";
  o.port = 0;
  if (silent) o.faults.dropEvery = 1;
  return o;
}

// The frame ManagementMain::SetValue(0, 100) writes, built the way the session builds it.
inline std::string DimmerFrame() {
  Tessaran::ClsData d;
  d.setProtcol(Tessaran::ClsData::ProtcolTcpIp);
  d.setPowerSeries(Tessaran::ClsData::PowerSeriesPD3);
  d.setMode(Tessaran::ClsData::ModeDimmer);
  d.setChannel(0);
  d.setDimmer(100);
  std::string frame;
  std::string comment;
  d.MakeSendCommand(frame, comment);
  return frame;
}

}  // namespace tessaran_bench
