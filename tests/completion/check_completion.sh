#!/usr/bin/env bash
# The installed completion scripts complete commands, options and the station file's names:
# bash through its completion function as `complete -F` calls it, zsh through its function with
# compadd caught. Usage: check_completion.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
tool=$work/prefix/bin/tessaran
bash_script=$work/prefix/share/bash-completion/completions/tessaran
zsh_script=$work/prefix/share/zsh/vendor-completions/_tessaran
cat >"$work/station.toml" <<'TOML'
[controllers.line1]
address = "tcp://127.0.0.1:40001"
channels = { ring = 1, coax = 2 }
[controllers.line2]
address = "tcp://127.0.0.1:40002"
[recipes.inspect]
line1 = { ring = 10 }
[recipes.idle]
line2 = { 1 = 0 }
TOML
export TESSARAN_STATION=$work/station.toml
failures=0

# expect SHELL "WORDS..." "EXPECTED WORDS..." [ABSENT WORDS...]
expect() {
  local shell=$1 line=$2 want=$3 absent=${4:-} got
  got=$(complete_in_"$shell" "$line" | sort | tr '\n' ' ')
  for w in $want; do
    [[ " $got " == *" $w "* ]] || { echo "FAIL $shell '$line': no '$w' in: $got"; failures=$((failures + 1)); }
  done
  for w in $absent; do
    [[ " $got " != *" $w "* ]] || { echo "FAIL $shell '$line': '$w' offered: $got"; failures=$((failures + 1)); }
  done
}

# The words of LINE with the cursor after its last word (a trailing blank: a new, empty word).
complete_in_bash() {
  bash -c '
    source "$1"
    read -r -a COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_WORDS[0]=$3
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _tessaran
    printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_script" "$1" "$tool"
}

# zsh filters compadd's words by the prefix itself; this stub shows them filtered likewise.
complete_in_zsh() {
  zsh -f -c '
    compadd() { [[ $1 == -a ]] && print -l -- ${(M)${(P)2}:#${PREFIX}*}; }
    _files() { print -- "(files)"; }
    source $1
    words=(${=2})
    [[ $2 == *" " ]] && words+=("")
    words[1]=$3
    CURRENT=${#words}
    PREFIX=${words[CURRENT]}
    _tessaran' _ "$zsh_script" "$1" "$tool"
}

bash -c "source '$bash_script'; complete -p tessaran" | grep -qx 'complete -F _tessaran tessaran' ||
  { echo "FAIL: bash has no completion for tessaran"; failures=$((failures + 1)); }
for shell in bash zsh; do
  expect $shell "tessaran st" "station status" "set simulate"
  expect $shell "tessaran " "set light power status overcurrent init query netset run recipe watch station encode analyze simulate demo"
  expect $shell "tessaran --ser" "--series --serial" "--port"
  expect $shell "tessaran set --ti" "--timeout" "--series"
  expect $shell "tessaran set 120 r" "ring@line1" "coax@line1 @line2"
  expect $shell "tessaran status " "@line1 ring@line1 coax@line1 @line2"
  expect $shell "tessaran --port 40001 p" "power" "40001"
  expect $shell "tessaran -p 40001 -c 2 p" "power" "40001"
  expect $shell "tessaran recipe " "inspect idle"
  expect $shell "tessaran watch line" "line1 line2"
  expect $shell "tessaran --controller " "line1 line2" "inspect"
  expect $shell "tessaran --series p" "pd3 psb3 pscc pfbr"
  expect $shell "tessaran power " "on off @line1"
  expect $shell "tessaran --station $work/none.toml recipe " "" "inspect idle"
done
if [ "$failures" -ne 0 ]; then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion: every check passed"
