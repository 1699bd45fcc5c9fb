# bash completion for tessaran: commands, options, and the names of the station file. The word
# lists come from `tessaran complete`, so they are always those of the installed command.

_tessaran_words() {
  "$1" complete "${@:2}" 2>/dev/null
}

_tessaran() {
  local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options valued command="" word i
  local -a station=()
  options=$(_tessaran_words "$tool" options)
  valued=" $(sed -n 's/ VALUE$//p' <<<"$options" | tr '\n' ' ') "
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --station=*) station=(--station "${word#--station=}") ;;
      --station) station=(--station "${COMP_WORDS[i + 1]}") ;;
    esac
    if [[ $word == -* ]]; then
      [[ $word != *=* && $valued == *" $word "* ]] && ((i++))
    elif [[ -z $command ]]; then
      command=$word
    fi
  done
  COMPREPLY=()
  case $prev in
    --station | --serial) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --controller | -C)
      mapfile -t COMPREPLY < <(compgen -W "$(_tessaran_words "$tool" controllers "${station[@]}")" -- "$cur")
      return ;;
    --series) mapfile -t COMPREPLY < <(compgen -W "pd3 psb3 pscc pfbr" -- "$cur"); return ;;
    --garbage) mapfile -t COMPREPLY < <(compgen -W "before instead" -- "$cur"); return ;;
  esac
  [[ $prev == -* && $prev != *=* && $valued == *" $prev "* ]] && return
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(sed 's/ VALUE$//' <<<"$options")" -- "$cur")
    return
  fi
  local words
  case $command in
    "") words=$(_tessaran_words "$tool" commands) ;;
    recipe) words=$(_tessaran_words "$tool" recipes "${station[@]}") ;;
    watch) words=$(_tessaran_words "$tool" controllers "${station[@]}") ;;
    station) words="check list" ;;
    power) words="on off $(_tessaran_words "$tool" targets "${station[@]}")" ;;
    query) words="knob command version status" ;;
    netset) words="ip mask port gateway return-ip return-port all" ;;
    help) words=$(_tessaran_words "$tool" commands) ;;
    run) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    set | light | status | overcurrent | init) words=$(_tessaran_words "$tool" targets "${station[@]}") ;;
    *) return ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _tessaran tessaran
