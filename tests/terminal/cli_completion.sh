#!/bin/bash
# The bash completion of kelvaron-cli: commands, the options of a command,
# base names from the *.CFG files (without extension, folders to go on),
# file names after an option that takes a file, nothing after a number
# option.
#
# Usage: bash cli_completion.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: no bash completion support (compgen).
set -u

SRC=$(realpath "$2")
. "$(dirname "$0")/lib/tmux.sh"
type compgen >/dev/null 2>&1 || exit 77
start_work
cd "$WORK" || exit 1
mkdir netze
: >xor.CFG; : >xor.WRK; : >xnor.CFG; : >netze/and.CFG; : >fehler.csv

. "$SRC/tools/completion/kelvaron-cli.bash"
complete -p kelvaron-cli >/dev/null 2>&1 || fail "keine Vervollstaendigung fuer kelvaron-cli"

# expect "WORDS..." "EXPECTED REPLIES" (sorted, blank-separated; the last
# word is the one being completed).
expect() {
  local words=$1 want=$2 got
  read -r -a COMP_WORDS <<<"$words"
  [[ $words == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kelvaron_cli 2>/dev/null
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed 's/ $//' | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] || fail "'$words': '$got' statt '$want'"
}

expect "kelvaron-cli " "--help --version code draw export import learn new plot show sweep table work"
expect "kelvaron-cli le" "learn"
expect "kelvaron-cli learn --pa" "--passes"
expect "kelvaron-cli learn x" "xnor xor"
expect "kelvaron-cli show net" "netze/"
expect "kelvaron-cli show netze/" "netze/and"
expect "kelvaron-cli learn xor --passes " ""
expect "kelvaron-cli learn xor --passes 5 --r" "--rate"
expect "kelvaron-cli learn xor --errors feh" "fehler.csv"
expect "kelvaron-cli export xor --csv f" "fehler.csv"
expect "kelvaron-cli plot f" "fehler.csv"
expect "kelvaron-cli sweep xor --ra" "--rates"
expect "kelvaron-cli sweep xor --rates 0.1:1:0.1 --u" "--until"
expect "kelvaron-cli table -" "--centre --help --logistic --output --steepness -o"
expect "kelvaron-cli n" "new"
expect "kelvaron-cli sweep xor --rates 0.1:1:0.1 --j" "--jobs"
expect "kelvaron-cli new xor --in" "--inputs"
expect "kelvaron-cli new xor --names " ""
expect "kelvaron-cli draw xor -o f" "fehler.csv"
expect "kelvaron-cli plot fehler.csv --s" "--svg"
expect "kelvaron-cli sweep xor --rates 0.1:1:0.1 --sv" "--svg"
expect "kelvaron-cli sweep xor --svg f" "fehler.csv"
expect "kelvaron-cli learn xor --passes 5 --until 0.1 --d" "--dry-run"
expect "kelvaron-cli code x" "xnor xor"
expect "kelvaron-cli code xor --name " ""
expect "kelvaron-cli code xor --name xor --l" "--learning"
expect "kelvaron-cli import xor --w" "--wait"
expect "kelvaron-cli learn xor --wait " ""
expect "kelvaron-cli work --wait 5 x" "xnor xor"

finish
