#!/bin/bash
# What the display costs during a learning run: 20 patterns x PASSES passes
# (default 10000) on a 25-24-1 network, in the real program on a real
# terminal (tmux, 80 x 25) against the same run on the test back end.
#
# Usage: bash bench/display_overhead.sh <build-dir> [runs] [passes]
#   <build-dir> holds kelvaron and bench/learning_run (Release build).
# Needs tmux and strace. Not a test: it measures and prints.
#
# The test back end: bench/learning_run times Main::LearningRun in-process.
# The terminal: strace -ttt -T on the running program marks the end of the
# read() that delivers the "L" key of the main menu (the run starts) and the
# first wait for a key after it (the run has ended and its last screen has
# been written). The program's own CPU time over the same span comes from
# /proc/PID/schedstat. The two sides take turns, each run in a fresh process
# on the same files, so both learn the same weights under the same load of
# the machine; the medians are compared.
set -u

BUILD=$(realpath "$1")
RUNS=${2:-5}
PASSES=${3:-10000}
BIN="$BUILD/kelvaron"
TOOL="$BUILD/bench/learning_run"
for t in tmux strace python3; do
  command -v "$t" >/dev/null 2>&1 || { echo "$t is missing"; exit 1; }
done
[ -x "$BIN" ] && [ -x "$TOOL" ] || { echo "build kelvaron and learning_run in $BUILD first"; exit 1; }

WORK=$(mktemp -d)
SOCKET="kvdisplay$$"
T() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  [ -n "${KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

"$TOOL" files "$WORK" || exit 1

screen_of() { T capture-pane -p -t run; }
wait_match() {  # REGEX [tenths of a second]
  local i
  for i in $(seq 1 "${2:-100}"); do
    screen_of | grep -qE -- "$1" && return 0
    sleep 0.1
  done
  echo "'$1' does not appear"
  screen_of
  exit 1
}
wait_gone() {
  local i
  for i in $(seq 1 100); do
    screen_of | grep -qE -- "$1" || return 0
    sleep 0.1
  done
  echo "'$1' does not go"
  screen_of
  exit 1
}
keys() { T send-keys -t run "$@"; }
typed() { T send-keys -t run -l "$1"; }
set_number() {  # ITEM-LABEL VALUE
  keys Down Enter
  wait_match "═$1[═╗]"
  keys BSpace BSpace BSpace BSpace BSpace
  typed "$2"
  [ "${#2}" -lt 5 ] && keys Enter  # five digits fill the field and end it
  wait_gone "═$1[═╗]"
}

# One learning run in the real program, started fresh on the files: the
# parameters (factor 0.50, PASSES repetitions, patterns 1..20) through the
# form, then "Lernen" under strace. Appends "wall ms, cpu ms" to
# terminal.txt.
terminal_run() {
  T new-session -d -s run -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 KELVADIR='$WORK/' \
sh -c 'cd \"$WORK\" && exec \"$BIN\" BENCH'"
  wait_match "HauptMenue"
  local pid
  pid=$(T display -p -t run '#{pane_pid}')
  keys P
  wait_match "Lernwiederholungen"
  keys L
  wait_match "Lernfaktor"
  keys BSpace BSpace BSpace BSpace BSpace
  typed "0.50"
  keys Enter
  wait_gone "═Lernfaktor"
  set_number "Lernwiederholungen" "$PASSES"
  set_number "Lernen von Nr." 1
  set_number "Lernen bis Nr." 20
  keys Escape
  wait_gone "Lernwiederholungen"

  local trace="$WORK/trace$1"
  strace -ttt -T -e trace=read,poll,ppoll,select,pselect6 -p "$pid" -o "$trace" 2>/dev/null &
  local spid=$!
  # Attached once the idle program's next wait for a key is in the trace.
  local i
  for i in $(seq 1 50); do [ -s "$trace" ] && break; sleep 0.1; done
  local cpu0 cpu1
  cpu0=$(awk '{print $1}' "/proc/$pid/schedstat")
  keys L
  wait_match "Bisher : +$PASSES( |$)" 600
  wait_match "Durchschnittlicher Fehler : +[0-9]" 600
  sleep 0.3
  cpu1=$(awk '{print $1}' "/proc/$pid/schedstat")
  kill "$spid"
  wait "$spid" 2>/dev/null
  # The run lasts from the return of the read() of "L" to the first wait
  # for a key with a timeout (the polls without one are the terminal
  # library's look for typeahead while it writes the screen).
  python3 - "$trace" "$cpu0" "$cpu1" "$1" >> "$WORK/terminal.txt" <<'PY'
import re, sys
trace, cpu0, cpu1, run = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
start = end = None
for line in open(trace):
    m = re.match(r'(\d+\.\d+) (\w+)\((.*)\) += (-?\d+).*<(\d+\.\d+)>', line)
    if not m:
        continue
    t, call, args, dur = float(m.group(1)), m.group(2), m.group(3), float(m.group(5))
    if start is None:
        if call == 'read' and args.startswith('0, "L"'):
            start = t + dur
    elif call in ('poll', 'ppoll') and not re.search(r'\], \d+, 0$', args):
        end = t
        break
    elif call in ('select', 'pselect6') and 'tv_sec=0, tv_usec=0' not in args and '{0, 0}' not in args:
        end = t
        break
if start is None or end is None:
    print('run %s: no start or end in the trace' % run)
else:
    print('run %s: %.3f ms wall, %.3f ms cpu' % (run, (end - start) * 1e3, (cpu1 - cpu0) / 1e6))
PY
  tail -1 "$WORK/terminal.txt" | sed 's/^/terminal  /'
  keys Space
  wait_gone "Durchschnittlicher Fehler"
  keys B
  wait_match "Kelvaron verlassen"
  keys J
  # Leave without saving: the next run starts from the same files.
  for i in $(seq 1 100); do
    T has-session -t run 2>/dev/null || return 0
    screen_of 2>/dev/null | grep -qF "Sichern ?" && keys N
    sleep 0.1
  done
  echo "the program does not end"
  exit 1
}

echo "== $RUNS x (test back end, terminal): one learning run of $PASSES passes x 20 patterns each,"
echo "   every one in a fresh process on the same files; tmux 80 x 25, $(tmux -V)"
: > "$WORK/test.txt"
: > "$WORK/terminal.txt"
for r in $(seq 1 "$RUNS"); do
  "$TOOL" time "$WORK" "$PASSES" 1 | sed -n 1p | sed "s/^run 1/run $r/" | tee -a "$WORK/test.txt" |
    sed 's/^/test back end  /'
  terminal_run "$r"
done

python3 - "$WORK/test.txt" "$WORK/terminal.txt" <<'PY'
import re, statistics, sys
test = [float(m.group(1)) for m in re.finditer(r'run \d+: ([\d.]+) ms', open(sys.argv[1]).read())]
text = open(sys.argv[2]).read()
wall = [float(x) for x in re.findall(r'([\d.]+) ms wall', text)]
cpu = [float(x) for x in re.findall(r'([\d.]+) ms cpu', text)]
if not test or not wall:
    sys.exit('no measurements')
t, w, c = statistics.median(test), statistics.median(wall), statistics.median(cpu)
print('== medians: test back end %.1f ms, terminal %.1f ms wall (%.1f ms cpu of the program)' % (t, w, c))
print('   display overhead: %+.1f %% wall, %+.1f %% cpu' % ((w / t - 1) * 100, (c / t - 1) * 100))
PY
