#!/bin/bash
# What the display costs during a learning run: 20 patterns x PASSES passes
# (default 10000) on a 25-24-1 network, in the real program on a real
# terminal (tmux, 80 x 25) against the same run on the test back end.
#
# Usage: bash bench/display_overhead.sh <build-dir> [runs] [passes]
#   <build-dir> holds kelvaron and bench/learning_run (Release build).
# Needs tmux and perf (perf trace) or strace. Not a test: it measures and
# prints.
#
# The test back end: bench/learning_run times Main::LearningRun in-process.
# The terminal: perf trace (or strace) on the running program marks the end
# of the read() that delivers the "L" key of the main menu (the run starts)
# and the first wait for a key after it (the run has ended and its last
# screen has been written); the program's own CPU time over the same span
# comes from /proc/PID/schedstat. The two sides take turns, each in a fresh
# process on the same files and on the same processor (CPU, default the
# last one; tmux and the helpers keep off it): a first learning run warms
# the machine up, the second is timed, so both sides learn the same weights.
# Medians, fastest runs and the median of the pairs' ratios are shown.
#
# Then the same comparison in one process of one binary: learning_run pairs
# runs the learning run on the test back end and on the terminal back end in
# turn, which takes the difference between two executables (code layout)
# out of the figure.
set -u

BUILD=$(realpath "$1")
RUNS=${2:-5}
PASSES=${3:-10000}
CPU=${CPU:-$(( $(nproc) - 1 ))}  # both sides run on this processor
BIN="$BUILD/kelvaron"
TOOL="$BUILD/bench/learning_run"
for t in tmux python3; do
  command -v "$t" >/dev/null 2>&1 || { echo "$t is missing"; exit 1; }
done
# perf trace reads the system calls from tracepoints and does not stop the
# program; strace (ptrace) is the fallback.
if perf trace -e read -- true >/dev/null 2>&1; then
  TRACER=perf
elif command -v strace >/dev/null 2>&1; then
  TRACER=strace
else
  echo "perf trace or strace is needed"
  exit 1
fi
[ -x "$BIN" ] && [ -x "$TOOL" ] || { echo "build kelvaron and learning_run in $BUILD first"; exit 1; }

WORK=$(mktemp -d)
SOCKET="kvdisplay$$"
# tmux (its server too) keeps off the processor of the measurement.
OTHERS=$(python3 -c "import sys; n, c = int(sys.argv[1]), int(sys.argv[2]); print(','.join(str(k) for k in range(n) if k != c) or str(c))" "$(nproc)" "$CPU")
T() { taskset -c "$OTHERS" tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
  [ -n "${KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

"$TOOL" files "$WORK" || exit 1

# The run lasts from the return of the read() of the "L" key (the only key
# while tracing) to the first wait for a key with a timeout (the polls
# without one are the terminal library's look for typeahead while it writes
# the screen). Arguments: tracer, trace file, cpu ns before and after, run.
cat > "$WORK/parse.py" <<'PY'
import re, sys
tracer, trace, cpu0, cpu1, run = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
start = end = None
for line in open(trace):
    if tracer == 'perf':  # "  701.988 ( 0.021 ms): read(buf: ..., count: 1) = 1"
        m = re.match(r'\s*(\d+\.\d+) \(\s*(\d+\.\d+) ms\): (\w+)\((.*)\)\s+= (-?\d+)', line)
        if not m:
            continue
        t, dur = float(m.group(1)) / 1e3, float(m.group(2)) / 1e3
        call, args, ret = m.group(3), m.group(4), int(m.group(5))
        is_key = call == 'read' and ret >= 1
        waits = call in ('poll', 'ppoll') and re.search(r'timeout_msecs: [1-9]', args)
    else:  # "1797903510.440159 read(0, "L", 1) = 1 <0.000014>"
        m = re.match(r'(\d+\.\d+) (\w+)\((.*)\) += (-?\d+).*<(\d+\.\d+)>', line)
        if not m:
            continue
        t, call, args, dur = float(m.group(1)), m.group(2), m.group(3), float(m.group(5))
        is_key = call == 'read' and args.startswith('0, "L"')
        waits = call in ('poll', 'ppoll') and not re.search(r'\], \d+, 0$', args)
    if start is None:
        if is_key:
            start = t + dur
    elif waits:
        end = t
        break
if start is None or end is None:
    print('run %s: no start or end in the trace' % run)
else:
    print('run %s: %.3f ms wall, %.3f ms cpu' % (run, (end - start) * 1e3, (cpu1 - cpu0) / 1e6))
PY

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
sh -c 'cd \"$WORK\" && exec taskset -c $CPU \"$BIN\" BENCH'"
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

  # A first run warms the machine up (caches, clock); the second is timed.
  keys L
  wait_match "Bisher : +$PASSES( |$)" 600
  wait_match "Durchschnittlicher Fehler : +[0-9]" 600
  keys Space
  wait_gone "Durchschnittlicher Fehler"

  local trace="$WORK/trace$1"
  if [ "$TRACER" = perf ]; then
    taskset -c "$OTHERS" perf trace -p "$pid" -e read,poll,ppoll -o "$trace" 2>/dev/null &
  else
    taskset -c "$OTHERS" strace -ttt -T -e trace=read,poll,ppoll -p "$pid" -o "$trace" 2>/dev/null &
  fi
  local spid=$!
  # Attached once the idle program's next wait for a key is in the trace.
  local i
  for i in $(seq 1 50); do [ -s "$trace" ] && break; sleep 0.1; done
  sleep 0.2
  local cpu0 cpu1
  cpu0=$(awk '{print $1}' "/proc/$pid/schedstat")
  keys L
  # Nothing else touches tmux while the run lasts: its end is seen in the
  # trace (the program waits for a key again).
  for i in $(seq 1 600); do
    sleep 0.1
    taskset -c "$OTHERS" python3 "$WORK/parse.py" "$TRACER" "$trace" 0 0 0 | grep -q "ms wall" && break
  done
  sleep 0.2
  cpu1=$(awk '{print $1}' "/proc/$pid/schedstat")
  wait_match "Bisher : +$PASSES( |$)" 600
  wait_match "Durchschnittlicher Fehler : +[0-9]" 600
  kill -INT "$spid"
  wait "$spid" 2>/dev/null
  python3 "$WORK/parse.py" "$TRACER" "$trace" "$cpu0" "$cpu1" "$1" >> "$WORK/terminal.txt"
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

echo "== $RUNS x (test back end, terminal): the second of two learning runs of $PASSES passes"
echo "   x 20 patterns, each in a fresh process on the same files, on processor $CPU;"
echo "   tmux 80 x 25, $(tmux -V); system calls traced with $TRACER"
: > "$WORK/test.txt"
: > "$WORK/terminal.txt"
for r in $(seq 1 "$RUNS"); do
  taskset -c "$CPU" "$TOOL" time "$WORK" "$PASSES" 2 | sed -n 2p | sed "s/^run 2/run $r/" | tee -a "$WORK/test.txt" |
    sed 's/^/test back end  /'
  terminal_run "$r"
done

# The same comparison inside one process and one binary (bench/learning_run
# on the test back end and on TermConsole in turn), which takes differences
# between the two executables out of the figure.
rm -f "$WORK/pairs.done"
T new-session -d -s run -x 80 -y 25 \
  "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c 'taskset -c $CPU \"$TOOL\" pairs \
\"$WORK\" $PASSES $RUNS \"$WORK/pairs.txt\"; touch \"$WORK/pairs.done\"; sleep 1'"
T send-keys -t run "$(printf '%*s' $(( RUNS + 1 )) '')"  # one key ends each terminal run
for i in $(seq 1 $(( RUNS * 50 + 100 ))); do [ -e "$WORK/pairs.done" ] && break; sleep 0.2; done
T kill-server >/dev/null 2>&1

python3 - "$WORK/test.txt" "$WORK/terminal.txt" "$WORK/pairs.txt" <<'PY'
import re, statistics, sys
test = [float(m.group(1)) for m in re.finditer(r'run \d+: ([\d.]+) ms', open(sys.argv[1]).read())]
text = open(sys.argv[2]).read()
wall = [float(x) for x in re.findall(r'([\d.]+) ms wall', text)]
cpu = [float(x) for x in re.findall(r'([\d.]+) ms cpu', text)]
if not test or not wall:
    sys.exit('no measurements')
# The machine may be shared: other load only ever adds time, so the fastest
# runs are shown beside the medians, and the median of the ratios of the
# pairs run one right after the other.
for name, pick in (('medians', statistics.median), ('fastest', min)):
    t, w, c = pick(test), pick(wall), pick(cpu)
    print('== %s: test back end %.1f ms, terminal %.1f ms wall (%.1f ms cpu of the program)'
          % (name, t, w, c))
    print('   display overhead: %+.1f %% wall, %+.1f %% cpu' % ((w / t - 1) * 100, (c / t - 1) * 100))
pairs = list(zip(test, wall, cpu))
print('== median of the %d pairs: display overhead %+.1f %% wall, %+.1f %% cpu' % (
    len(pairs), (statistics.median(w / t for t, w, c in pairs) - 1) * 100,
    (statistics.median(c / t for t, w, c in pairs) - 1) * 100))
try:
    one = [(float(a), float(b)) for a, b in
           re.findall(r'([\d.]+) ms test, ([\d.]+) ms terminal', open(sys.argv[3]).read())]
except OSError:
    one = []
if one:
    print('== one process, one binary (learning_run pairs), %d pairs:' % len(one))
    print('   medians: test back end %.1f ms, terminal %.1f ms; median of the ratios %+.1f %%, fastest %+.1f %%' % (
        statistics.median(a for a, b in one), statistics.median(b for a, b in one),
        (statistics.median(b / a for a, b in one) - 1) * 100,
        (min(b for a, b in one) / min(a for a, b in one) - 1) * 100))
else:
    print('== one process, one binary: no result')
PY
