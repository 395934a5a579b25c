#!/bin/bash
# The real program in a real terminal (tmux, 80 x 25) killed with SIGKILL in
# the middle of saving a 4409-byte configuration: afterwards the file holds
# either its old bytes or the complete new ones, never a mix. The save is
# slowed down by a small preloaded library that pauses before every write to
# a regular file (compiled here), so the kill lands inside it.
#
# Usage: bash hardening_kill.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux or no C compiler).
set -u

BIN=$(realpath "$1")
SRC=$2
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux fehlt"
  exit 77
fi
if [ ! -x "$BIN" ]; then
  echo "FEHLER: $BIN nicht gebaut"
  exit 1
fi
CC=${CC:-cc}
if ! command -v "$CC" >/dev/null 2>&1; then
  echo "SKIP: kein C-Compiler fuer die Bremse"
  exit 77
fi

WORK=$(mktemp -d)
SOCKET="kvkill$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
T() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

FAILED=0
fail() {
  echo "FEHLER: $*"
  FAILED=1
}

screen_of() { T capture-pane -p -t run; }
wait_text() {
  local i
  for i in $(seq 1 200); do
    screen_of | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "'$1' erscheint nicht"
  screen_of
  return 1
}
wait_match() {
  local i
  for i in $(seq 1 200); do
    screen_of | grep -qE -- "$1" && return 0
    sleep 0.05
  done
  fail "'$1' erscheint nicht"
  screen_of
  return 1
}
wait_gone() {
  local i
  for i in $(seq 1 200); do
    screen_of | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  fail "'$1' verschwindet nicht"
  screen_of
  return 1
}
keys() { T send-keys -t run "$@"; }
typed() { T send-keys -t run -l "$1"; }

# The brake: KV_SLOW_WRITE_US microseconds before every write to a regular
# file.
cat > "$WORK/slow.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

ssize_t write(int fd, const void* buf, size_t n) {
  static ssize_t (*real_write)(int, const void*, size_t);
  static long us = -1;
  if (!real_write) real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (us < 0) {
    const char* e = getenv("KV_SLOW_WRITE_US");
    us = e ? atol(e) : 0;
  }
  struct stat st;
  if (us > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    struct timespec t = {us / 1000000, (us % 1000000) * 1000};
    nanosleep(&t, 0);
  }
  return real_write(fd, buf, n);
}
EOF
if ! "$CC" -shared -fPIC -O2 -o "$WORK/slow.so" "$WORK/slow.c" -ldl 2>"$WORK/cc.log"; then
  echo "SKIP: die Bremse laesst sich nicht bauen: $(cat "$WORK/cc.log")"
  exit 77
fi

# A 50-cell network (20-10-20) of 4409 bytes, about 4000 single writes to
# save, and one pattern for it.
FIX="$WORK/fixture"
mkdir "$FIX"
cp "$SRC/example/STANDARD.FKT" "$FIX/"
cp "$SRC/tests/fuzz/corpus/config_file/full_50_cells.cfg" "$FIX/KelvaSTD.CFG"
{
  printf '\x00\x00\x80\x3f\x14\x00\x14\x00\x01\x00'
  head -c 160 /dev/zero
  printf 'Muster\x00'
} > "$FIX/KelvaSTD.WRK"
D="$WORK/d"

set_number() {  # ITEM-LABEL VALUE: Down to the next item, open it, retype
  keys Down Enter
  wait_match "═$1[═╗]" || return 1
  keys BSpace BSpace BSpace BSpace BSpace
  typed "$2"
  keys Enter
  local i
  for i in $(seq 1 200); do
    screen_of | grep -qE -- "═$1[═╗]" || return 0
    sleep 0.05
  done
  fail "Fenster '$1' schliesst nicht"
}

# run DELAY: fresh files, learn one pass, save; with a DELAY (seconds) the
# program is killed that long after the save began, else the save is let
# finish. Leaves the configuration file in $D.
run() {
  T kill-server >/dev/null 2>&1
  rm -rf "$D" "$WORK/shpid" "$WORK/status"
  mkdir "$D"
  cp "$FIX"/* "$D/"
  T new-session -d -s run -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 KV_SLOW_WRITE_US=1000 \
ASAN_OPTIONS=verify_asan_link_order=0 sh -c 'cd \"$D\" && echo \$\$ > \"$WORK/shpid\" && \
LD_PRELOAD=\"$WORK/slow.so\" \"$BIN\"; echo \$? > \"$WORK/status\"; exec sleep 300'"
  wait_text "HauptMenue" || return 1
  keys P
  wait_text "Lernwiederholungen" || return 1
  keys L
  wait_text "Lernfaktor" || return 1
  typed "0.30"
  keys Enter
  wait_gone "Lernfaktor"
  set_number "Lernwiederholungen" 1
  set_number "Lernen von Nr." 1
  set_number "Lernen bis Nr." 1
  keys Escape
  wait_gone "Lernwiederholungen"
  keys L
  wait_match "Bisher : +1" || return 1
  keys Space
  wait_gone "Durchschnittlicher Fehler"
  keys S
  wait_text "CFG-Datei nicht gesichert. Sichern ?" || return 1
  local pid
  pid=$(ps -o pid= --ppid "$(cat "$WORK/shpid")" | tr -d ' ' | head -1)
  [ -n "$pid" ] || { fail "Prozess nicht gefunden"; return 1; }
  # The screen is drawn only while the program waits for a key, so the
  # save's progress shows in its open files: the file being written lies in
  # the folder and is not yet the configuration file.
  keys J
  if [ -n "$1" ]; then
    sleep "$1"
    MIDSAVE=0
    local fd
    for fd in /proc/"$pid"/fd/*; do
      case "$(readlink "$fd" 2>/dev/null)" in
        "$D"/*KelvaSTD.CFG) ;;
        "$D"/*) MIDSAVE=1 ;;
      esac
    done
    kill -KILL "$pid"
    local i
    for i in $(seq 1 100); do
      [ -s "$WORK/status" ] && break
      sleep 0.05
    done
    [ "$(cat "$WORK/status" 2>/dev/null)" = "137" ] || fail "nach SIGKILL: Status $(cat "$WORK/status" 2>/dev/null)"
  else
    local i
    for i in $(seq 1 600); do
      screen_of | grep -qF " Fertig ! Bitte Taste druecken !" && break
      sleep 0.05
    done
    screen_of | grep -qF " Fertig ! Bitte Taste druecken !" || { fail "Speichern endet nicht"; return 1; }
    keys Space
    keys B
    wait_text "Kelvaron verlassen ?" || return 1
    keys J
  fi
  return 0
}

# The complete new file: the same run, the save let finish.
START=$(date +%s.%N)
run "" || exit 1
SAVE_TIME=$(echo "$(date +%s.%N) - $START" | bc 2>/dev/null || echo "?")
cp "$D/KelvaSTD.CFG" "$WORK/new.CFG"
cmp -s "$WORK/new.CFG" "$FIX/KelvaSTD.CFG" && { fail "das Lernen aendert die Datei nicht"; exit 1; }
[ "$(wc -c < "$WORK/new.CFG")" = "4409" ] || fail "neue Datei hat $(wc -c < "$WORK/new.CFG") Bytes"

OLD=0
NEW=0
MID=0
for delay in 0.1 0.5 1 1.5 2 3 8; do
  run "$delay" || exit 1
  MID=$((MID + MIDSAVE))
  if cmp -s "$D/KelvaSTD.CFG" "$FIX/KelvaSTD.CFG"; then
    OLD=$((OLD + 1))
  elif cmp -s "$D/KelvaSTD.CFG" "$WORK/new.CFG"; then
    NEW=$((NEW + 1))
  else
    fail "nach SIGKILL nach ${delay}s: KelvaSTD.CFG ist weder die alte noch die neue Datei ($(wc -c < "$D/KelvaSTD.CFG") Bytes)"
  fi
  cmp -s "$D/KelvaSTD.WRK" "$FIX/KelvaSTD.WRK" || fail "nach SIGKILL nach ${delay}s: KelvaSTD.WRK veraendert"
  leftover=$(ls -A "$D" | grep -vxE 'STANDARD.FKT|KelvaSTD.CFG|KelvaSTD.WRK')
  [ -z "$leftover" ] || echo "Hinweis: nach SIGKILL nach ${delay}s liegt noch: $leftover"
done
echo "7 mal SIGKILL, $MID davon mitten im Schreiben: $OLD mal die alte, $NEW mal die neue Datei ganz" \
  "(ein ganzer Lauf ohne Abbruch: ${SAVE_TIME}s)"
[ "$MID" -ge 2 ] || fail "nur $MID Abbrueche trafen das Schreiben"

if [ "$FAILED" -ne 0 ]; then
  exit 1
fi
echo "OK"
exit 0
