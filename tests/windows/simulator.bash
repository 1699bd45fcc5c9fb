# Sourced by the Windows test scripts: a simulator started in the background for the test,
# its first line read, and the simulator ended with the script. Needs $work, a scratch folder.

sim_pid=""

# Starts COMMAND... in the background with its output in $work/sim.out.
start_simulator() {
  "$@" >"$work/sim.out" 2>&1 &
  sim_pid=$!
}

# Waits for the first line of the simulator's output and prints it.
simulator_first_line() {
  for _ in $(seq 100); do
    if [ -s "$work/sim.out" ]; then head -1 "$work/sim.out"; return; fi
    sleep 0.1
  done
  echo "the simulator printed nothing" >&2
  return 1
}

# The port the TCP simulator's banner names.
simulator_port() {
  local port
  port=$(simulator_first_line | sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p')
  [ -n "$port" ] || { cat "$work/sim.out" >&2; return 1; }
  echo "$port"
}

# A stop request first, then a kill should it not end within 5 s; and the scratch folder goes.
finish() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
