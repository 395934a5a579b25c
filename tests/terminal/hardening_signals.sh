#!/bin/bash
# The real program in a real terminal (tmux, 80 x 25) told to end by SIGTERM
# and SIGQUIT while the main menu waits and by SIGHUP while a question waits, or
# its terminal closed while SIGHUP is ignored (nohup), with unsaved work: the
# terminal is restored, the exit code is 128 + signal, the real files are
# unchanged, the unsaved work is in rescue files beside them
# (a second rescue takes the next free number) named on standard error, and
# the program opens a rescue again.
#
# Usage: bash hardening_signals.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux).
set -u

BIN=$(realpath "$1")
SRC=$2
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$BIN" kvsignals

D="$WORK/d"
mkdir "$D"
cp "$SRC/example/STANDARD.FKT" "$SRC/example/KelvaSTD.CFG" "$SRC/example/KelvaSTD.WRK" "$D/"
cp "$D/KelvaSTD.CFG" "$WORK/orig.CFG"
cp "$D/KelvaSTD.WRK" "$WORK/orig.WRK"

# start ARGS...: the program in a fresh session; the shell around it records
# its exit status and the terminal settings once it has ended.
start() {
  stop_terminal
  rm -f "$WORK/status" "$WORK/stty" "$WORK/shpid" "$WORK/err"
  run_in_terminal "sh -c 'cd \"$D\" && echo \$\$ > \"$WORK/shpid\" && \
\"$BIN\" $* 2> \"$WORK/err\"; echo \$? > \"$WORK/status\"; stty -a > \"$WORK/stty\"; exec sleep 300'"
  wait_text "HauptMenue"
}

# Until the program has ended and the terminal settings after it are known.
wait_end_stty() { wait_end "$WORK/status" "$WORK/stty"; }

# The terminal after the end: normal screen, cursor shown, canonical mode
# with echo.
check_terminal() {
  local flags
  flags=$(T display -p -t run '#{alternate_on} #{cursor_flag}')
  [ "$flags" = "0 1" ] || fail "$1: Terminal nicht zurueckgesetzt ($flags)"
  grep -qw -- "-icanon" "$WORK/stty" && fail "$1: Terminal bleibt ohne icanon"
  grep -qw -- "-echo" "$WORK/stty" && fail "$1: Terminal bleibt ohne echo"
  grep -qw -- "icanon" "$WORK/stty" || fail "$1: stty -a unlesbar: $(cat "$WORK/stty")"
  screen_of | grep -qF "HauptMenue" && fail "$1: Menue bleibt auf dem Bildschirm"
}

check_real_files() {
  cmp -s "$D/KelvaSTD.CFG" "$WORK/orig.CFG" || fail "$1: KelvaSTD.CFG veraendert"
  cmp -s "$D/KelvaSTD.WRK" "$WORK/orig.WRK" || fail "$1: KelvaSTD.WRK veraendert"
}

# Learning factor 0.30, 5 passes over patterns 1..4, working range 1..4,
# then a learning run: the network in memory differs from its file.
learn() {
  keys P
  wait_text "Lernwiederholungen" || return 1
  keys L
  wait_text "Lernfaktor" || return 1
  typed "0.30"
  keys Enter
  wait_gone "Lernfaktor"
  set_number "Lernwiederholungen" 5
  set_number "Lernen von Nr." 1
  set_number "Lernen bis Nr." 4
  set_number "Bearbeiten von Nr." 1
  set_number "Bearbeiten bis Nr." 4
  keys Escape
  wait_gone "Lernwiederholungen"
  keys L
  wait_match "Bisher : +5" || return 1
  keys Space
  wait_gone "Durchschnittlicher Fehler"
}

# --- SIGTERM in the main menu, the network unsaved -----------------------------------
start || exit 1
learn || exit 1
PID=$(program_pid)
[ -n "$PID" ] || { fail "Prozess nicht gefunden"; exit 1; }
kill -TERM "$PID"
wait_end_stty || exit 1
expect_status 143 SIGTERM
check_terminal SIGTERM
check_real_files SIGTERM
[ -f "$D/KelvaSTD-Rettung.CFG" ] || fail "SIGTERM: KelvaSTD-Rettung.CFG fehlt"
cmp -s "$D/KelvaSTD-Rettung.CFG" "$D/KelvaSTD.CFG" && fail "SIGTERM: die Rettung enthaelt das ungelernte Netz"
[ "$(wc -c < "$D/KelvaSTD-Rettung.CFG")" = "$(wc -c < "$D/KelvaSTD.CFG")" ] \
  || fail "SIGTERM: KelvaSTD-Rettung.CFG hat eine andere Laenge"
cmp -s "$D/KelvaSTD-Rettung.WRK" "$D/KelvaSTD.WRK" || fail "SIGTERM: die Muster fehlen in der Rettung"
grep -qF "Ungesicherte Arbeit gerettet in KelvaSTD-Rettung.CFG" "$WORK/err" \
  || fail "SIGTERM: keine Meldung auf stderr: $(cat "$WORK/err")"
cp "$D/KelvaSTD-Rettung.CFG" "$WORK/rescue1.CFG"
cp "$D/KelvaSTD-Rettung.WRK" "$WORK/rescue1.WRK"

# The rescue opens as a base name of its own, with nothing unsaved.
start KelvaSTD-Rettung || exit 1
screen_of | grep -qE "INTERNER FEHLER|Erzeugen" && fail "Rettung laesst sich nicht oeffnen"
keys B
wait_text "Kelvaron verlassen ?" || exit 1
keys J
wait_end_stty || exit 1
expect_status 0 Rettung
cmp -s "$D/KelvaSTD-Rettung.CFG" "$WORK/rescue1.CFG" || fail "Rettung beim Oeffnen veraendert"

# --- SIGHUP while a question waits, both files unsaved --------------------------------
start || exit 1
learn || exit 1
keys A
wait_text "Davon bearbeitet" || exit 1
keys Space
wait_gone "Davon bearbeitet"
keys B
wait_text "Kelvaron verlassen ?" || exit 1
PID=$(program_pid)
kill -HUP "$PID"
wait_end_stty || exit 1
expect_status 129 SIGHUP
check_terminal SIGHUP
check_real_files SIGHUP
cmp -s "$D/KelvaSTD-Rettung.CFG" "$WORK/rescue1.CFG" || fail "SIGHUP: die erste Rettung wurde ueberschrieben"
cmp -s "$D/KelvaSTD-Rettung.WRK" "$WORK/rescue1.WRK" || fail "SIGHUP: die erste Rettung wurde ueberschrieben"
[ -f "$D/KelvaSTD-Rettung2.CFG" ] || fail "SIGHUP: KelvaSTD-Rettung2.CFG fehlt"
[ -f "$D/KelvaSTD-Rettung2.WRK" ] || fail "SIGHUP: KelvaSTD-Rettung2.WRK fehlt"
cmp -s "$D/KelvaSTD-Rettung2.WRK" "$D/KelvaSTD.WRK" && fail "SIGHUP: die Rettung enthaelt die alten Muster"
grep -qF "Ungesicherte Arbeit gerettet in KelvaSTD-Rettung2.CFG" "$WORK/err" \
  || fail "SIGHUP: CFG nicht gemeldet: $(cat "$WORK/err")"
grep -qF "Ungesicherte Arbeit gerettet in KelvaSTD-Rettung2.WRK" "$WORK/err" \
  || fail "SIGHUP: WRK nicht gemeldet: $(cat "$WORK/err")"
leftover=$(ls -A "$D" | grep -vxE 'STANDARD.FKT|KelvaSTD(-Rettung2?)?\.(CFG|WRK)')
[ -z "$leftover" ] || fail "uebrige Dateien: $leftover"

# --- SIGQUIT in the main menu, the network unsaved: as SIGTERM ---------------------------
rm -f "$D"/KelvaSTD-Rettung*
start || exit 1
learn || exit 1
kill -QUIT "$(program_pid)"
wait_end_stty || exit 1
expect_status 131 SIGQUIT
check_terminal SIGQUIT
check_real_files SIGQUIT
[ -f "$D/KelvaSTD-Rettung.CFG" ] || fail "SIGQUIT: KelvaSTD-Rettung.CFG fehlt"
grep -qF "Ungesicherte Arbeit gerettet in KelvaSTD-Rettung.CFG" "$WORK/err" \
  || fail "SIGQUIT: keine Meldung auf stderr: $(cat "$WORK/err")"
leftover=$(ls -A "$D" | grep -vxE 'STANDARD.FKT|KelvaSTD(-Rettung)?\.(CFG|WRK)')
[ -z "$leftover" ] || fail "SIGQUIT: uebrige Dateien: $leftover"

# --- the terminal closed while SIGHUP is ignored (nohup), the network unsaved: ------------
# no key can come any more, so the program ends as by SIGHUP and rescues the
# work instead of waiting for ever.
rm -f "$D"/KelvaSTD-Rettung*
stop_terminal
rm -f "$WORK/status" "$WORK/shpid" "$WORK/err"
run_in_terminal "sh -c 'trap \"\" HUP; cd \"$D\" && echo \$\$ > \"$WORK/shpid\" && \
\"$BIN\" 2> \"$WORK/err\"; echo \$? > \"$WORK/status\"'"
wait_text "HauptMenue" || exit 1
learn || exit 1
PID=$(program_pid)
T kill-pane -t run
if ! wait_end "$WORK/status"; then
  kill -KILL "$PID" 2>/dev/null
  exit 1
fi
expect_status 129 "Terminal geschlossen"
check_real_files "Terminal geschlossen"
[ -f "$D/KelvaSTD-Rettung.CFG" ] || fail "Terminal geschlossen: KelvaSTD-Rettung.CFG fehlt"
cmp -s "$D/KelvaSTD-Rettung.CFG" "$D/KelvaSTD.CFG" \
  && fail "Terminal geschlossen: die Rettung enthaelt das ungelernte Netz"
grep -qF "Ungesicherte Arbeit gerettet in KelvaSTD-Rettung.CFG" "$WORK/err" \
  || fail "Terminal geschlossen: keine Meldung auf stderr: $(cat "$WORK/err")"

# --- SIGTERM with nothing unsaved: no rescue, still not exit code 0 ---------------------
rm -f "$D"/KelvaSTD-Rettung*
start || exit 1
kill -TERM "$(program_pid)"
wait_end_stty || exit 1
expect_status 143 "ohne Aenderung"
check_terminal "ohne Aenderung"
check_real_files "ohne Aenderung"
ls "$D" | grep -q Rettung && fail "ohne Aenderung: Rettungsdatei geschrieben"
[ -s "$WORK/err" ] && fail "ohne Aenderung: Meldung auf stderr: $(cat "$WORK/err")"

finish
