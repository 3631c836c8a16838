# bash completion for dubla, dubla-record, dubla-play and dubla-pack: one
# file, which bash-completion loads under each program's name.
#
# Each program's options are a table here. An option that takes a value is
# written OPTION=KIND, where KIND is *.EXT (files ending in EXT, and folders;
# EXT may be ext1|ext2), DIR (folders), N (a number: nothing to offer) or the
# values themselves, a|b|c. A new option is one more word in its table.

_dubla_options_dubla='--data=*.dat -h --help -V --version'
_dubla_options_dubla_record='--data=*.dat --out=DIR --force --max-seconds=N --frames=none|changed|all --video
  --no-card --heap-limit=N -q --quiet -h --help -V --version'
_dubla_options_dubla_play='--wav=*.wav -j=N --jobs=N --force --rate=N --seconds=N --loops=N --start=N --start-order=N --filter=on|off --gain=N --stereo=N
  --card-exact --info --json -r --recursive --shuffle --repeat-list --loop-all -q --quiet -v --verbose
  -h --help -V --version'
_dubla_options_dubla_pack='-h --help -V --version'

# The words of a value of KIND into COMPREPLY.
_dubla_value() {
  local kind=$1 cur=$2
  case $kind in
    N) COMPREPLY=() ;;
    DIR) _filedir -d ;;
    \*.*) _filedir "${kind#\*.}" ;;
    *) mapfile -t COMPREPLY < <(compgen -W "${kind//|/ }" -- "$cur") ;;
  esac
}

# dubla-pack's arguments: a command, then files in its order.
_dubla_pack_argument() {
  local cur=$1
  local -a args=()
  local w
  for w in "${words[@]:1:cword-1}"; do [[ $w == -* ]] || args+=("$w"); done
  case "${args[0]:-}:${#args[@]}" in
    :0) mapfile -t COMPREPLY < <(compgen -W 'pack unpack' -- "$cur") ;;
    pack:1) _filedir 'mod|s3m' ;;
    pack:[234]) _filedir png ;;
    pack:5 | unpack:1) _filedir dat ;;
    unpack:2) _filedir -d ;;
  esac
}

_dubla() {
  # split: set by _init_completion -s, kept local to this call.
  # shellcheck disable=SC2034
  local cur prev words cword split
  _init_completion -s || return
  local table=_dubla_options_${1//-/_}
  local -a options
  read -r -a options <<<"${!table//$'\n'/ }"

  local entry
  for entry in "${options[@]}"; do
    if [[ $entry == "$prev="* ]]; then
      _dubla_value "${entry#*=}" "$cur"
      return
    fi
  done
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]%%=*}" -- "$cur")
    return
  fi
  case $1 in
    dubla-play) _filedir 'mod|s3m|m3u|m3u8|pls' ;;
    dubla-pack) _dubla_pack_argument "$cur" ;;
  esac
}

complete -F _dubla dubla dubla-record dubla-play dubla-pack
