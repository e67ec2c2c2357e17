# bash completion for zorbin: commands, their subcommands and options, and
# file names for everything else.

_zorbin() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }

  local game_options="--game --wine-prefix --codepage --force --help"
  local command="" sub="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *)
        if [ -z "$command" ]; then command=${words[i]}
        elif [ -z "$sub" ]; then sub=${words[i]}; break
        fi ;;
    esac
  done

  case $prev in
    --game | --wine-prefix | -C | --directory)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --names)  # fat dump's takes a folder; big list's is a flag
      if [ "$command" = fat ]; then COMPREPLY=($(compgen -d -- "$cur")); return; fi ;;
    --codepage)
      COMPREPLY=($(compgen -W "874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258" -- "$cur"))
      return ;;
    -o | --output | --sheet | --as | --name | --like)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
  esac

  local words_here=""
  case $command in
    "") words_here="install verify undo history forget where pack big refpack fat fsh key preview --help --version" ;;
    install) words_here="$game_options --again" ;;
    verify) words_here="$game_options --again" ;;
    undo | history | forget) words_here="$game_options" ;;
    where) words_here="--wine-prefix --codepage --all --help" ;;
    pack)
      case $sub in
        "") words_here="create show --help" ;;
        create) words_here="-o --output --codepage --help" ;;
        show) words_here="-e --entries --codepage --help" ;;
      esac ;;
    big)
      case $sub in
        "") words_here="list extract create add replace --help" ;;
        list) words_here="--json --names --codepage --help" ;;
        extract) words_here="-C --directory --decompress --codepage --help" ;;
        create) words_here="--bh --no-bh --codepage --help" ;;
        add | replace) words_here="--as --name --bh --no-bh --codepage --help" ;;
      esac ;;
    refpack)
      case $sub in
        "") words_here="compress decompress --help" ;;
        *) words_here="--help" ;;
      esac ;;
    fat)
      case $sub in
        "") words_here="build dump --help" ;;
        dump) words_here="--names --json --codepage --help" ;;
        *) words_here="--help" ;;
      esac ;;
    fsh)
      case $sub in
        "") words_here="create --help" ;;
        create) words_here="-o --output --format --mipmaps --dir-id --like --codepage --help" ;;
      esac ;;
    key) words_here="--codepage --help" ;;
    preview) words_here="-C --directory --codepage --sheet --game --help" ;;
  esac

  local needs_sub=0
  case $command in pack | big | refpack | fat | fsh) [ -z "$sub" ] && needs_sub=1 ;; esac
  if [ -z "$command" ] || [ "$needs_sub" = 1 ] || [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$words_here" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _zorbin zorbin
