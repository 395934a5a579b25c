# bash completion for kelvaron-cli: the commands, each command's options,
# base names (the *.CFG files without their extension) and file names where
# an option takes a file.

_kelvaron_cli_bases() {
  local cur=$1 f
  local IFS=$'\n'
  for f in $(compgen -f -- "$cur"); do
    if [[ -d $f ]]; then
      printf '%s/\n' "$f"
    elif [[ $f == *.CFG || $f == *.cfg ]]; then
      printf '%s\n' "${f%.*}"
    fi
  done
}

_kelvaron_cli() {
  local cur prev cmd i
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="new show learn sweep work export import draw table plot code"

  cmd=
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      cmd=${COMP_WORDS[i]}
      break
    fi
  done

  if [[ -z $cmd ]]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi

  local options
  case $cmd in
    new) options="--inputs --hidden --outputs --names --seed --weights --force --wait --help" ;;
    show) options="--help" ;;
    learn) options="--passes --rate --until --within --test --keep-best --from --to --errors --dry-run --table --wait --help" ;;
    sweep) options="--rates --passes --from --to --until --within --test --seeds --weights --jobs --table --svg --help" ;;
    work) options="--from --to --table --csv --wait --help" ;;
    export) options="--csv --help" ;;
    import) options="--csv --wait --help" ;;
    draw) options="-o --output --pattern --targets --table --help" ;;
    table) options="--logistic --centre --steepness -o --output --help" ;;
    plot) options="--svg --help" ;;
    code) options="--name -o --output --learning --table --force --help" ;;
    *) return ;;
  esac

  case $prev in
    --csv | --errors | --table | -o | --output | --svg | --targets)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --passes | --rate | --rates | --until | --within | --test | --seeds | --jobs | --from | --to | --centre | --steepness | --inputs | --hidden | \
      --outputs | --names | --seed | --weights | --pattern | --name | --wait)
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi

  # The first plain argument after the command: a base name (a file for plot).
  local plain=0
  for ((i = i + 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --csv | --errors | --table | -o | --output | --svg | --targets | --passes | --rate | --rates | --until | --within | --test | --seeds | --jobs | --from | \
        --to | --centre | --steepness | --inputs | --hidden | --outputs | --names | --seed | --weights | \
        --pattern | --name | --wait) ((i++)) ;;
      -*) ;;
      *) plain=$((plain + 1)) ;;
    esac
  done
  if ((plain > 0)); then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $cmd in
    plot)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      ;;
    table) COMPREPLY=($(compgen -W "$options" -- "$cur")) ;;
    *)
      compopt -o nospace 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(_kelvaron_cli_bases "$cur"))
      # A finished base name gets its blank.
      if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} != */ ]]; then
        COMPREPLY[0]+=" "
      fi
      ;;
  esac
}

complete -F _kelvaron_cli kelvaron-cli
