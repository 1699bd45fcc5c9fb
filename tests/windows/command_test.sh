#!/usr/bin/env bash
# The Windows tessaran command under Wine, as a station's host would run it:
#   tcp WINE_RUN TESSARAN_EXE          against the Windows simulator over TCP
#   com WINE_RUN TESSARAN_EXE PREFIX LINUX_TESSARAN CLASSIC_HOST RELINK_HOST
#                                      through a Wine COM port that is a Linux pseudo-terminal
#                                      served by the Linux simulator, with the classic API's
#                                      serial transport (CLASSIC_HOST) and with Controller's
#                                      COM link, moved to the port again between commands
#                                      (RELINK_HOST)
# Each sets a level and reads it back.
set -euo pipefail
mode=$1 wine_run=$2 exe=$3
work=$(mktemp -d)
source "$(dirname "$0")/simulator.bash"

expect() {  # expect PATTERN COMMAND...: runs it, echoes its output, fails without PATTERN
  local pattern=$1; shift
  local out
  echo "\$ $*"
  out=$(timeout 30 "$@" 2>&1) || { echo "$out"; echo "failed: $*" >&2; exit 1; }
  echo "$out"
  grep -q -- "$pattern" <<<"$out" || { echo "no '$pattern' in the output of: $*" >&2; exit 1; }
}

expect_failure() {  # expect_failure PATTERN COMMAND...: it must fail, saying PATTERN
  local pattern=$1; shift
  local out
  echo "\$ $*"
  if out=$(timeout 30 "$@" 2>&1); then echo "$out"; echo "did not fail: $*" >&2; exit 1; fi
  echo "$out"
  grep -q -- "$pattern" <<<"$out" || { echo "no '$pattern' in the output of: $*" >&2; exit 1; }
}

case $mode in
  tcp)
    start_simulator "$wine_run" "$exe" simulate -p 0
    port=$(simulator_port)
    link=(-p "$port")
    ;;
  com)
    prefix=$4 linux_exe=$5 classic_host=$6 relink_host=$7
    start_simulator "$linux_exe" simulate --pty
    pty=$(simulator_first_line)
    [ -d "$prefix/dosdevices" ] || "$wine_run" wineboot -i
    # Wine's COM5 is whatever device its dosdevices entry names.
    ln -sfn "$pty" "$prefix/dosdevices/com5"
    ;;
  *)
    echo "usage: command_test.sh tcp|com WINE_RUN TESSARAN_EXE [PREFIX LINUX_TESSARAN CLASSIC_HOST RELINK_HOST]" >&2
    exit 2
    ;;
esac

if [ "$mode" = com ]; then
  # Through the classic API's serial transport, then through Controller's COM link moved to the
  # port again between its commands; each level is the Linux simulator's, read back over the pty
  # by the Linux command. (The command's own COM link is left out here: under Wine its process
  # now and then did not end after its work was done.)
  expect 'reply @00O' "$wine_run" "$classic_host" COM5 88
  expect 'reply     @00OF088,' "$linux_exe" status --serial "$pty"
  expect 'every step accepted' "$wine_run" "$relink_host" COM5 99
  expect 'reply     @00OF099,' "$linux_exe" status --serial "$pty"
else
  expect 'decision  ○' "$wine_run" "$exe" set 137 "${link[@]}"
  expect 'reply     @00OF137,' "$wine_run" "$exe" status "${link[@]}"
  # Winsock's refusal reaches the host as the same error as on Linux.
  expect_failure 'connection refused' "$wine_run" "$exe" set 1 -p 1
fi
echo "ok: $mode"
