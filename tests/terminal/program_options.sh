#!/bin/bash
# The options of the real program: --help and --version answer and end with
# 0 before any terminal is needed; any other argument beginning with "--" is
# refused with a message and exit code 1, never taken as a base name.
#
# Usage: bash program_options.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed.
set -u

BIN=$(realpath "$1")
. "$(dirname "$0")/lib/tmux.sh"
start_work
cd "$WORK" || exit 1

out=$("$BIN" --help </dev/null 2>"$WORK/err"); status=$?
[ "$status" = 0 ] || fail "--help: Exit-Status $status"
echo "$out" | grep -qF "Aufruf: kelvaron [BASISNAME]" || fail "--help zeigt keine Hilfe: $out"
[ -s "$WORK/err" ] && fail "--help schreibt auf stderr"

out=$("$BIN" --version </dev/null 2>/dev/null); status=$?
[ "$status" = 0 ] || fail "--version: Exit-Status $status"
[ "$out" = "Kelvaron 1.0.0" ] || fail "--version zeigt '$out'"

out=$("$BIN" netz --version </dev/null 2>/dev/null); status=$?
[ "$status" = 0 ] && [ "$out" = "Kelvaron 1.0.0" ] || fail "--version nach einem Namen"

for opt in --bogus -- --help=x; do
  out=$("$BIN" "$opt" </dev/null 2>"$WORK/err"); status=$?
  [ "$status" = 1 ] || fail "$opt: Exit-Status $status statt 1"
  [ -z "$out" ] || fail "$opt: Ausgabe auf stdout"
  grep -qF "unbekannte Option" "$WORK/err" || fail "$opt: keine Meldung: $(cat "$WORK/err")"
done

# Without a terminal the program refuses to start (and creates nothing).
"$BIN" </dev/null >/dev/null 2>"$WORK/err"; status=$?
[ "$status" = 1 ] || fail "ohne Terminal: Exit-Status $status statt 1"
[ -s "$WORK/err" ] || fail "ohne Terminal: keine Meldung"
ls "$WORK" | grep -qE '\.(CFG|WRK)$' && fail "Dateien angelegt"

finish
