#!/bin/bash
# The real program in a real terminal (tmux, 80 x 25) killed with SIGKILL in
# the middle of saving a 4409-byte configuration: afterwards the file holds
# either its old bytes or the complete new ones, never a mix. The save is
# slowed down by a small preloaded library (compiled here) that lets every
# write to a regular file store one byte only, after a pause, so the kill
# lands inside it.
#
# Usage: bash hardening_kill.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux or no C compiler).
set -u

BIN=$(realpath "$1")
SRC=$2
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$BIN" kvkill

# The waits here look every 0.05 s (still 10 s at most).
POLL_TRIES=200
POLL_SLEEP=0.05

CC=${CC:-cc}
if ! command -v "$CC" >/dev/null 2>&1; then
  echo "SKIP: kein C-Compiler fuer die Bremse"
  exit 77
fi

# The brake: every write to a regular file stores one byte, KV_SLOW_WRITE_US
# microseconds after it was called (a short write the file facility goes on
# from, so a save of n bytes takes n pauses).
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
    if (n > 1) n = 1;
  }
  return real_write(fd, buf, n);
}
EOF
if ! "$CC" -shared -fPIC -O2 -o "$WORK/slow.so" "$WORK/slow.c" -ldl 2>"$WORK/cc.log"; then
  echo "SKIP: die Bremse laesst sich nicht bauen: $(cat "$WORK/cc.log")"
  exit 77
fi

# A 50-cell network (20-10-20) of 4409 bytes, 4409 single-byte writes to
# save under the brake, and one pattern for it.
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

# run DELAY: fresh files, learn one pass, save; with a DELAY (seconds) the
# program is killed that long after the save began, else the save is let
# finish. Leaves the configuration file in $D.
run() {
  stop_terminal
  rm -rf "$D" "$WORK/shpid" "$WORK/status"
  mkdir "$D"
  cp "$FIX"/* "$D/"
  run_in_terminal "KV_SLOW_WRITE_US=1000 \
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
  pid=$(program_pid)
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
    wait_end
    expect_status 137 "nach SIGKILL"
  else
    POLL_TRIES=600 poll screen_has run F " Fertig ! Bitte Taste druecken !" \
      || { fail "Speichern endet nicht"; return 1; }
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

finish
