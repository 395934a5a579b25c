#!/bin/bash
# The real program in a real terminal (tmux, 80 x 25) as a Linux user meets
# it: a terminal it cannot draw on is refused (TERM=dumb, TERM unset) with
# exit code 69; a base name may be a path (kelvaron nets/xor) or a file name
# (kelvaron xor.CFG); a base name with umlauts names files that ls shows
# with those umlauts and opens again; a work file made for another network
# is reported and replaced only by a save; leaving after a failed save
# writes rescue files and names them.
#
# Usage: bash program_real_use.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux).
set -u

BIN=$(realpath "$1")
SRC=$2
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$BIN" kvrealuse

# start DIR SETTINGS ARGS...: the program in the session "run", in folder
# DIR, with the environment SETTINGS (a shell fragment, may be empty) and
# the arguments; its exit code goes to $WORK/status, standard error to
# $WORK/err.
start() {
  local dir=$1 settings=$2 arg args=""
  shift 2
  for arg in "$@"; do args="$args \"$arg\""; done
  stop_terminal
  rm -f "$WORK/status" "$WORK/err" "$WORK/shpid"
  run_in_terminal "sh -c 'cd \"$dir\" && echo \$\$ > \"$WORK/shpid\" && $settings \
\"$BIN\"$args 2> \"$WORK/err\"; echo \$? > \"$WORK/status\"; exec sleep 300'"
}

# leave: "Beenden", "Ja", and "Nein" to every save question; exit code 0.
leave() {
  keys B
  wait_text "Kelvaron verlassen ?" || return 1
  keys J
  local _
  for _ in 1 2; do
    poll all_written "$WORK/status" && break
    screen_of | grep -qF "nicht gesichert. Sichern ?" && keys N
    sleep 0.2
  done
  wait_end && expect_status 0 "${1:-Ende}"
}

# --- terminals it cannot draw on -----------------------------------------------------
E="$WORK/e"
mkdir "$E"
cp "$SRC/example/"* "$E/"
start "$E" "TERM=dumb"
wait_end || exit 1
expect_status 69 "TERM=dumb"
grep -qF 'Das Terminal "dumb" (TERM) kann den Cursor nicht setzen' "$WORK/err" \
  || fail "TERM=dumb: keine Meldung: $(cat "$WORK/err")"
start "$E" "unset TERM;"
wait_end || exit 1
expect_status 69 "TERM nicht gesetzt"
grep -qF "Die Umgebungsvariable TERM ist nicht gesetzt" "$WORK/err" \
  || fail "TERM nicht gesetzt: keine Meldung: $(cat "$WORK/err")"
cmp -s "$E/KelvaSTD.CFG" "$SRC/example/KelvaSTD.CFG" || fail "TERM: KelvaSTD.CFG veraendert"

# --- a path, and a file name, as the base name -------------------------------------------
N="$WORK/n"
mkdir -p "$N/nets"
cp "$SRC/example/STANDARD.FKT" "$N/"
cp "$SRC/example/KelvaSTD.CFG" "$N/nets/xor.CFG"
cp "$SRC/example/KelvaSTD.WRK" "$N/nets/xor.WRK"
start "$N" "" nets/xor
wait_text "HauptMenue" || exit 1
keys D
wait_text "DateiNamen aendern" || exit 1
screen_of | grep -qE "^║nets/xor +║$" || fail "nets/xor: Name nicht gezeigt: $(screen_of)"
keys Escape
wait_gone "DateiNamen aendern"
leave "nets/xor" || exit 1
[ -e "$N/nets.CFG" ] && fail "nets/xor legt nets.CFG an"
[ -z "$(ls -A "$N" | grep -vxE 'STANDARD.FKT|nets')" ] || fail "nets/xor: neue Dateien: $(ls "$N")"
cp "$SRC/example/STANDARD.FKT" "$N/nets/"
start "$N/nets" "" xor.CFG
wait_text "HauptMenue" || exit 1
screen_has run F "CFG-Datei existiert nicht" && fail "xor.CFG sucht xor.CFG.CFG"
keys D
wait_text "DateiNamen aendern" || exit 1
screen_of | grep -qE "^║xor +║$" || fail "xor.CFG: Name nicht gezeigt: $(screen_of)"
keys Escape
wait_gone "DateiNamen aendern"
leave "xor.CFG" || exit 1
[ -z "$(ls -A "$N/nets" | grep -vxE 'STANDARD.FKT|xor.CFG|xor.WRK')" ] \
  || fail "xor.CFG: neue Dateien: $(ls "$N/nets")"

# --- umlauts in a base name -----------------------------------------------------------------
U="$WORK/u"
mkdir "$U"
cp "$SRC/example/"* "$U/"
start "$U" ""
wait_text "HauptMenue" || exit 1
keys D
wait_text "DateiNamen aendern" || exit 1
keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
typed "Müller"
keys Enter
wait_gone "DateiNamen aendern"
leave "Müller" || exit 1
listing=$(cd "$U" && ls)
echo "$listing" | grep -qx "Müller.CFG" || fail "ls zeigt Müller.CFG nicht: $listing"
echo "$listing" | grep -qx "Müller.WRK" || fail "ls zeigt Müller.WRK nicht: $listing"
cmp -s "$U/Müller.CFG" "$SRC/example/KelvaSTD.CFG" || fail "Müller.CFG ist nicht das Beispiel"
start "$U" "" Müller
wait_text "HauptMenue" || exit 1
screen_has run F "CFG-Datei existiert nicht" && fail "kelvaron Müller findet Müller.CFG nicht"
keys D
wait_text "DateiNamen aendern" || exit 1
screen_of | grep -qE "^║Müller +║$" || fail "Müller: Name nicht gezeigt: $(screen_of)"
keys Escape
wait_gone "DateiNamen aendern"
leave "Müller geoeffnet" || exit 1
start "$U" "" "Müller€"
wait_end || exit 1
expect_status 64 "Name mit Euro"
grep -qF "Codeseite 437" "$WORK/err" || fail "Name mit Euro: keine Meldung: $(cat "$WORK/err")"

# --- a work file made for another network ------------------------------------------------------
W="$WORK/w"
mkdir "$W"
cp "$SRC/example/STANDARD.FKT" "$SRC/example/KelvaSTD.CFG" "$W/"
# 3 inputs and 3 outputs (6 values) for the example's network of 5 cells.
{
  printf '\x00\x00\x80\x3f\x03\x00\x03\x00\x01\x00'
  head -c 24 /dev/zero
  printf 'breit\x00'
} > "$W/KelvaSTD.WRK"
cp "$W/KelvaSTD.WRK" "$WORK/wide.WRK"
start "$W" ""
wait_text "Arbeitsdatei passt nicht zum Netz" || exit 1
screen_has run F "3 Eingabe- und 3 Ausgabewerte je Muster (6)" || fail "Zahlen der WRK fehlen"
screen_has run F "nur 5 Zellen (2 Eingabe-, 1 Ausgabezellen)" || fail "Zahlen der CFG fehlen"
screen_has run F "INTERNER FEHLER" && fail "Arbeitsdatei: interner Fehler"
keys Space
wait_text "HauptMenue" || exit 1
leave "Arbeitsdatei" || exit 1
cmp -s "$W/KelvaSTD.WRK" "$WORK/wide.WRK" || fail "die alte Arbeitsdatei ist ohne Sichern ersetzt"

# --- leaving after a failed save ------------------------------------------------------------------
# The work file may not be written (the folder may): the save fails, the
# rescue beside it does not.
R="$WORK/r"
mkdir "$R"
cp "$SRC/example/"* "$R/"
RUN_AS=""
if [ "$(id -u)" = "0" ]; then
  if command -v setpriv >/dev/null 2>&1 \
      && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    RUN_AS="setpriv --reuid=65534 --regid=65534 --clear-groups"
    chmod 755 "$WORK"
    chmod 777 "$R"
  else
    echo "Rettung beim Verlassen: uebersprungen (kein setpriv)"
    finish
  fi
fi
chmod 444 "$R/KelvaSTD.WRK"
stop_terminal
rm -f "$WORK/status" "$WORK/err"
run_in_terminal "sh -c 'cd \"$R\" && $RUN_AS \"$BIN\" 2> \"$WORK/err\"; \
echo \$? > \"$WORK/status\"; exec sleep 300'"
wait_text "HauptMenue" || exit 1
keys A
wait_text "Davon bearbeitet" || exit 1
keys Space
wait_gone "Davon bearbeitet"
keys S
wait_text "WRK-Datei nicht gesichert. Sichern ?" || exit 1
keys J
wait_text "Fehler beim Speichern der Datei." || exit 1
keys Escape
wait_text "Noch einmal versuchen ?" || exit 1
keys N
wait_text "Bitte Taste druecken" || exit 1
keys Space
wait_gone "Abspeichern"
keys B
wait_text "Kelvaron verlassen ?" || exit 1
keys J
wait_text "WRK-Datei nicht gesichert. Sichern ?" || exit 1
keys N
wait_end && expect_status 0 "Rettung"
flags=$(T display -p -t run '#{alternate_on} #{cursor_flag}')
[ "$flags" = "0 1" ] || fail "Rettung: Terminal nicht zurueckgesetzt ($flags)"
grep -qF "Ungesicherte Arbeit gerettet in KelvaSTD-Rettung.WRK" "$WORK/err" \
  || fail "Rettung nicht gemeldet: $(cat "$WORK/err")"
grep -qF "Oeffnen mit: kelvaron KelvaSTD-Rettung" "$WORK/err" \
  || fail "Rettung nennt den Aufruf nicht: $(cat "$WORK/err")"
[ -s "$R/KelvaSTD-Rettung.WRK" ] || fail "KelvaSTD-Rettung.WRK fehlt"
cmp -s "$R/KelvaSTD-Rettung.CFG" "$SRC/example/KelvaSTD.CFG" || fail "KelvaSTD-Rettung.CFG fehlt"
cmp -s "$R/KelvaSTD.WRK" "$SRC/example/KelvaSTD.WRK" || fail "KelvaSTD.WRK veraendert"

finish
