#!/bin/bash
# kelvaron-cli told to end by a signal at an exact system call (strace's
# fault injection). Before a run replaces its first file, SIGHUP, SIGINT,
# SIGQUIT and SIGTERM end it with 128 + the signal and nothing changed; from
# the first replacement on they wait, and the run ends with the exit code of
# what is in place: `learn --errors` puts the error file in place before
# BASE.CFG, so a signal at either rename gives exit 0 with both files new.
# SIGKILL or SIGQUIT while the files are being finished leaves no temporary
# file behind.
#
# Usage: bash cli_signals_commit.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no strace, or tracing not allowed).
set -u

BIN=$(realpath "$1")
SRC=$2
CLI=$(dirname "$BIN")/kelvaron-cli
. "$(dirname "$0")/lib/tmux.sh"

[ -x "$CLI" ] || { echo "FEHLER: $CLI nicht gebaut"; exit 1; }
need_strace_inject
start_work

D="$WORK/d"
LEARN=(learn KelvaSTD --passes 5 --rate 0.3 --errors e.csv)

# fresh: the example base, an old error file and a CSV to import.
fresh() {
  rm -rf "$D"
  mkdir "$D"
  cp "$SRC/example/STANDARD.FKT" "$SRC/example/KelvaSTD.CFG" "$SRC/example/KelvaSTD.WRK" "$D/"
  echo "old" > "$D/e.csv"
  printf 'Eingang A,Eingang B,A XOR B,comment\n1,0,1,eins\n0,1,1,zwei\n' > "$D/in.csv"
  cp "$D/KelvaSTD.CFG" "$D/KelvaSTD.WRK" "$D/e.csv" "$WORK/"
}

# The files each command gives without a signal.
fresh
(cd "$D" && "$CLI" "${LEARN[@]}" 2>/dev/null) || fail "learn ohne Signal"
cp "$D/KelvaSTD.CFG" "$WORK/learn.CFG"
cp "$D/e.csv" "$WORK/learn.csv"
fresh
(cd "$D" && "$CLI" import KelvaSTD --csv in.csv 2>/dev/null) || fail "import ohne Signal"
cp "$D/KelvaSTD.WRK" "$WORK/import.WRK"
fresh
(cd "$D" && "$CLI" work KelvaSTD 2>/dev/null) || fail "work ohne Signal"
cp "$D/KelvaSTD.WRK" "$WORK/work.WRK"
cmp -s "$WORK/learn.CFG" "$WORK/KelvaSTD.CFG" && fail "learn muss KelvaSTD.CFG aendern"

# What the folder holds: "old", the command's new files ("new"), or for
# learn the new error file beside the old BASE.CFG ("errors", what SIGKILL
# between the two replacements leaves).
state_of() {
  local cmd=$1
  if cmp -s "$D/KelvaSTD.CFG" "$WORK/KelvaSTD.CFG" && cmp -s "$D/KelvaSTD.WRK" "$WORK/KelvaSTD.WRK" \
    && cmp -s "$D/e.csv" "$WORK/e.csv"; then
    echo old
    return
  fi
  case $cmd in
    learn)
      if cmp -s "$D/e.csv" "$WORK/learn.csv"; then
        cmp -s "$D/KelvaSTD.CFG" "$WORK/learn.CFG" && echo new && return
        cmp -s "$D/KelvaSTD.CFG" "$WORK/KelvaSTD.CFG" && echo errors && return
      fi ;;
    import) cmp -s "$D/KelvaSTD.WRK" "$WORK/import.WRK" && echo new && return ;;
    work) cmp -s "$D/KelvaSTD.WRK" "$WORK/work.WRK" && echo new && return ;;
  esac
  echo mixed
}

# command | injection | exit status | state afterwards
cases=(
  "learn|rename:signal=TERM:when=1|0|new"
  "learn|rename:signal=INT:when=2|0|new"
  "learn|rename:signal=QUIT:when=1|0|new"
  "learn|rename:signal=HUP:when=2|0|new"
  "learn|fsync:signal=TERM:when=1|143|old"
  "learn|fsync:signal=QUIT:when=2|131|old"
  "learn|fsync:signal=KILL:when=2|137|old"
  "learn|fsync:signal=KILL:when=3|137|errors"
  "learn|fsync:signal=KILL:when=4|137|new"
  "import|rename:signal=TERM:when=1|0|new"
  "import|fsync:signal=QUIT:when=1|131|old"
  "work|rename:signal=INT:when=1|0|new"
  "work|rename:signal=QUIT:when=1|0|new"
)
for c in "${cases[@]}"; do
  IFS='|' read -r cmd inject want state <<< "$c"
  fresh
  case $cmd in
    learn) args=("${LEARN[@]}") ;;
    import) args=(import KelvaSTD --csv in.csv) ;;
    work) args=(work KelvaSTD) ;;
  esac
  # (The shell's note on a killed child goes nowhere.)
  { (cd "$D" && exec strace -f -qq -o /dev/null -e inject="$inject" \
    "$CLI" "${args[@]}" 2> "$WORK/err"); } 2>/dev/null
  got=$?
  what="$cmd, $inject"
  [ "$got" = "$want" ] || fail "$what: Exit-Code $got statt $want: $(cat "$WORK/err")"
  now=$(state_of "$cmd")
  [ "$now" = "$state" ] || fail "$what: die Dateien sind '$now' statt '$state'"
  left=$(ls -A "$D" | grep -vxE 'STANDARD.FKT|KelvaSTD.(CFG|WRK)|e.csv|in.csv')
  [ -z "$left" ] || fail "$what: uebrige Dateien: $left"
done

finish
