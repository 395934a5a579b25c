#!/bin/bash
# The real program in a real terminal (tmux, 80 x 25) saving a 4409-byte
# configuration under a file-size limit of 2 KiB (RLIMIT_FSIZE, ulimit -f):
# the save fails with "Fehler beim Speichern der Datei." and the question
# "Noch einmal versuchen ?", a retry fails the same way, the old file stays
# whole and no temporary file is left, and leaving asks again about the
# unsaved configuration; its rescue on leaving fails the same way (beside
# the base, in the home and in the temporary folder), says so and ends with
# exit code 74.
#
# Usage: bash hardening_fsize.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux).
set -u

BIN=$(realpath "$1")
SRC=$2
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$BIN" kvfsize

# A 50-cell network (20-10-20) of 4409 bytes and one pattern for it.
D="$WORK/d"
mkdir "$D"
cp "$SRC/example/STANDARD.FKT" "$D/"
cp "$SRC/tests/fuzz/corpus/config_file/full_50_cells.cfg" "$D/KelvaSTD.CFG"
{
  printf '\x00\x00\x80\x3f\x14\x00\x14\x00\x01\x00'
  head -c 160 /dev/zero
  printf 'Muster\x00'
} > "$D/KelvaSTD.WRK"
cp "$D/KelvaSTD.CFG" "$WORK/orig.CFG"
cp "$D/KelvaSTD.WRK" "$WORK/orig.WRK"

check_folder() {
  cmp -s "$D/KelvaSTD.CFG" "$WORK/orig.CFG" || fail "$1: KelvaSTD.CFG nicht mehr ganz"
  cmp -s "$D/KelvaSTD.WRK" "$WORK/orig.WRK" || fail "$1: KelvaSTD.WRK veraendert"
  local leftover
  leftover=$(ls -A "$D" | grep -vxE 'STANDARD.FKT|KelvaSTD.CFG|KelvaSTD.WRK')
  [ -z "$leftover" ] || fail "$1: uebrige Dateien: $leftover"
}

# The home and the temporary folder, where a rescue goes that cannot be
# written beside its base: the limit holds there as well.
mkdir "$WORK/home" "$WORK/tmp"

# bash counts ulimit -f in KiB: 2 KiB, less than the file.
run_in_terminal "HOME=$WORK/home TMPDIR=$WORK/tmp bash -c 'cd \"$D\" && ulimit -f 2 && \
\"$BIN\" 2> \"$WORK/err\"; echo \$? > \"$WORK/status\"; exec sleep 300'"
wait_text "HauptMenue" || exit 1

# A learning run marks the configuration unsaved; then "Speichern".
keys L
wait_text "Durchschnittlicher Fehler" || exit 1
keys Space
wait_gone "Durchschnittlicher Fehler"
keys S
wait_text "CFG-Datei nicht gesichert. Sichern ?" || exit 1
keys J
wait_text "Fehler beim Speichern der Datei." || exit 1
check_folder "erster Versuch"
keys Escape
wait_text "Noch einmal versuchen ?" || exit 1
keys J
wait_text "Fehler beim Speichern der Datei." || exit 1
check_folder "zweiter Versuch"
keys Escape
wait_text "Noch einmal versuchen ?" || exit 1
keys N
wait_text "Bitte Taste druecken" || exit 1
screen_of | grep -qF " Fertig !" && fail "ein gescheitertes Speichern meldet Erfolg"
keys Space
wait_gone "Abspeichern"

# Leaving asks again about the configuration that was not saved.
keys B
wait_text "Kelvaron verlassen ?" || exit 1
keys J
wait_text "CFG-Datei nicht gesichert. Sichern ?" || exit 1
keys N
# The unsaved network would be rescued, but the limit stops that too, in
# every folder: the program says so, leaves no companion behind and ends
# with the exit code of lost work.
wait_end && expect_status 74
check_folder "nach dem Ende"
grep -qF "Ungesicherte Arbeit konnte nicht gerettet werden: KelvaSTD-Rettung.CFG" "$WORK/err" \
  || fail "keine Meldung zur Rettung: $(cat "$WORK/err")"
grep -qF "$WORK/home/KelvaSTD-Rettung.CFG" "$WORK/err" || fail "Heimatordner nicht versucht"
grep -q "gerettet in\|kopiert nach" "$WORK/err" && fail "Rettung gemeldet: $(cat "$WORK/err")"
[ -z "$(ls -A "$WORK/home" "$WORK/tmp" | grep -v ':$')" ] || fail "Reste: $(ls -A "$WORK/home" "$WORK/tmp")"

finish
