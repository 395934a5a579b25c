#!/bin/bash
# Both programs with a standard descriptor closed or full: the help and the
# version that cannot be written end with a failure (kelvaron 74,
# kelvaron-cli 2) and say so; a closed standard input reads as empty, so
# `import --csv - <&-` refuses an empty CSV and never takes another file
# that the program opens (the configuration file) for its input.
#
# Usage: bash closed_streams.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed.
set -u

BIN=$(realpath "$1")
CLI="$(dirname "$BIN")/kelvaron-cli"
SRC=$(realpath "$2")
. "$(dirname "$0")/lib/tmux.sh"
start_work
cd "$WORK" || exit 1

# PROGRAM ARGUMENT REDIRECTION CODE MESSAGE: the program run with the
# option and the redirection ends with CODE and says MESSAGE.
expect_failure() {
  local status
  eval "\"\$1\" $2 $3 2>err </dev/null"
  status=$?
  [ "$status" = "$4" ] || fail "$(basename "$1") $2 $3: Exit-Status $status statt $4"
  grep -qF "$5" err || fail "$(basename "$1") $2 $3: keine Meldung: $(cat err)"
}
if [ -w /dev/full ]; then
  expect_failure "$BIN" --help ">/dev/full" 74 "Die Hilfe konnte nicht ausgegeben werden"
  expect_failure "$BIN" --version ">/dev/full" 74 "Die Version konnte nicht ausgegeben werden"
  expect_failure "$CLI" --help ">/dev/full" 2 "Standardausgabe kann nicht geschrieben werden"
  expect_failure "$CLI" "learn --help" ">/dev/full" 2 "Standardausgabe kann nicht geschrieben werden"
fi
expect_failure "$BIN" --help ">&-" 74 "Die Hilfe konnte nicht ausgegeben werden"
expect_failure "$BIN" -V ">&-" 74 "Die Version konnte nicht ausgegeben werden"
expect_failure "$CLI" --version ">&-" 2 "Standardausgabe kann nicht geschrieben werden"
expect_failure "$CLI" "import --help" ">&-" 2 "Standardausgabe kann nicht geschrieben werden"
"$BIN" --help 2>&- >/dev/null </dev/null || fail "--help mit geschlossener Fehlerausgabe"

# A closed standard input is empty input.
cp "$SRC/example/STANDARD.FKT" .
"$CLI" new XOR --inputs 2 --hidden 2 --outputs 1 --names a,b,y 2>err || fail "new: $(cat err)"
cp XOR.CFG orig.CFG
"$CLI" import XOR --csv - <&- 2>err; status=$?
[ "$status" = 2 ] || fail "import <&-: Exit-Status $status statt 2"
grep -qF "Standardeingabe: die Datei ist leer" err || fail "import <&-: $(cat err)"
[ -e XOR.WRK ] && fail "import <&-: XOR.WRK geschrieben"
cmp -s XOR.CFG orig.CFG || fail "import <&-: XOR.CFG veraendert"
# With all three closed, a run still works and damages nothing.
printf 'a,b,y,comment\n0,1,1,x\n' >in.csv
"$CLI" import XOR --csv in.csv <&- >&- 2>&-; status=$?
[ "$status" = 0 ] || fail "import mit geschlossenen Deskriptoren: Exit-Status $status"
"$CLI" export XOR --csv out.csv </dev/null 2>/dev/null || fail "export"
cmp -s in.csv out.csv || fail "import mit geschlossenen Deskriptoren: $(cat out.csv)"
cmp -s XOR.CFG orig.CFG || fail "import mit geschlossenen Deskriptoren: XOR.CFG veraendert"

finish
