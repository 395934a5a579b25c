#!/bin/bash
# The real program in a real terminal (tmux, 80 x 25) run by a user who may
# not write the folder of its files: the save fails cleanly with "Fehler
# beim Speichern der Datei." and "Noch einmal versuchen ?", renaming fails
# with its message, leaving asks again and rescues the unsaved work into
# the home folder, and a termination signal, with the home and temporary
# folders unusable too, reports that the rescue could not be written. No
# file of the folder changes, none appears there.
#
# As root the program runs as nobody (setpriv or runuser), else the folder
# is made read-only for the user running the test; without either, inside
# a read-only bind mount (unshare -r -m).
#
# Usage: bash hardening_readonly.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux, no way to lose the
# write permission).
set -u

BIN=$(realpath "$1")
SRC=$2
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$BIN" kvreadonly

chmod 755 "$WORK"
D="$WORK/d"
mkdir "$D"
cp "$SRC/example/STANDARD.FKT" "$SRC/example/KelvaSTD.CFG" "$SRC/example/KelvaSTD.WRK" "$D/"
cp "$D/KelvaSTD.CFG" "$WORK/orig.CFG"
cp "$D/KelvaSTD.WRK" "$WORK/orig.WRK"

# How the program loses the write permission.
RUN_AS=""
MODE=""
if [ "$(id -u)" != "0" ]; then
  MODE=chmod
elif command -v setpriv >/dev/null 2>&1 && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
  MODE=user
  RUN_AS="setpriv --reuid=65534 --regid=65534 --clear-groups"
elif command -v runuser >/dev/null 2>&1 && runuser -u nobody -- true 2>/dev/null; then
  MODE=user
  RUN_AS="runuser -u nobody --"
elif unshare -r -m sh -c "mount --bind '$D' '$D' && mount -o remount,bind,ro '$D'" 2>/dev/null; then
  MODE=bind
else
  echo "SKIP: keine Moeglichkeit, das Schreibrecht zu entziehen"
  exit 77
fi
echo "Schreibschutz durch: $MODE"

# protect FILEMODE: the folder read-only for the program, the files with
# FILEMODE (for the user running the test; nobody only ever may read).
protect() {
  chmod 755 "$D"
  chmod "$1" "$D"/KelvaSTD.CFG "$D"/KelvaSTD.WRK
  [ "$MODE" = chmod ] && chmod 555 "$D"
}

# Where a rescue that cannot be written beside its base goes: the home
# folder, else the temporary folder (writable for the program's user).
mkdir "$WORK/home" "$WORK/tmp"
chmod 777 "$WORK/home" "$WORK/tmp"
RESCUE_ENV="HOME=$WORK/home TMPDIR=$WORK/tmp"

start() {
  stop_terminal
  rm -f "$WORK/status" "$WORK/err" "$WORK/shpid"
  local cmd
  if [ "$MODE" = bind ]; then
    cmd="unshare -r -m sh -c 'mount --bind \"$D\" \"$D\" && mount -o remount,bind,ro \"$D\" && cd \"$D\" && \
echo \$\$ > \"$WORK/shpid\" && \"$BIN\" 2> \"$WORK/err\"; echo \$? > \"$WORK/status\"; exec sleep 300'"
  else
    cmd="sh -c 'cd \"$D\" && echo \$\$ > \"$WORK/shpid\" && $RUN_AS \"$BIN\" 2> \"$WORK/err\"; \
echo \$? > \"$WORK/status\"; exec sleep 300'"
  fi
  run_in_terminal "$RESCUE_ENV $cmd"
  wait_text "HauptMenue"
}

check_folder() {
  cmp -s "$D/KelvaSTD.CFG" "$WORK/orig.CFG" || fail "$1: KelvaSTD.CFG veraendert"
  cmp -s "$D/KelvaSTD.WRK" "$WORK/orig.WRK" || fail "$1: KelvaSTD.WRK veraendert"
  local leftover
  leftover=$(ls -A "$D" | grep -vxE 'STANDARD.FKT|KelvaSTD.CFG|KelvaSTD.WRK')
  [ -z "$leftover" ] || fail "$1: uebrige Dateien: $leftover"
}

# Working run (the work file becomes unsaved), "Speichern", "Ja": the save
# fails; no retry.
failed_save() {
  keys A
  wait_text "Davon bearbeitet" || return 1
  keys Space
  wait_gone "Davon bearbeitet"
  keys S
  wait_text "WRK-Datei nicht gesichert. Sichern ?" || return 1
  keys J
  wait_text "Fehler beim Speichern der Datei." || return 1
  check_folder "$1"
  keys Escape
  wait_text "Noch einmal versuchen ?" || return 1
  keys N
  wait_text "Bitte Taste druecken" || return 1
  screen_of | grep -qF " Fertig !" && fail "$1: ein gescheitertes Speichern meldet Erfolg"
  keys Space
  wait_gone "Abspeichern"
}

# --- folder and files read-only: save, rename, leave -------------------------------------
protect 644
start || exit 1
failed_save "Ordner und Dateien" || exit 1
keys D
wait_text "DateiNamen aendern" || exit 1
typed "2"
keys Enter
wait_text "FEHLER beim CFG-Namen aendern" || exit 1
keys Escape
wait_gone "DateiNamen aendern"
check_folder "Umbenennen"
keys B
wait_text "Kelvaron verlassen ?" || exit 1
keys J
wait_text "WRK-Datei nicht gesichert. Sichern ?" || exit 1
keys N
wait_end || exit 1
expect_status 0
check_folder "nach dem Ende"
grep -qF "Ungesicherte Arbeit gerettet in $WORK/home/KelvaSTD-Rettung.WRK" "$WORK/err" \
  || fail "Verlassen: keine Rettung in den Heimatordner: $(cat "$WORK/err")"
[ -s "$WORK/home/KelvaSTD-Rettung.WRK" ] || fail "Verlassen: Rettung fehlt im Heimatordner"
[ "$(stat -c %a "$WORK/home/KelvaSTD-Rettung.WRK")" = 600 ] || fail "Rettung nicht privat"
rm -f "$WORK/home"/*

# --- only the folder read-only (files writable), nowhere else to go: SIGTERM --------------
RESCUE_ENV="HOME=$WORK/kein-home TMPDIR=$WORK/kein-tmp"
protect 666
start || exit 1
failed_save "nur der Ordner" || exit 1
PID=$(program_pid)
[ -n "$PID" ] || { fail "Prozess nicht gefunden"; exit 1; }
kill -TERM "$PID"
wait_end || exit 1
expect_status 143 SIGTERM
grep -qF "Ungesicherte Arbeit konnte nicht gerettet werden" "$WORK/err" \
  || fail "SIGTERM: keine Meldung ueber die gescheiterte Rettung: $(cat "$WORK/err")"
flags=$(T display -p -t run '#{alternate_on} #{cursor_flag}')
[ "$flags" = "0 1" ] || fail "SIGTERM: Terminal nicht zurueckgesetzt ($flags)"
check_folder "SIGTERM"

finish
