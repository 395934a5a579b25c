#!/bin/bash
# The options of the real program: --help (-h) and --version (-V) answer and
# end with 0 before any terminal is needed; any other option is refused with a
# message and the usage exit code 64, never taken as a base name; "--" ends
# the options. Without a terminal the program ends with exit code 69.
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

out=$("$BIN" -h </dev/null 2>/dev/null); status=$?
[ "$status" = 0 ] && echo "$out" | grep -qF "Aufruf: kelvaron" || fail "-h zeigt keine Hilfe"
echo "$out" | grep -qE "^ +64 +falscher Aufruf" || fail "--help nennt Exit-Status 64 nicht"
echo "$out" | grep -qE "^ +69 +kein benutzbares Terminal" || fail "--help nennt Exit-Status 69 nicht"
out=$("$BIN" -V </dev/null 2>/dev/null); status=$?
[ "$status" = 0 ] && [ "$out" = "Kelvaron 1.0.0" ] || fail "-V zeigt '$out'"

for opt in --bogus --help=x -x -hV; do
  out=$("$BIN" "$opt" </dev/null 2>"$WORK/err"); status=$?
  [ "$status" = 64 ] || fail "$opt: Exit-Status $status statt 64"
  [ -z "$out" ] || fail "$opt: Ausgabe auf stdout"
  grep -qF "unbekannte Option" "$WORK/err" || fail "$opt: keine Meldung: $(cat "$WORK/err")"
done

# After "--" an argument is a name, even one that looks like an option: the
# program then goes on to look for a terminal.
"$BIN" -- --version </dev/null >"$WORK/out" 2>"$WORK/err"; status=$?
[ "$status" = 69 ] || fail "-- --version: Exit-Status $status statt 69"
[ -s "$WORK/out" ] && fail "-- --version: Ausgabe $(cat "$WORK/out")"

# A name the code page cannot hold is refused before anything else.
"$BIN" "netz€" </dev/null >/dev/null 2>"$WORK/err"; status=$?
[ "$status" = 64 ] || fail "Name mit Euro: Exit-Status $status statt 64"
grep -qF "Codeseite 437" "$WORK/err" || fail "Name mit Euro: keine Meldung: $(cat "$WORK/err")"

# Without a terminal the program refuses to start (and creates nothing).
"$BIN" </dev/null >/dev/null 2>"$WORK/err"; status=$?
[ "$status" = 69 ] || fail "ohne Terminal: Exit-Status $status statt 69"
[ -s "$WORK/err" ] || fail "ohne Terminal: keine Meldung"
ls "$WORK" | grep -qE '\.(CFG|WRK)$' && fail "Dateien angelegt"

finish
