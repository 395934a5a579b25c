#!/bin/bash
# The real program in a real terminal (tmux, 80 x 25) saving on a really
# full disk: a 16 KiB tmpfs (mounted in a user and mount namespace, which
# needs no root) with one page free, too little for the 4409-byte
# configuration. The save fails with "Fehler beim Speichern der Datei." and
# "Noch einmal versuchen ?", the old file stays whole with no temporary file
# left, leaving asks again, and once space has been made the retry writes
# the complete new file.
#
# Usage: bash hardening_tmpfs.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux, or namespaces not
# permitted).
set -u

BIN=$(realpath "$1")
SRC=$2
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$BIN" kvtmpfs

mkdir "$WORK/probe"
if ! unshare -r -m sh -c "mount -t tmpfs -o size=16k none '$WORK/probe'" >/dev/null 2>&1; then
  echo "SKIP: unshare -r -m mit tmpfs nicht erlaubt"
  exit 77
fi

# The files: a 50-cell network (20-10-20) of 4409 bytes and one pattern for
# it; the table stays outside the small disk (KELVADIR).
FIX="$WORK/fixture"
mkdir "$FIX"
cp "$SRC/example/STANDARD.FKT" "$FIX/"
cp "$SRC/tests/fuzz/corpus/config_file/full_50_cells.cfg" "$FIX/KelvaSTD.CFG"
{
  printf '\x00\x00\x80\x3f\x14\x00\x14\x00\x01\x00'
  head -c 160 /dev/zero
  printf 'Muster\x00'
} > "$FIX/KelvaSTD.WRK"

# Inside the namespace: mount the small disk, fill it up to one free page,
# start the program; a helper makes room when asked ("$WORK/free": the
# filler goes and the disk grows, since a safe save needs room for the old
# and the new file at once); after the end the disk's contents are copied
# out.
D="$WORK/disk"
mkdir "$D" "$WORK/after"
cat > "$WORK/inside.sh" <<EOF
set -u
mount -t tmpfs -o size=16k none "$D" || exit 90
cp "$FIX/KelvaSTD.CFG" "$FIX/KelvaSTD.WRK" "$D/"
mkdir "$D/.filler"
i=0
while [ "\$(stat -f -c '%a' "$D")" -gt 1 ]; do
  i=\$((i + 1))
  head -c 4096 /dev/zero > "$D/.filler/\$i" 2>/dev/null || break
done
stat -f -c '%a' "$D" > "$WORK/free_pages"
( while [ ! -e "$WORK/free" ]; do sleep 0.1; done
  rm -rf "$D/.filler" && mount -o remount,size=64k "$D" && touch "$WORK/freed" ) &
echo \$\$ > "$WORK/shpid"
cd "$D" && KELVADIR="$FIX/" "$BIN" 2> "$WORK/err"
echo \$? > "$WORK/status.tmp"
cp -a "$D/." "$WORK/after/"
mv "$WORK/status.tmp" "$WORK/status"
exec sleep 300
EOF
run_in_terminal "unshare -r -m bash '$WORK/inside.sh'"
wait_text "HauptMenue" || exit 1
[ "$(cat "$WORK/free_pages")" = "1" ] || fail "die kleine Platte hat $(cat "$WORK/free_pages") freie Seiten statt 1"
NS=$(cat "$WORK/shpid")
DISK="/proc/$NS/root$D"  # the small disk as the namespace sees it

check_disk() {
  cmp -s "$DISK/KelvaSTD.CFG" "$FIX/KelvaSTD.CFG" || fail "$1: KelvaSTD.CFG nicht mehr ganz"
  cmp -s "$DISK/KelvaSTD.WRK" "$FIX/KelvaSTD.WRK" || fail "$1: KelvaSTD.WRK veraendert"
  local leftover
  leftover=$(ls -A "$DISK" | grep -vxE '\.filler|KelvaSTD.CFG|KelvaSTD.WRK')
  [ -z "$leftover" ] || fail "$1: uebrige Dateien: $leftover"
}

# Learn (factor 0.30, 3 passes over pattern 1): the network changes.
keys P
wait_text "Lernwiederholungen" || exit 1
keys L
wait_text "Lernfaktor" || exit 1
typed "0.30"
keys Enter
wait_gone "Lernfaktor"
set_number "Lernwiederholungen" 3
set_number "Lernen von Nr." 1
set_number "Lernen bis Nr." 1
keys Escape
wait_gone "Lernwiederholungen"
keys L
wait_match "Bisher : +3" || exit 1
keys Space
wait_gone "Durchschnittlicher Fehler"

# Save on the full disk, give up.
keys S
wait_text "CFG-Datei nicht gesichert. Sichern ?" || exit 1
keys J
wait_text "Fehler beim Speichern der Datei." || exit 1
check_disk "Platte voll"
keys Escape
wait_text "Noch einmal versuchen ?" || exit 1
keys N
wait_text "Bitte Taste druecken" || exit 1
screen_of | grep -qF " Fertig !" && fail "ein gescheitertes Speichern meldet Erfolg"
keys Space
wait_gone "Abspeichern"
check_disk "aufgegeben"

# Leaving asks again; the disk is still full; then space is freed and the
# retry succeeds.
keys B
wait_text "Kelvaron verlassen ?" || exit 1
keys J
wait_text "CFG-Datei nicht gesichert. Sichern ?" || exit 1
keys J
wait_text "Fehler beim Speichern der Datei." || exit 1
check_disk "noch voll"
keys Escape
wait_text "Noch einmal versuchen ?" || exit 1
touch "$WORK/free"
wait_file "$WORK/freed" 0 || exit 1
keys J
wait_text " Fertig ! Bitte Taste druecken !" || exit 1
keys Space
wait_end || exit 1
expect_status 0

A="$WORK/after"
[ -f "$A/KelvaSTD.CFG" ] || fail "KelvaSTD.CFG fehlt"
cmp -s "$A/KelvaSTD.CFG" "$FIX/KelvaSTD.CFG" && fail "KelvaSTD.CFG nach dem Speichern unveraendert"
[ "$(wc -c < "$A/KelvaSTD.CFG")" = "4409" ] || fail "KelvaSTD.CFG hat $(wc -c < "$A/KelvaSTD.CFG") Bytes statt 4409"
cmp -s "$A/KelvaSTD.WRK" "$FIX/KelvaSTD.WRK" || fail "KelvaSTD.WRK veraendert"
leftover=$(ls -A "$A" | grep -vxE 'KelvaSTD.CFG|KelvaSTD.WRK')
[ -z "$leftover" ] || fail "uebrige Dateien: $leftover"
[ -s "$WORK/err" ] && fail "Meldungen auf stderr: $(cat "$WORK/err")"

# The saved network opens again.
cp "$FIX/STANDARD.FKT" "$A/"
stop_terminal
rm -f "$WORK/status"
run_in_terminal "sh -c 'cd \"$A\" && \"$BIN\"; echo \$? > \"$WORK/status\"; exec sleep 300'"
wait_text "HauptMenue" || exit 1
screen_of | grep -qE "INTERNER FEHLER|Erzeugen" && fail "die gespeicherte Datei laesst sich nicht oeffnen"
keys B
wait_text "Kelvaron verlassen ?" || exit 1
keys J
wait_end || exit 1
expect_status 0 Wiederoeffnen

finish
