#!/bin/bash
# The real program on a real terminal (tmux, 80 x 25), started as the README
# says in a copy of the example folder: the first screen, then a user who
# sets the parameters, learns, saves and quits.
#
# Usage: bash program_example.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux).
set -u

BIN=$(realpath "$1")
SRC=$2
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$BIN" kvprogram

cp -r "$SRC/example" "$WORK/example"
ORIGINAL_CFG="$SRC/example/KelvaSTD.CFG"

# The README's run command, in a copy of the example: ../build/kelvaron.
run_in_terminal "sh -c 'cd \"$WORK/example\" && \
\"$BIN\"; echo \$? > \"$WORK/status\"; exec sleep 300'"

# --- the first screen ------------------------------------------------------------
wait_text "HauptMenue" || exit 1
S=$(screen_of)
line() { echo "$S" | sed -n "${1}p"; }
[[ "$(line 1)" == " Kelvaron 1.0"* ]] || fail "Titelzeile fehlt: '$(line 1)'"
line 2 | grep -qE '^╔═+HauptMenue═+╗$' || fail "Rahmen 'HauptMenue' fehlt: '$(line 2)'"
line 3 | grep -qE '^║Editieren +Lernen +Speichern +NeueDatei +║$' \
  || fail "erste Menuezeile falsch: '$(line 3)'"
line 4 | grep -qE '^║Parameter +Arbeiten +Dateiname +Beenden +║$' \
  || fail "zweite Menuezeile falsch: '$(line 4)'"
line 5 | grep -qE '^╚═+╝$' || fail "unterer Rahmen fehlt: '$(line 5)'"
# The eight items stand in four columns 18 apart.
L3=$(line 3)
L4=$(line 4)
[ "${L3:19:6}" = "Lernen" ] || fail "'Lernen' nicht in Spalte 20: '$L3'"
[ "${L4:37:9}" = "Dateiname" ] || fail "'Dateiname' nicht in Spalte 38: '$L4'"
[ "${L3:55:9}" = "NeueDatei" ] || fail "'NeueDatei' nicht in Spalte 56: '$L3'"

# --- parameters: factor 0.30, 500 repetitions, ranges 1..4 -----------------------
keys P
wait_text "Lernwiederholungen" || exit 1
keys L
wait_text "Lernfaktor" || exit 1
typed "0.30"
keys Enter
wait_gone "Lernfaktor"
set_number "Lernwiederholungen" 500
set_number "Lernen von Nr." 1
set_number "Lernen bis Nr." 4
set_number "Bearbeiten von Nr." 1
set_number "Bearbeiten bis Nr." 4
keys Escape
wait_gone "Lernwiederholungen"

# --- learning -----------------------------------------------------------------------
keys L
wait_match "Bisher : +500" || exit 1
wait_match "Anzahl der zu lernenden Muster : 4" || fail "Musterzahl falsch"
S=$(screen_of)
echo "$S" | grep -qE "Durchschnittlicher Fehler : +0\.00" \
  || fail "Fehler nach 500 Durchgaengen nicht 0.00"
# Nothing of an earlier, longer number ("12.00" after the first pass) stands
# beside it.
echo "$S" | grep -qE "Durchschnittlicher Fehler : +0\.00 +║" \
  || fail "Reste einer frueheren Zahl neben 0.00: $(echo "$S" | grep Durchschnittlicher)"
keys Space
wait_gone "Durchschnittlicher Fehler"

# --- saving: only the configuration is unsaved ----------------------------------------
keys S
wait_text "CFG-Datei nicht gesichert. Sichern ?" || exit 1
keys J
wait_text " Fertig ! Bitte Taste druecken !" || exit 1
screen_of | grep -qF "Konfigurationsdatei KelvaSTD.CFG wird gesichert" \
  || fail "Speicherfenster nennt die Datei nicht"
keys Space
wait_gone "Abspeichern"

# --- leaving --------------------------------------------------------------------------
keys B
wait_text "Kelvaron verlassen ?" || exit 1
keys J
wait_end && expect_status 0
flags=$(T display -p -t run '#{alternate_on} #{cursor_flag}')
[ "$flags" = "0 1" ] || fail "Terminal nicht zurueckgesetzt ($flags)"

NEW_CFG="$WORK/example/KelvaSTD.CFG"
[ -f "$NEW_CFG" ] || fail "KelvaSTD.CFG fehlt"
cmp -s "$NEW_CFG" "$ORIGINAL_CFG" && fail "KelvaSTD.CFG unveraendert"
[ "$(wc -c < "$NEW_CFG")" = "$(wc -c < "$ORIGINAL_CFG")" ] || fail "KelvaSTD.CFG hat eine andere Laenge"
cmp -s "$WORK/example/KelvaSTD.WRK" "$SRC/example/KelvaSTD.WRK" || fail "KelvaSTD.WRK veraendert"
leftover=$(ls -A "$WORK/example" | grep -vxE 'STANDARD.FKT|KelvaSTD.CFG|KelvaSTD.WRK')
[ -z "$leftover" ] || fail "uebrige Dateien: $leftover"

finish
