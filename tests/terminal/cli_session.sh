#!/bin/bash
# kelvaron-cli as a user drives it from a shell: the README's short session
# with `new` (network, patterns from a CSV file, learning, curve, working);
# the pipe `learn --dry-run | plot -`; learn on a terminal (tmux) prints a
# short summary instead of the curve, redirected it prints the CSV; a
# crafted comment and a crafted name never reach the terminal raw.
#
# Usage: bash cli_session.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux).
set -u

BIN=$(realpath "$1")
CLI="$(dirname "$BIN")/kelvaron-cli"
SRC=$(realpath "$2")
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$CLI" kvcli
cd "$WORK" || exit 1
cp "$SRC/example/STANDARD.FKT" .

# --- the README's session ----------------------------------------------------
"$CLI" new XOR --inputs 2 --hidden 2 --outputs 1 --names a,b,y 2>err || fail "new: $(cat err)"
printf 'a,b,y,comment\n0,0,0,0 XOR 0\n0,1,1,0 XOR 1\n1,0,1,1 XOR 0\n1,1,0,1 XOR 1\n' >xor.csv
"$CLI" import XOR --csv xor.csv 2>err || fail "import: $(cat err)"
"$CLI" learn XOR --passes 500 --rate 0.30 --errors fehler.csv 2>err || fail "learn: $(cat err)"
[ "$(sed -n 2p fehler.csv | cut -d, -f1,2)" = "1,12.00" ] || fail "erster Durchgang: $(sed -n 2p fehler.csv)"
[ "$(tail -1 fehler.csv | cut -d, -f1,2)" = "500,0.00" ] || fail "letzter Durchgang: $(tail -1 fehler.csv)"
# The network of `new` is the shipped example's (made with the dialog).
cmp -s "$SRC/example/KelvaSTD.CFG" XOR.CFG && fail "XOR.CFG hat nicht gelernt"
"$CLI" plot fehler.csv | grep -qF "Fehlerkurve: 500 Durchgaenge" || fail "plot"
"$CLI" work XOR 2>err || fail "work: $(cat err)"
"$CLI" export XOR --csv - 2>/dev/null | cut -d, -f3 | tail -4 | tr '\n' ' ' >outputs
[ "$(cat outputs)" = "0.14 0.86 0.85 0.14 " ] || fail "Ausgaben nach work: $(cat outputs)"

# --- a crafted comment and a crafted name never reach the terminal raw ------------
printf 'a,b,y,comment\n0,0,0,a\033]0;T\007\033[31mRED\n' | "$CLI" import XOR --csv - 2>err \
  || fail "import des Kommentars: $(cat err)"
"$CLI" show XOR >shown 2>&1 || fail "show: $(cat shown)"
LC_ALL=C grep -q $'[\001-\010\013-\037\177]' shown && fail "show gibt Steuerzeichen aus: $(cat -v shown)"
grep -qF $'a\xe2\x86\x90]0;T\xe2\x80\xa2\xe2\x86\x90[31mRED' shown || fail "show: $(cat shown)"
"$CLI" show $'x\033]0;T\007' >shown 2>&1 && fail "show nimmt einen Namen mit Steuerzeichen an"
LC_ALL=C grep -q $'[\001-\010\013-\037\177]' shown && fail "Meldung mit Steuerzeichen: $(cat -v shown)"
grep -qF 'x\x1b]0;T\x07' shown || fail "Meldung: $(cat shown)"
"$CLI" import XOR --csv xor.csv 2>err || fail "import: $(cat err)"

# --- the pipe ------------------------------------------------------------------
cp "$SRC/example/KelvaSTD.CFG" "$SRC/example/KelvaSTD.WRK" .
"$CLI" learn KelvaSTD --passes 500 --rate 0.3 --dry-run 2>/dev/null | "$CLI" plot - >plot.txt
status=("${PIPESTATUS[@]}")
[ "${status[*]}" = "0 0" ] || fail "Pipe: Rueckgabewerte ${status[*]}"
out=$(cat plot.txt)
echo "$out" | grep -qF "Fehlerkurve: 500 Durchgaenge" || fail "Pipe: $out"
"$CLI" learn KelvaSTD --passes 500 --rate 0.3 --dry-run 2>/dev/null | "$CLI" plot - --svg - >curve.svg
grep -qF "<svg" curve.svg || fail "Pipe nach SVG: $(head -c 200 curve.svg)"
cmp -s "$SRC/example/KelvaSTD.CFG" KelvaSTD.CFG || fail "--dry-run hat KelvaSTD.CFG veraendert"

# Redirected, learn writes the CSV.
"$CLI" learn KelvaSTD --passes 20 --rate 0.3 --dry-run >curve.csv 2>/dev/null
[ "$(head -1 curve.csv)" = "pass,error,mse,maxdev" ] && [ "$(wc -l <curve.csv)" = 21 ] \
  || fail "umgeleitet: $(head -3 curve.csv)"

# --- on a terminal: the summary --------------------------------------------------
run_in_terminal "sh -c 'cd \"$WORK\" && \"$CLI\" learn KelvaSTD --passes 500 --rate 0.30 --until 0.5; \
echo \$? > \"$WORK/status\"; exec sleep 300'"
wait_end || finish
expect_status 0 "learn am Terminal"
S=$(screen_of)
echo "$S" | grep -qF "Lernlauf KelvaSTD:" || fail "keine Zusammenfassung: $S"
echo "$S" | grep -qF "Fehler: 12.00 nach dem ersten," || fail "erster Fehler fehlt: $S"
echo "$S" | grep -qE "Ziel 0.50 erreicht in Durchgang [0-9]+" || fail "Ziel fehlt: $S"
echo "$S" | grep -qF "pass,error" && fail "CSV am Terminal: $S"
echo "$S" | grep -qF "KelvaSTD.CFG gesichert" || fail "keine Meldung: $S"
cmp -s "$SRC/example/KelvaSTD.CFG" KelvaSTD.CFG && fail "KelvaSTD.CFG nicht gelernt"

finish
